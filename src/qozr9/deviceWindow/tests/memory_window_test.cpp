// The per-byte cached window over an accessor that counts what reaches the memory.
#include <gtest/gtest.h>

#include <vector>

#include "devicewindow/memory_window.h"
#include "qoapal/status.h"

namespace {

using devicewindow::MemoryWindow;

// Stands in for the memory and logs its transfers, so a test can tell a cached answer from a real
// access. It checks no range itself; the window has to do that first.
class CountingAccessor : public devicewindow::MemoryAccessorInterface {
 public:
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(64, 0xFF);
  struct Access {
    char kind;
    std::uint64_t offset, size;
  };
  // Transfers in the order they arrived, failed writes included.
  std::vector<Access> accesses;
  // Goes up on begin and down on end, so 0 after a test means that begins and ends were equal in
  // number.
  int brackets = 0;
  // When not 0, writes report this code and leave bytes unchanged.
  std::int32_t failWritesWith = 0;

  void beginReadAccess(nQOAPALS100::tStatus&) override { ++brackets; }
  void beginWriteAccess(nQOAPALS100::tStatus&) override { ++brackets; }
  void endReadAccess(nQOAPALS100::tStatus&) override { --brackets; }
  void endWriteAccess(nQOAPALS100::tStatus&) override { --brackets; }
  void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination, nQOAPALS100::tStatus&) override {
    accesses.push_back({'r', offset, size});
    for (std::uint64_t i = 0; i < size; ++i) destination[i] = bytes[offset + i];
  }
  void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
             nQOAPALS100::tStatus& status) override {
    accesses.push_back({'w', offset, size});
    if (failWritesWith) {
      status.setCodeIfMoreSevere(failWritesWith, "qozr9", "flash", 1);
      return;
    }
    for (std::uint64_t i = 0; i < size; ++i) bytes[offset + i] = source[i];
  }
  std::uint64_t getSize() const override { return bytes.size(); }
  int writes() const {
    int n = 0;
    for (const auto& a : accesses) n += a.kind == 'w';
    return n;
  }
};

TEST(MemoryWindow, ReadsEachUnknownRunOnceAndWritesOnlyDirtyRuns) {
  CountingAccessor memory;
  memory.bytes[5] = 0x55;
  nQOAPALS100::tStatus status;
  MemoryWindow window(memory, status);
  std::uint8_t out[8];
  // Loads cells 4-7, so the next read has only the run 0-3 left to fetch.
  window.read(4, 4, out, status);
  window.read(0, 8, out, status);  // 0-3 and nothing else
  ASSERT_EQ(memory.accesses.size(), 2u);
  EXPECT_EQ(memory.accesses[1].offset, 0u);
  EXPECT_EQ(memory.accesses[1].size, 4u);
  EXPECT_EQ(out[5], 0x55);

  // Byte 5 was read as 0x55 above, so one of these values matches its clean cell.
  const std::uint8_t same = 0x55, other = 0x66;
  window.write(&same, 5, 1, status);  // a clean cell holding that value stays clean
  window.flush(0, 8, false, status);
  EXPECT_EQ(memory.writes(), 0);
  window.write(&other, 6, 1, status);
  // Cells 2 and 6 are dirty with clean cells between them, so the flush makes two writes of one
  // byte each.
  window.write(&other, 2, 1, status);
  window.flush(0, 8, false, status);
  EXPECT_EQ(memory.writes(), 2);
  EXPECT_EQ(memory.bytes[6], 0x66);
  window.flush(0, 8, false, status);  // now clean
  EXPECT_EQ(memory.writes(), 2);
  window.flush(0, 8, true, status);  // force writes every cell
  // One more write, since the forced flush sends the eight cells as a single run.
  EXPECT_EQ(memory.writes(), 3);
  EXPECT_EQ(memory.brackets, 0);
  EXPECT_EQ(status.code, 0);
}

TEST(MemoryWindow, ChecksBuffersAndRanges) {
  CountingAccessor memory;
  nQOAPALS100::tStatus ok;
  MemoryWindow window(memory, ok);
  std::uint8_t out[4];
  nQOAPALS100::tStatus nullBuffer, beyond, overflow;
  window.read(0, 4, nullptr, nullBuffer);
  // 61 + 4 is 65, one past the 64 bytes.
  window.read(61, 4, out, beyond);
  // The sum of offset and size wraps to 1 here, so a check that only compared the sum with the
  // window size would let it through.
  window.write(out, ~0ull, 2, overflow);
  EXPECT_EQ(nullBuffer.code, MemoryWindow::kNullBuffer);
  EXPECT_EQ(beyond.code, MemoryWindow::kOutOfRange);
  EXPECT_EQ(overflow.code, MemoryWindow::kOutOfRange);
  EXPECT_TRUE(memory.accesses.empty());
}

TEST(MemoryWindow, FailedWriteMakesCellsUnknownAgain) {
  CountingAccessor memory;
  nQOAPALS100::tStatus status;
  MemoryWindow window(memory, status);
  const std::uint8_t value = 1;
  // Makes cell 3 dirty without reading it, so the flush below first loads 0-2 and 4-7 and then
  // tries to write cell 3.
  window.write(&value, 3, 1, status);
  memory.failWritesWith = -52008;
  window.flush(0, 8, false, status);
  EXPECT_EQ(status.code, -52008);
  memory.failWritesWith = 0;
  // A fresh status is needed, as the window does nothing while the passed one holds an error.
  nQOAPALS100::tStatus again;
  std::uint8_t out = 0;
  window.read(3, 1, &out, again);  // reloaded from memory, which never took the value
  EXPECT_EQ(out, 0xFF);
  EXPECT_EQ(memory.accesses.back().kind, 'r');
}

TEST(MemoryWindow, RefreshAndReadSeesChangesBehindTheCache) {
  CountingAccessor memory;
  nQOAPALS100::tStatus status;
  MemoryWindow window(memory, status);
  std::uint8_t out = 0;
  window.read(1, 1, &out, status);
  // Changed directly in the memory, so the cached cell still says 0xFF and the plain read below
  // returns that.
  memory.bytes[1] = 0x11;
  window.read(1, 1, &out, status);
  EXPECT_EQ(out, 0xFF);
  window.refreshAndRead(1, 1, &out, status);
  EXPECT_EQ(out, 0x11);
  const std::uint8_t in[2] = {7, 8};
  // Cells 10 and 11 are new to the cache, so they become dirty and are written without a read.
  window.writeAndFlush(in, 10, 2, false, status);
  EXPECT_EQ(memory.bytes[11], 8);
}

TEST(SimulatedDeviceWindow, ReadsErasedFlashUntilWritten) {
  nQOAPALS100::tStatus status;
  devicewindow::SimulatedDeviceWindow window(status);
  ASSERT_EQ(window.getSize(), 0x20000u);
  std::vector<std::uint8_t> out(0x20000);
  // The whole window is one unknown run, read in 256 chunks of 512 bytes.
  window.read(0, out.size(), out.data(), status);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xFF), 0x20000);
  const std::uint8_t value = 0x12;
  // The last byte: 0x1FFFF + 1 equals the size exactly, so the range still fits.
  window.writeAndFlush(&value, 0x1FFFF, 1, false, status);
  // The refreshing read bypasses the cached cell, which shows that the byte reached the accessor.
  window.refreshAndRead(0x1FFFF, 1, out.data(), status);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(status.code, 0);
}

}  // namespace
