// The cached window over the driver, against a fake device-window group that counts requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "devicewindow/user_mode_device_window.h"
#include "qoapal/status.h"
#include "qozr9_driver_codegen/stub_interface_proxies.h"
#include "zr9test/null_platform_transport.h"

namespace {

using devicewindow::UserModeDeviceWindow;

// Plays the driver's side: it answers from its own flash and records the requests, which lets the
// tests separate cache hits from driver traffic. Size, read and block-write requests are
// implemented here; the stub base covers the rest of the group.
class FakeDriverWindow : public qozr9_driver_codegen::tStubInterfaceProxy_deviceWindow,
                         public zr9test::NullPlatformTransport {
 public:
  std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(0x100);
  int sizeRequests = 0, reads = 0, blockWrites = 0;
  // Shared by reads and block writes, so these describe whichever of the two came last.
  std::uint64_t lastOffset = 0, lastSize = 0;
  bool lastForce = false;
  // The request is still counted and recorded before it fails, so failed attempts show up in reads
  // and readRanges.
  std::int32_t failReadsWith = 0;
  std::int32_t failBlockWritesWith = 0;  // the driver's window then holds what it held before
  std::string lastName;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> readRanges;  // offset, size of every read

  FakeDriverWindow() {
    // Byte i holds i, so a value read back also tells which offset it came from.
    for (std::size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<std::uint8_t>(i);
  }

  std::uint64_t getDeviceWindowSize(const char* name, std::uint64_t length, nQOAPALS100::tStatus& status) override {
    // Counted before the status is looked at, so even a request made with an error already set
    // would be seen.
    ++sizeRequests;
    lastName.assign(name, length);
    return status.code < 0 ? 0 : flash.size();
  }
  void readDeviceWindow(const char*, std::uint64_t, std::uint64_t offset, std::uint64_t size, std::uint8_t* buffer,
                        nQOAPALS100::tStatus& status) override {
    // A request that arrives with an error already set is neither counted nor recorded.
    if (status.code < 0) return;
    ++reads;
    lastOffset = offset;
    lastSize = size;
    readRanges.emplace_back(offset, size);
    if (failReadsWith != 0) {
      status.setCodeIfMoreSevere(failReadsWith, "qozr9", "driver", 1);
      return;
    }
    std::memcpy(buffer, flash.data() + offset, size);
  }
  void writeDeviceWindowBlock(const char*, std::uint64_t, const std::uint8_t* buffer, std::uint64_t offset,
                              std::uint64_t size, bool force, nQOAPALS100::tStatus& status) override {
    if (status.code < 0) return;
    ++blockWrites;
    lastOffset = offset;
    lastSize = size;
    lastForce = force;
    // Fails before the copy, so flash keeps its earlier bytes.
    if (failBlockWritesWith != 0) {
      status.setCodeIfMoreSevere(failBlockWritesWith, "qozr9", "driver", 1);
      return;
    }
    std::memcpy(flash.data() + offset, buffer, size);
  }
};

// Reads at three places must cost a single driver request, because the first one fetches the whole
// window.
TEST(UserModeDeviceWindow, AsksForTheSizeOnceAndLoadsTheWholeWindowOnce) {
  FakeDriverWindow driver;
  nQOAPALS100::tStatus status;
  UserModeDeviceWindow window(driver, "quillFlashWindow", status);
  EXPECT_EQ(driver.sizeRequests, 1);
  EXPECT_EQ(driver.lastName, "quillFlashWindow");
  EXPECT_EQ(window.getSize(), 0x100u);
  EXPECT_FALSE(window.isVersioned());

  std::uint8_t bytes[4] = {};
  window.read(0x10, 4, bytes, status);
  EXPECT_EQ(driver.reads, 1);
  // The read was for four bytes at 0x10, yet the request covers offset 0 and the full 0x100.
  EXPECT_EQ(driver.lastOffset, 0u);
  EXPECT_EQ(driver.lastSize, 0x100u);
  EXPECT_EQ(bytes[0], 0x10);
  window.read(0x20, 4, bytes, status);
  // 0xFC + 4 is 0x100, the window's end, so the range is still accepted.
  window.read(0xFC, 4, bytes, status);  // the last four bytes
  EXPECT_EQ(driver.reads, 1);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(status.code, 0);
}

TEST(UserModeDeviceWindow, WriteStaysInTheCacheUntilOneFlushOfTheRange) {
  FakeDriverWindow driver;
  nQOAPALS100::tStatus status;
  UserModeDeviceWindow window(driver, "w", status);
  const std::uint8_t data[3] = {0xA1, 0xA2, 0xA3};
  window.write(data, 0x40, 3, status);
  EXPECT_EQ(driver.blockWrites, 0);
  // The driver still holds its own 0x40, so the write has not left the cache.
  EXPECT_EQ(driver.flash[0x40], 0x40);
  window.flush(0x40, 3, true, status);
  EXPECT_EQ(driver.blockWrites, 1);
  EXPECT_EQ(driver.lastOffset, 0x40u);
  EXPECT_EQ(driver.lastSize, 3u);
  EXPECT_TRUE(driver.lastForce);
  EXPECT_EQ(driver.flash[0x42], 0xA3);
  // The byte right after the three flushed ones keeps its value, so the flush did not spill past
  // its range.
  EXPECT_EQ(driver.flash[0x43], 0x43);
  // The single read is the load of the whole window; the flush itself adds none.
  EXPECT_EQ(driver.reads, 1);
  EXPECT_EQ(status.code, 0);
}

// A flush the driver refused: the range reads back what the driver holds (the write's bytes are
// gone from the cache), changes outside the range stay.
TEST(UserModeDeviceWindow, AFailedFlushKeepsNoValueTheDriverDidNotStore) {
  FakeDriverWindow driver;
  nQOAPALS100::tStatus status;
  UserModeDeviceWindow window(driver, "w", status);
  const std::uint8_t data[3] = {0xA1, 0xA2, 0xA3};
  window.write(data, 0x40, 3, status);
  // A second change outside the range flushed below, to see whether the failure disturbs it.
  window.write(data, 0x80, 1, status);
  // The constant has its top bit set, so the cast gives a negative code, which counts as an error.
  driver.failBlockWritesWith = static_cast<std::int32_t>(0xBFFA509Du);
  // Takes the failure apart from status, which the later reads need without an error.
  nQOAPALS100::tStatus failed;
  window.flush(0x40, 3, true, failed);
  EXPECT_EQ(failed.code, static_cast<std::int32_t>(0xBFFA509Du));
  // The last request is the read-back of the range, not the refused write, which had the same
  // offset and size.
  EXPECT_EQ(driver.lastOffset, 0x40u) << "the range read back";
  EXPECT_EQ(driver.lastSize, 3u);
  std::uint8_t back[3] = {};
  window.read(0x40, 3, back, status);
  // These are the driver's bytes; 0xA1 to 0xA3 are gone from the cache because they were not
  // stored.
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 3), (std::vector<std::uint8_t>{0x40, 0x41, 0x42}));
  window.read(0x80, 1, back, status);
  EXPECT_EQ(back[0], 0xA1) << "a pending change outside the range stays";
  // One load of the window and one read-back; the two reads above were answered from the cache.
  EXPECT_EQ(driver.reads, 2);
  EXPECT_EQ(status.code, 0);
}

// A flush whose read-back fails too: the range's cached bytes are unknown. The first use that
// touches the range loads just that range again before it uses it; the rest of the cache, with a
// change not yet flushed, stays as it was.
TEST(UserModeDeviceWindow, ARangeWhoseReadBackFailedIsLoadedAgainOnItsNextUseAndNothingElseIsLost) {
  // The kinds of first use that may touch the stale range; each runs against a fresh driver and
  // window.
  enum class Use { kRead, kWrite, kFlush, kRefresh };
  for (const Use use : {Use::kRead, Use::kWrite, Use::kFlush, Use::kRefresh}) {
    SCOPED_TRACE(static_cast<int>(use));
    FakeDriverWindow driver;
    nQOAPALS100::tStatus status;
    UserModeDeviceWindow window(driver, "w", status);
    const std::uint8_t data[3] = {0xA1, 0xA2, 0xA3};
    window.write(data, 0x40, 3, status);
    window.write(data, 0x80, 1, status);  // pending elsewhere in the window
    driver.failBlockWritesWith = static_cast<std::int32_t>(0xBFFA509Du);
    // Set after the window was loaded by the writes, so the read that fails is the read-back
    // following the refused flush.
    driver.failReadsWith = -52010;
    nQOAPALS100::tStatus failedTwice;
    window.flush(0x40, 3, true, failedTwice);
    // The code of the refused write is reported, not the -52010 of the read-back.
    EXPECT_EQ(failedTwice.code, static_cast<std::int32_t>(0xBFFA509Du));
    driver.failBlockWritesWith = 0;
    driver.failReadsWith = 0;
    // Differs from both the written 0xA1 and the original 0x40, so the value found later shows
    // that the range was really fetched again.
    driver.flash[0x40] = 0x99;  // what the driver holds now
    // Drops the initial load and the failed read-back, leaving the list for what the next uses
    // request.
    driver.readRanges.clear();

    std::uint8_t byte = 0;
    window.read(0x80, 1, &byte, status);
    EXPECT_EQ(byte, 0xA1) << "the pending change elsewhere stays";
    EXPECT_TRUE(driver.readRanges.empty()) << "a use that does not touch the range loads nothing";

    const std::uint8_t middle = 0x55;
    // The write, flush and refresh touch one byte each, while the stale range is three bytes long,
    // so a partial overlap must be enough to reload it.
    switch (use) {
      case Use::kRead: break;
      case Use::kWrite: window.write(&middle, 0x41, 1, status); break;
      case Use::kFlush: window.flush(0x42, 1, false, status); break;
      case Use::kRefresh: window.refresh(0x41, 1, status); break;
    }
    std::uint8_t back[3] = {};
    // For kRead this is the first use that touches the range. For the others it shows what that
    // use left in the cache.
    window.read(0x40, 3, back, status);
    ASSERT_EQ(status.code, 0);
    // Only the range, not the whole window; a refresh reads its own range first.
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // Refreshing the one byte at 0x41 does not settle the whole stale range, so the following read
    // still loads all three bytes. After a write or flush the range is already loaded and the read
    // adds no request.
    EXPECT_EQ(driver.readRanges, use == Use::kRefresh ? (Ranges{{0x41, 1}, {0x40, 3}}) : (Ranges{{0x40, 3}}));
    // 0x55 survives only if the range was loaded before the write was stored; loading it
    // afterwards would bring back 0x41.
    const std::uint8_t expectedMiddle = use == Use::kWrite ? 0x55 : 0x41;
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 3), (std::vector<std::uint8_t>{0x99, expectedMiddle, 0x42}));
    if (use == Use::kFlush) {
      // The flushed byte is the driver's own 0x42, fetched just before, and not the 0xA3 from the
      // refused flush.
      EXPECT_EQ(driver.flash[0x42], 0x42) << "no unknown byte was written back";
    }
    window.read(0x80, 1, &byte, status);
    EXPECT_EQ(byte, 0xA1);
  }
}

// A refresh the driver fails keeps the bytes the cache had, changes not yet flushed included, and
// reports the failure; the next use does not load the window again.
TEST(UserModeDeviceWindow, AFailedRefreshKeepsTheBytesItHad) {
  FakeDriverWindow driver;
  nQOAPALS100::tStatus status;
  UserModeDeviceWindow window(driver, "w", status);
  const std::uint8_t pending = 0xA7;
  // Loads the window as well, so the cache holds 0x20 at offset 0x20 before the driver's byte
  // changes.
  window.write(&pending, 0x21, 1, status);
  // A refresh that worked would bring in 0x99, so finding 0x20 below shows that the old byte was
  // kept.
  driver.flash[0x20] = 0x99;
  driver.failReadsWith = -52010;
  nQOAPALS100::tStatus failed;
  window.refresh(0x20, 4, failed);
  EXPECT_EQ(failed.code, -52010);
  driver.failReadsWith = 0;
  // Taken after the failed refresh, whose read is counted too, so any later load would raise the
  // number.
  const int readsBefore = driver.reads;
  std::uint8_t back[4] = {};
  window.read(0x20, 4, back, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), (std::vector<std::uint8_t>{0x20, 0xA7, 0x22, 0x23}));
  EXPECT_EQ(driver.reads, readsBefore);
}

TEST(UserModeDeviceWindow, RefusesBadRangesAndBuffersBeforeAnything) {
  FakeDriverWindow driver;
  nQOAPALS100::tStatus ok;
  UserModeDeviceWindow window(driver, "w", ok);
  std::uint8_t bytes[8] = {};
  struct Case {
    std::uint64_t offset, size;
    bool nullBuffer;
  };
  // With a size of 0x100: 0xFD + 4 ends one past it, an empty range at 0x101 starts beyond it, and
  // the next two wrap round to a sum of 1. The last case has a good range and a null buffer.
  for (Case c : {Case{0xFD, 4, false}, Case{0x101, 0, false}, Case{~0ull, 2, false}, Case{4, ~0ull - 2, false},
                 Case{0, 4, true}}) {
    nQOAPALS100::tStatus status;
    window.read(c.offset, c.size, c.nullBuffer ? nullptr : bytes, status);
    EXPECT_EQ(status.code, -52005);
    nQOAPALS100::tStatus writeStatus;
    window.write(c.nullBuffer ? nullptr : bytes, c.offset, c.size, writeStatus);
    EXPECT_EQ(writeStatus.code, -52005);
  }
  nQOAPALS100::tStatus flushStatus;
  // 0xFF + 2 is 0x101, one byte too many.
  window.flush(0xFF, 2, false, flushStatus);
  EXPECT_EQ(flushStatus.code, -52005);
  // No load took place either, so the checks come before the first fetch of the window.
  EXPECT_EQ(driver.reads, 0);
  EXPECT_EQ(driver.blockWrites, 0);
}

TEST(UserModeDeviceWindow, FailedLoadRetriesAndNeverFlushesAnUnloadedCache) {
  FakeDriverWindow driver;
  nQOAPALS100::tStatus ok;
  UserModeDeviceWindow window(driver, "w", ok);
  driver.failReadsWith = -52010;
  nQOAPALS100::tStatus status;
  std::uint8_t bytes[2] = {};
  // The first attempt to load fails, and the cache stays unloaded.
  window.read(0, 2, bytes, status);
  EXPECT_EQ(status.code, -52010);
  nQOAPALS100::tStatus flushStatus;
  // The flush tries to load again, fails the same way and must stop there: with force set it would
  // otherwise send bytes that were not read from the driver.
  window.flush(0, 2, true, flushStatus);
  EXPECT_EQ(flushStatus.code, -52010);
  EXPECT_EQ(driver.blockWrites, 0);

  driver.failReadsWith = 0;
  nQOAPALS100::tStatus retry;
  window.read(0, 2, bytes, retry);
  EXPECT_EQ(retry.code, 0);
  EXPECT_EQ(bytes[1], 1);
  // Three attempts: the failed read, the failed flush and the retry that worked.
  EXPECT_EQ(driver.reads, 3);
}

TEST(UserModeDeviceWindow, RefreshReloadsOnlyTheRangeOnceLoaded) {
  FakeDriverWindow driver;
  nQOAPALS100::tStatus status;
  UserModeDeviceWindow window(driver, "w", status);
  std::uint8_t byte = 0;
  window.read(8, 1, &byte, status);
  // Changed behind the cache, so the next read still gives the old 8.
  driver.flash[8] = 0x77;
  window.read(8, 1, &byte, status);
  EXPECT_EQ(byte, 8);
  window.refresh(8, 2, status);
  // The request covers the two refreshed bytes, not the whole window as the first load did.
  EXPECT_EQ(driver.lastOffset, 8u);
  EXPECT_EQ(driver.lastSize, 2u);
  window.read(8, 1, &byte, status);
  EXPECT_EQ(byte, 0x77);
  EXPECT_EQ(status.code, 0);
}

TEST(UserModeDeviceWindow, BlockFormsAreNotSupported) {
  FakeDriverWindow driver;
  nQOAPALS100::tStatus ok;
  UserModeDeviceWindow window(driver, "w", ok);
  std::uint8_t bytes[2] = {};
  // Separate statuses, so an error from the first call cannot pass for the result of the second.
  nQOAPALS100::tStatus a, b;
  window.refreshAndRead(0, 2, bytes, a);
  window.writeAndFlush(bytes, 0, 2, false, b);
  EXPECT_EQ(a.code, -52002);
  EXPECT_EQ(b.code, -52002);
  EXPECT_STREQ(a.component, "qozr9");
  // A sum of 0 means that neither counter moved: both calls were refused without a driver request.
  EXPECT_EQ(driver.reads + driver.blockWrites, 0);
}

TEST(UserModeDeviceWindow, FailedSizeRequestLeavesSizeZero) {
  FakeDriverWindow driver;
  nQOAPALS100::tStatus status;
  // The error is there before the window is built, so the constructor must leave the driver alone
  // and keep the size at 0.
  status.setCodeIfMoreSevere(-52020, "qozr9", "x", 1);
  UserModeDeviceWindow window(driver, "w", status);
  EXPECT_EQ(window.getSize(), 0u);
  EXPECT_EQ(driver.sizeRequests, 0);
}

}  // namespace
