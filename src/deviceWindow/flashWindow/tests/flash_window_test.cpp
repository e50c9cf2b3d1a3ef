// The flash window over a flash device in memory that records every sector read and write: the
// sector walk, range checks, pending changes, forced flushes, refreshes, failed reads and writes.
#include <gtest/gtest.h>

#include <standin/kernel_host.h>

#include <cstring>
#include <string>
#include <vector>

#include "flashwindow/flash_window.h"

namespace {

using Status = nQOAPALS100::tStatus;
constexpr std::uint64_t kSector = 4096;

class MemoryFlash final : public flashwindow::FlashController {
 public:
  explicit MemoryFlash(std::uint64_t size = 0x20000) : FlashController(size, kSector), bytes(size, 0xFF) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  }
  void readSector(std::uint64_t address, std::uint8_t* buffer, armgen::Status& status) noexcept override {
    if (status.isFatal()) return;
    log += "r" + std::to_string(address / kSector) + " ";
    if (failingReads != 0 && address == failingAddress) {
      --failingReads;
      std::memset(buffer, 0xEE, kSector);  // what a broken transfer leaves
      status.setCodeIfMoreSevere(-99, "flash", "test", 1);
      return;
    }
    std::memcpy(buffer, bytes.data() + address, kSector);
  }
  void writeSector(std::uint64_t address, const std::uint8_t* buffer, armgen::Status& status) noexcept override {
    if (status.isFatal()) return;
    log += "w" + std::to_string(address / kSector) + " ";
    if (failingWrites != 0 && goodWritesFirst == 0) {
      // Erased, and programmed part-way.
      --failingWrites;
      std::memset(bytes.data() + address, 0xFF, kSector);
      std::memcpy(bytes.data() + address, buffer, 100);
      status.setCodeIfMoreSevere(-98, "flash", "test", 1);
      return;
    }
    if (failingWrites != 0) --goodWritesFirst;
    std::memcpy(bytes.data() + address, buffer, kSector);
  }
  std::vector<std::uint8_t> bytes;
  std::string log;
  int failingReads = 0;
  int failingWrites = 0;   // writes that fail in a row, once `goodWritesFirst` writes succeeded
  int goodWritesFirst = 0;
  std::uint64_t failingAddress = 0;
};

class Window : public ::testing::Test {
 protected:
  MemoryFlash flash;
  Status status;
  flashwindow::FlashWindow window{flash, status};
};

TEST_F(Window, AReadAcrossASectorEndTouchesBothSectorsOnce) {
  std::uint8_t bytes[10];
  window.read(4090, 10, bytes, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(flash.log, "r0 r1 ");
  EXPECT_EQ(std::memcmp(bytes, flash.bytes.data() + 4090, 10), 0);
  window.read(4090, 10, bytes, status);
  EXPECT_EQ(flash.log, "r0 r1 ");  // served from the cache
  EXPECT_TRUE(window.sectorCached(1));
  EXPECT_FALSE(window.sectorCached(2));
}

TEST_F(Window, RangesAndBuffersAreChecked) {
  struct Case {
    std::uint64_t offset, length;
    bool buffer;
    std::int32_t code;
  };
  const Case cases[] = {
      {0x20000, 0, true, 0},
      {0x20000, 1, true, -240029},
      {0x1FFFF, 2, true, -240029},
      {~std::uint64_t{0}, 2, true, -240029},  // the end wraps
      {0, 1, false, -240031},
  };
  std::uint8_t byte = 0;
  for (const Case& c : cases) {
    Status read, write, both;
    window.read(c.offset, c.length, c.buffer ? &byte : nullptr, read);
    window.write(c.buffer ? &byte : nullptr, c.offset, c.length, write);
    window.writeAndFlush(c.buffer ? &byte : nullptr, c.offset, c.length, true, both);
    EXPECT_EQ(read.code, c.code) << c.offset << "+" << c.length;
    EXPECT_EQ(write.code, c.code);
    EXPECT_EQ(both.code, c.code);
  }
  EXPECT_EQ(flash.log, "");
}

TEST_F(Window, ChangesStayPendingUntilTheirOwnRangeIsFlushed) {
  const std::uint8_t mine[2] = {0xA1, 0xA2};
  const std::uint8_t other[1] = {0xB1};
  window.write(mine, 100, 2, status);
  window.write(other, 3000, 1, status);
  EXPECT_EQ(flash.bytes[100], static_cast<std::uint8_t>(100 * 7));  // nothing before a flush
  window.flush(3000, 1, false, status);
  EXPECT_EQ(flash.bytes[3000], 0xB1);
  EXPECT_EQ(flash.bytes[100], static_cast<std::uint8_t>(100 * 7));  // still pending, not lost
  window.flush(100, 2, false, status);
  EXPECT_EQ(flash.bytes[100], 0xA1);
  EXPECT_EQ(flash.bytes[101], 0xA2);
  EXPECT_EQ(flash.log, "r0 w0 w0 ");
  EXPECT_EQ(status.code, 0);
}

TEST_F(Window, OnlyAForcedFlushRewritesAnUnchangedRange) {
  std::uint8_t bytes[8192];
  window.read(0, sizeof bytes, bytes, status);
  window.flush(0, 8192, false, status);
  EXPECT_EQ(flash.log, "r0 r1 ");
  window.flush(0, 8192, true, status);
  EXPECT_EQ(flash.log, "r0 r1 w0 w1 ");
  // writeAndFlush of the bytes already there, forced and not.
  window.writeAndFlush(bytes + 5, 5, 1, false, status);
  EXPECT_EQ(flash.log, "r0 r1 w0 w1 ");
  window.writeAndFlush(bytes + 5, 5, 1, true, status);
  EXPECT_EQ(flash.log, "r0 r1 w0 w1 w0 ");
}

TEST_F(Window, ARefreshDiscardsChangesInsideItsRangeOnly) {
  const std::uint8_t changed[4] = {1, 2, 3, 4};
  window.write(changed, 10, 4, status);
  window.refresh(10, 2, status);
  std::uint8_t back[4];
  window.read(10, 4, back, status);
  EXPECT_EQ(back[0], flash.bytes[10]);
  EXPECT_EQ(back[1], flash.bytes[11]);
  EXPECT_EQ(back[2], 3);
  EXPECT_EQ(back[3], 4);
  // refreshAndRead sees the flash as it is now.
  flash.bytes[12] = 0x55;
  window.refreshAndRead(12, 1, back, status);
  EXPECT_EQ(back[0], 0x55);
  EXPECT_EQ(status.code, 0);
}

TEST_F(Window, ASectorWhoseFirstReadFailedIsReadAgainAndNeverWrittenBack) {
  flash.failingAddress = 2 * kSector;
  flash.failingReads = 1;
  std::uint8_t byte = 0;
  window.read(2 * kSector + 1, 1, &byte, status);
  EXPECT_EQ(status.code, -99);
  EXPECT_FALSE(window.sectorCached(2));
  Status flushStatus;
  window.flush(2 * kSector, kSector, true, flushStatus);  // reads it again, then writes good bytes
  EXPECT_EQ(flushStatus.code, 0);
  EXPECT_EQ(flash.log, "r2 r2 w2 ");
  EXPECT_EQ(flash.bytes[2 * kSector + 1], static_cast<std::uint8_t>((2 * kSector + 1) * 7));
}

TEST_F(Window, AFailedRefreshKeepsWhatTheSectorKnewOfTheFlash) {
  std::uint8_t byte = 0x42;
  window.write(&byte, 5, 1, status);
  flash.failingAddress = 0;
  flash.failingReads = 1;
  Status refresh;
  window.refresh(100, 1, refresh);
  EXPECT_EQ(refresh.code, -99);
  window.flush(0, 10, false, status);  // writes the sector: the unknown bytes must not go with it
  EXPECT_EQ(flash.bytes[5], 0x42);
  EXPECT_EQ(flash.bytes[100], static_cast<std::uint8_t>(100 * 7));
  EXPECT_EQ(flash.bytes[4000], static_cast<std::uint8_t>(4000 * 7));
}

// A write that fails never costs the stored bytes: the flash gets its last good bytes back, the
// cache's range forgets the change (so nothing serves a value the flash did not store), changes
// outside the range stay pending.
TEST_F(Window, AFailedWritePutsTheLastGoodBytesBackOnTheFlashAndInTheCache) {
  const std::vector<std::uint8_t> before = flash.bytes;
  const std::uint8_t mine = 0x42, other = 0x43;
  window.write(&mine, 5, 1, status);
  window.write(&other, 3000, 1, status);
  flash.failingWrites = 1;
  Status failed;
  window.flush(0, 10, false, failed);
  EXPECT_EQ(failed.code, -98);
  EXPECT_EQ(flash.log, "r0 w0 w0 ") << "the failed write, then the last good bytes";
  EXPECT_EQ(flash.bytes, before);
  std::uint8_t back = 0;
  window.read(5, 1, &back, status);
  EXPECT_EQ(back, before[5]);
  window.read(3000, 1, &back, status);
  EXPECT_EQ(back, 0x43);
  window.flush(0, 10, false, status);
  EXPECT_EQ(flash.log, "r0 w0 w0 ") << "nothing left to write in the range";
  window.flush(3000, 1, false, status);
  EXPECT_EQ(flash.bytes[3000], 0x43);
  EXPECT_EQ(status.code, 0);
}

// A range over several sectors (a storage map) is written as one: when a sector fails, the
// sectors written before it take back their former bytes, on the flash and in the cache, and the
// ones after it drop the range's pending changes, for every way a flush starts.
TEST_F(Window, AFlushOverSectorsThatFailsPartWayPutsBackEverySectorItWrote) {
  struct Case {
    bool writeAndFlush;
    int goodWritesFirst;
    const char* log;
  } const cases[] = {
      {false, 2, "w1 w2 w3 w3 w1 w2 "},  // the failing sector first, then the ones before it
      {true, 2, "w1 w2 w3 w3 w1 w2 "},
      {false, 1, "w1 w2 w2 w1 "},
      {true, 1, "w1 w2 w2 w1 "},
  };
  for (const Case& c : cases) {
    const bool writeAndFlush = c.writeAndFlush;
    SCOPED_TRACE(std::string(writeAndFlush ? "writeAndFlush" : "write, then flush") + c.log);
    std::vector<std::uint8_t> stored(3 * kSector);
    window.read(kSector, stored.size(), stored.data(), status);
    const std::vector<std::uint8_t> before = flash.bytes;
    const std::vector<std::uint8_t> next(stored.size(), 0x5A);
    flash.log.clear();
    flash.goodWritesFirst = c.goodWritesFirst;
    flash.failingWrites = 1;
    Status failed;
    if (writeAndFlush) {
      window.writeAndFlush(next.data(), kSector, next.size(), true, failed);
    } else {
      window.write(next.data(), kSector, next.size(), failed);
      window.flush(kSector, next.size(), false, failed);
    }
    EXPECT_EQ(failed.code, -98);
    EXPECT_EQ(flash.log, c.log);
    EXPECT_EQ(flash.bytes, before);
    std::vector<std::uint8_t> back(stored.size());
    window.read(kSector, back.size(), back.data(), status);
    EXPECT_EQ(back, stored);
    EXPECT_EQ(status.code, 0);
  }
}

// When the flash cannot take its last good bytes back either, nothing good is lost: the sectors
// keep those bytes and a change pending elsewhere in them, serve them, and each writes itself whole
// at its next flush, also of a range that did not change; the pending change's own flush writes it.
TEST_F(Window, ASectorThatCouldNotBePutBackKeepsItsGoodBytesAndRewritesItselfWhole) {
  std::vector<std::uint8_t> stored(2 * kSector);
  window.read(0, stored.size(), stored.data(), status);
  const std::uint8_t other = 0x43;
  window.write(&other, 3000, 1, status);  // another writer's change, not flushed yet
  const std::vector<std::uint8_t> next(2 * kSector - 3500, 0x5A);
  flash.goodWritesFirst = 1;
  flash.failingWrites = 3;  // sector 1, its putting back, then sector 0's
  Status failed;
  window.writeAndFlush(next.data(), 3500, next.size(), true, failed);
  EXPECT_EQ(failed.code, -98);
  EXPECT_EQ(flash.log, "r0 r1 w0 w1 w1 w0 ");
  EXPECT_EQ(flash.bytes[200], 0xFF) << "the flash holds what the failed writes left";

  std::vector<std::uint8_t> back(stored.size());
  window.read(0, back.size(), back.data(), status);
  std::vector<std::uint8_t> expected = stored;
  expected[3000] = other;
  EXPECT_EQ(back, expected) << "the last good bytes and the pending change";

  flash.log.clear();
  window.flush(0, 10, false, status);  // nothing changed in the range
  EXPECT_EQ(flash.log, "w0 ");
  EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + kSector, flash.bytes.begin()))
      << "the whole sector, the pending change still apart";
  window.flush(0, 10, false, status);
  EXPECT_EQ(flash.log, "w0 ") << "written whole once";
  window.flush(3000, 1, false, status);
  EXPECT_EQ(flash.bytes[3000], other);
  window.flush(kSector, kSector, false, status);
  EXPECT_EQ(flash.log, "w0 w0 w1 ");
  EXPECT_TRUE(std::equal(stored.begin() + kSector, stored.end(), flash.bytes.begin() + kSector));
  EXPECT_EQ(status.code, 0);
}

// While a sector's flash is unknown, a refresh does not take the flash's bytes: it writes the last
// good bytes first and reads only a flash that took them; when that write fails, the refresh fails
// and the sector keeps what it had.
TEST_F(Window, ARefreshOfASectorThatCouldNotBePutBackWritesItsGoodBytesBeforeReading) {
  std::vector<std::uint8_t> stored(kSector);
  window.read(0, stored.size(), stored.data(), status);
  const std::uint8_t mine = 0x42;
  flash.failingWrites = 2;  // the write and its putting back
  Status failed;
  window.writeAndFlush(&mine, 5, 1, false, failed);
  EXPECT_EQ(failed.code, -98);

  flash.log.clear();
  flash.failingWrites = 1;
  Status refresh;
  window.refresh(0, kSector, refresh);
  EXPECT_EQ(refresh.code, -98);
  EXPECT_EQ(flash.log, "w0 ") << "nothing read from the unknown flash";
  std::vector<std::uint8_t> back(kSector);
  window.read(0, back.size(), back.data(), status);
  EXPECT_EQ(back, stored);

  window.refreshAndRead(0, back.size(), back.data(), status);
  EXPECT_EQ(flash.log, "w0 w0 r0 ");
  EXPECT_EQ(back, stored);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), flash.bytes.begin()));
  window.refresh(0, kSector, status);
  EXPECT_EQ(flash.log, "w0 w0 r0 r0 ") << "a flash known again is only read";
  EXPECT_EQ(status.code, 0);
}

TEST(FlashWindowConstruction, ASizeThatIsNoSectorMultipleLeavesAnUnusableWindow) {
  MemoryFlash flash(0x20000 + 100);
  Status status;
  flashwindow::FlashWindow window(flash, status);
  EXPECT_EQ(status.code, -240030);
  Status later;
  std::uint8_t byte;
  window.read(0, 1, &byte, later);
  EXPECT_EQ(later.code, -240029);
  EXPECT_EQ(flash.log, "");
}

TEST(FlashWindowConstruction, NoMemoryForTheTableIsReported) {
  MemoryFlash flash;
  Status status;
  standin::kernel::failPoolAllocationAfter(2);  // the mutex, then the table
  flashwindow::FlashWindow window(flash, status);
  standin::kernel::failPoolAllocationAfter(0);
  EXPECT_EQ(status.code, -52000);
}

}  // namespace
