// Device windows by name: unversioned names, block data both ways, and ranges outside the window
// refused before anything is allocated.
#include <gtest/gtest.h>

#include <standin/kernel_host.h>

#include <array>
#include <cstring>
#include <string>

#include "armki/device_window_dispatcher.h"
#include "local_requestor.h"

namespace armkitest {
namespace {

using Status = nQOAPALS100::tStatus;

// A window backed by a plain array. It does no range checks of its own and relies on the
// dispatcher to refuse a bad range before calling it.
class MemoryWindow final : public devicewindow::DeviceWindow {
 public:
  std::array<std::uint8_t, 64> bytes{};
  // Counts reads and writes that copy data, so 0 means that the dispatcher stopped the request.
  // Flush and refresh are not counted.
  int calls = 0;
  bool lastForce = false;
  void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination, Status&) override {
    ++calls;
    std::memcpy(destination, bytes.data() + offset, size);
  }
  void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, Status& status) override {
    // A fatal status leaves before the count is raised, so a failed copy from the requestor
    // neither changes the bytes nor counts as a call.
    if (status.isFatal()) return;
    ++calls;
    std::memcpy(bytes.data() + offset, source, size);
  }
  void flush(std::uint64_t, std::uint64_t, bool, Status&) override {}
  // Forwards to read, so a combined operation also counts as one call.
  void refreshAndRead(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination, Status& status) override {
    read(offset, size, destination, status);
  }
  void writeAndFlush(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, bool force,
                     Status& status) override {
    // Recorded before the write looks at the status, so it holds the flag of the latest call even
    // if nothing was stored.
    lastForce = force;
    write(source, offset, size, status);
  }
  void refresh(std::uint64_t, std::uint64_t, Status&) override {}
  std::uint64_t getSize() const override { return bytes.size(); }
};

// Registers the window by pointer. The window is declared before the dispatcher and therefore
// outlives it.
class WindowDispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    Status s;
    dispatcher.registerObject("quillFlashWindow", &window, s);
    ASSERT_EQ(s.code, 0);
  }
  MemoryWindow window;
  armki::DeviceWindowDispatcher dispatcher;
  LocalRequestor requestor;
  const std::string name = "quillFlashWindow";
};

TEST_F(WindowDispatcher, BlocksTravelBothWays) {
  const std::uint8_t data[4] = {1, 2, 3, 4};
  Status s;
  dispatcher.writeAndFlush(requestor, addressOf(name.data()), name.size(), addressOf(data), 10, 4, 1, s);
  EXPECT_TRUE(window.lastForce);
  std::uint8_t back[6] = {};
  // The write filled bytes 10 to 13 of a zeroed array. Reading bytes 9 to 14 gives the data with
  // one zero on each side, so a shift by one in either direction would show.
  dispatcher.read(requestor, addressOf(name.data()), name.size(), 9, 6, addressOf(back), s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 6), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 0}));
  // 60 + 4 = 64 ends exactly at the window's size and is still allowed.
  dispatcher.write(requestor, addressOf(name.data()), name.size(), addressOf(data), 60, 4, s);
  std::uint8_t tail[4] = {};
  dispatcher.refreshAndRead(requestor, addressOf(name.data()), name.size(), 60, 4, addressOf(tail), s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(std::memcmp(tail, data, 4), 0);
}

// Unlike register-map names, a version suffix here counts as part of the name, so the lookup
// misses and the window is never called.
TEST_F(WindowDispatcher, NamesCarryNoVersion) {
  const std::string versioned = name + "_Ver6.1.0f0";
  std::uint8_t back[1];
  Status s;
  dispatcher.read(requestor, addressOf(versioned.data()), versioned.size(), 0, 1, addressOf(back), s);
  EXPECT_EQ(s.code, -240022);
  EXPECT_EQ(window.calls, 0);
}

TEST_F(WindowDispatcher, RangesOutsideTheWindowAreRefused) {
  const auto poolBefore = standin::kernel::livePoolAllocations().size();
  struct Case {
    std::uint64_t offset, size;
  };
  std::uint8_t buffer[64];
  // 60 + 5 runs one byte past the end. Offset 65 starts beyond the window, which is refused even
  // for size 0. The last two sums wrap to 0 and 0x10, so a check that only compared offset + size
  // with 64 would let them through.
  for (const Case& c : {Case{60, 5}, Case{65, 0}, Case{1, 0xFFFFFFFFFFFFFFFFull}, Case{0xFFFFFFFFFFFFFFF0ull, 0x20}}) {
    Status s;
    dispatcher.read(requestor, addressOf(name.data()), name.size(), c.offset, c.size, addressOf(buffer), s);
    EXPECT_EQ(s.code, -240029) << c.offset << "+" << c.size;
    Status w;
    dispatcher.writeAndFlush(requestor, addressOf(name.data()), name.size(), addressOf(buffer), c.offset, c.size, 0, w);
    EXPECT_EQ(w.code, -240029);
  }
  EXPECT_EQ(window.calls, 0);
  EXPECT_EQ(standin::kernel::livePoolAllocations().size(), poolBefore);
}

TEST_F(WindowDispatcher, UnreadableSourceLeavesTheWindowAlone) {
  std::uint8_t data[4] = {9, 9, 9, 9};
  // Makes all four source bytes inaccessible. The copy from the requestor fails first, and its
  // code must come back unchanged.
  requestor.deniedFirst = addressOf(data);
  requestor.deniedLast = addressOf(data) + 3;
  Status s;
  dispatcher.write(requestor, addressOf(name.data()), name.size(), addressOf(data), 0, 4, s);
  EXPECT_EQ(s.code, -52005);
  EXPECT_EQ(window.calls, 0);
  EXPECT_EQ(window.bytes[0], 0);
}

}  // namespace
}  // namespace armkitest
