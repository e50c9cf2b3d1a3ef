// The driver's storage-map framework writes its diagnostics to the kernel trace.
#include <gtest/gtest.h>

#include <standin/kernel_host.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "storagemap/codes.h"
#include "storagemap/storage_map_common.h"

namespace {

using namespace storagemap;

// A record in plain memory.
class PlainWindow final : public devicewindow::DeviceWindow {
 public:
  std::array<std::uint8_t, 64> bytes{};
  // Copies without a bounds check, so o + n must stay within the 64 bytes.
  void read(std::uint64_t o, std::uint64_t n, std::uint8_t* d, nQOAPALS100::tStatus&) override {
    std::memcpy(d, bytes.data() + o, n);
  }
  void write(const std::uint8_t* s, std::uint64_t o, std::uint64_t n, nQOAPALS100::tStatus&) override {
    std::memcpy(bytes.data() + o, s, n);
  }
  void flush(std::uint64_t, std::uint64_t, bool, nQOAPALS100::tStatus&) override {}
  void refreshAndRead(std::uint64_t o, std::uint64_t n, std::uint8_t* d, nQOAPALS100::tStatus& s) override {
    read(o, n, d, s);
  }
  void writeAndFlush(const std::uint8_t* src, std::uint64_t o, std::uint64_t n, bool, nQOAPALS100::tStatus& s) override {
    write(src, o, n, s);
  }
  void refresh(std::uint64_t, std::uint64_t, nQOAPALS100::tStatus&) override {}
  std::uint64_t getSize() const override { return bytes.size(); }
};

// Three elements of 4 bytes at offset 0; the 4 is what the 8-byte request below collides with.
const FieldInfo kField{"temperatures", 0, 0, 3, 4, kElementTypeF32, 4, false};

class OneFieldMap final : public StorageMapCommon {
 public:
  OneFieldMap(devicewindow::DeviceWindow& window, nQOAPALS100::tStatus& status)
      : StorageMapCommon("1.0.0d1", "1.0.0d1", 0, 0, 16, nullptr, nullptr, window, status) {}
  // The id is ignored, so a request through this map cannot fail as an unknown field and gets as
  // far as the size check.
  const FieldInfo* getFieldInfo(std::uint32_t, nQOAPALS100::tStatus&) noexcept override { return &kField; }
};

TEST(StorageMapKernelTrace, SizeMismatchIsTracedWithTheDriverComponent) {
  std::vector<std::string> lines;
  // The sink holds a reference to the local vector, so it must be taken out before this test
  // returns.
  standin::kernel::setLogSink([&](const std::string& line) { lines.push_back(line); });
  PlainWindow window;
  nQOAPALS100::tStatus status;
  OneFieldMap map(window, status);
  std::uint8_t buffer[8] = {};
  map.getField(0, 0, 1, buffer, 8, status);
  // Cleared ahead of the assertions because a failing ASSERT_GE returns at once and would leave a
  // sink that refers to a destroyed vector.
  standin::kernel::setLogSink(nullptr);
  EXPECT_EQ(status.code, kElementSizeMismatch);
  ASSERT_GE(lines.size(), 4u);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(lines[0].rfind("[qozr9_driver--", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("] Failed: Input size does not match field size."), std::string::npos) << lines[0];
  // The message is followed by three lines of detail: the field's name, the size the caller gave
  // (8) and the size the field has (4).
  EXPECT_NE(lines[1].find("] temperatures"), std::string::npos);
  EXPECT_NE(lines[2].find("] 8"), std::string::npos);
  EXPECT_NE(lines[3].find("] 4"), std::string::npos);
}

}  // namespace
