// The driver's storage maps by name: field requests through a requesting process, their checks
// before any allocation, and the checksum and version checks of the self test.
#include <gtest/gtest.h>

#include <standin/kernel_host.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "atut/storage_map_checksum_checker.h"
#include "atut/storage_map_version_checker.h"
#include "qoapal/kernel/synchronization.h"
#include "qozr9_storagemaps/storage_map_layouts.h"
#include "storagemap/codes.h"
#include "storagemap/storage_map_dispatcher.h"
#include "../../armki/tests/local_requestor.h"

namespace {

using armkitest::addressOf;
using Status = nQOAPALS100::tStatus;
using qozr9_storagemaps::ManufacturingStorageMap;

// Status codes are signed. The top bit is set in both constants, so they become negative numbers,
// as errors are.
constexpr std::int32_t kChecksumFailure = static_cast<std::int32_t>(0xBFFA9174u);
constexpr std::int32_t kVersionFailure = static_cast<std::int32_t>(0xBFFA902Du);

// A window over plain memory that counts the flushes reaching it.
class PlainWindow final : public devicewindow::DeviceWindow {
 public:
  // Filled with 0xFF like erased memory. The size must cover the highest entry used below, the log
  // note at 0x1FFB1.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x20000, 0xFF);
  int flushes = 0;
  void read(std::uint64_t o, std::uint64_t n, std::uint8_t* d, Status& s) override {
    // With an error in the status the destination stays untouched, so a caller must not use it
    // without checking the status.
    if (s.isNotFatal()) std::memcpy(d, bytes.data() + o, n);
  }
  void write(const std::uint8_t* src, std::uint64_t o, std::uint64_t n, Status& s) override {
    if (s.isNotFatal()) std::memcpy(bytes.data() + o, src, n);
  }
  void flush(std::uint64_t, std::uint64_t, bool, Status& s) override {
    if (s.isNotFatal()) ++flushes;
  }
  void refreshAndRead(std::uint64_t o, std::uint64_t n, std::uint8_t* d, Status& s) override { read(o, n, d, s); }
  // Goes through both members above, so the flush is counted here too, and nothing is written or
  // counted once the status is in error.
  void writeAndFlush(const std::uint8_t* src, std::uint64_t o, std::uint64_t n, bool f, Status& s) override {
    write(src, o, n, s);
    flush(o, n, f, s);
  }
  void refresh(std::uint64_t, std::uint64_t, Status&) override {}
  std::uint64_t getSize() const override { return bytes.size(); }
};

class Dispatcher : public ::testing::Test {
 protected:
  // The mutex has to exist before the map is added, since the dispatcher is handed the pointer.
  // The map is added without a version, while requests use the name with its version suffix.
  void SetUp() override {
    Status s;
    mutex.create(s);
    dispatcher.addStorageMap("Manufacturing", map, mutex.get(), s);
    ASSERT_EQ(s.code, 0);
  }
  // A request describes caller memory by numeric address and length, so the string behind it has
  // to live as long as the request.
  std::uint64_t nameAddress() const { return addressOf(name.data()); }

  Status status;
  PlainWindow window;
  ManufacturingStorageMap map{0, window, status, "qozr9_driver"};
  nQOAPAL000::tMutexOwner mutex;
  storagemap::StorageMapDispatcher dispatcher;
  armkitest::LocalRequestor requestor;
  // Versioned maps are asked for with the version the caller speaks.
  const std::string name = "Manufacturing_Ver1.0.0d0";
};

TEST_F(Dispatcher, FieldsMoveBetweenCallerAndCacheAndAFlushMakesTheRecordPass) {
  const std::uint32_t versions[2] = {0x01000000u, 0x01000000u};
  const std::uint32_t serial = 0xC0FFEE;
  Status s;
  // The first two writes set the versions that the version checker reads later, both 0x01000000.
  dispatcher.setField(requestor, nameAddress(), name.size(), ManufacturingStorageMap::kStorageMapVersion, 0, 1,
                      addressOf(&versions[0]), 4, s);
  dispatcher.setField(requestor, nameAddress(), name.size(), ManufacturingStorageMap::kOldestCompatibleStorageMapVersion,
                      0, 1, addressOf(&versions[1]), 4, s);
  dispatcher.setField(requestor, nameAddress(), name.size(), ManufacturingStorageMap::kSerialNumber, 0, 1,
                      addressOf(&serial), 4, s);
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(window.flushes, 0);  // the cache only
  std::uint32_t back = 0;
  dispatcher.getField(requestor, nameAddress(), name.size(), ManufacturingStorageMap::kSerialNumber, 0, 1,
                      addressOf(&back), 4, s);
  EXPECT_EQ(back, serial);

  atut::StorageMapChecksumChecker checksum(map, mutex.get(), 0xBFFA9174u);
  atut::StorageMapVersionChecker version(map, mutex.get(), 0x01000000u, 0, 4, 0xBFFA902Du);
  // A separate status, because the expected failure would otherwise stop the calls that follow on
  // s.
  Status before;
  checksum.check(before);
  // The fields were set but not flushed, so the stored checksum does not match yet. The checker
  // reports the code it was constructed with.
  EXPECT_EQ(before.code, kChecksumFailure);

  dispatcher.flush(requestor, nameAddress(), name.size(), 0, s);
  EXPECT_EQ(window.flushes, 1);
  EXPECT_TRUE(dispatcher.isChecksumValid(requestor, nameAddress(), name.size(), s));
  checksum.check(s);
  // Passes because the stored version equals the supported one, and the oldest compatible version
  // is not above it.
  version.check(s);
  EXPECT_EQ(s.code, 0);

  // The checksum is read-only by name, and readable.
  std::uint32_t stored = 0;
  dispatcher.getField(requestor, nameAddress(), name.size(), ManufacturingStorageMap::kChecksum, 0, 1,
                      addressOf(&stored), 4, s);
  EXPECT_EQ(stored, map.getChecksum(s));
  dispatcher.setField(requestor, nameAddress(), name.size(), ManufacturingStorageMap::kChecksum, 0, 1,
                      addressOf(&stored), 4, s);
  // Comes last: from here on s holds an error and could not serve another request.
  EXPECT_EQ(s.code, storagemap::kChecksumReadOnly);
}

TEST_F(Dispatcher, BadRequestsFailBeforeAnyAllocation) {
  struct Case {
    const char* what;
    bool registeredName;
    std::uint32_t field;
    std::uint64_t first, count, elementSize;
    std::int32_t code;
  };
  // Field 8 is a single 4-byte element. The two "any name" rows use an unregistered name and still
  // expect kOutOfRange, so the size checks must precede the name lookup. There 2^63 * 2 = 2^64
  // would wrap to 0. The huge count is different: 2^40 * 4 = 2^42 fits in 64 bits, so it is the
  // field's range that refuses it.
  const Case cases[] = {
      {"element size 0, any name", false, 8, 0, 1, 0, storagemap::kOutOfRange},
      {"count x size beyond 64 bits, any name", false, 8, 0, std::uint64_t{1} << 63, 2, storagemap::kOutOfRange},
      {"wrong element size", true, 8, 0, 1, 2, storagemap::kElementSizeMismatch},
      {"first at the end", true, 8, 1, 0, 4, storagemap::kOutOfRange},
      {"count past the end", true, 0xFFC, 0, 2, 4, storagemap::kOutOfRange},
      {"huge count", true, 8, 0, std::uint64_t{1} << 40, 4, storagemap::kOutOfRange},
      {"unknown field", true, 0x0E, 0, 1, 1, storagemap::kUnknownField},
      {"unregistered name", false, 8, 0, 1, 4, -240024},
  };
  const std::string other = "Nothing";
  std::array<std::uint8_t, 16> buffer{};
  for (const Case& c : cases) {
    const std::uint64_t address = c.registeredName ? nameAddress() : addressOf(other.data());
    const std::uint64_t length = c.registeredName ? name.size() : other.size();
    // The name's copy is the first allocation; a data buffer would be the second and fail.
    Status set, get;
    // Both directions run under this limit: a request that reached for its data buffer would end
    // with an allocation error instead of the expected code.
    standin::kernel::failPoolAllocationAfter(2);
    dispatcher.setField(requestor, address, length, c.field, c.first, c.count, addressOf(buffer.data()),
                        c.elementSize, set);
    // Armed again so that allocations made by the set are not counted against the get.
    standin::kernel::failPoolAllocationAfter(2);
    dispatcher.getField(requestor, address, length, c.field, c.first, c.count, addressOf(buffer.data()),
                        c.elementSize, get);
    standin::kernel::failPoolAllocationAfter(0);
    EXPECT_EQ(set.code, c.code) << c.what;
    EXPECT_EQ(get.code, c.code) << c.what;
  }
}

TEST_F(Dispatcher, CountZeroInsideTheFieldChangesNothing) {
  const auto before = window.bytes;
  Status s;
  std::uint8_t unused = 0;
  // One byte stands in for a 4-byte element here. That is enough because a count of 0 takes
  // nothing from the caller.
  dispatcher.setField(requestor, nameAddress(), name.size(), ManufacturingStorageMap::kSerialNumber, 0, 0,
                      addressOf(&unused), 4, s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(window.bytes, before);
}

TEST_F(Dispatcher, AnUnreadableCallerBufferWritesNothing) {
  const std::uint32_t serial = 0x1234;
  // Both bounds are inclusive: first to first + 3 covers exactly the 4 bytes of the serial.
  requestor.deniedFirst = addressOf(&serial);
  requestor.deniedLast = addressOf(&serial) + 3;
  const auto before = window.bytes;
  Status s;
  dispatcher.setField(requestor, nameAddress(), name.size(), ManufacturingStorageMap::kSerialNumber, 0, 1,
                      addressOf(&serial), 4, s);
  EXPECT_EQ(s.code, -52005);
  EXPECT_EQ(window.bytes, before);
  // Fresh, since s already holds -52005 and would hide whether the get fails by itself.
  Status g;
  // The denied range now serves as the destination: the copy out must fail too and leave the
  // serial as it was.
  dispatcher.getField(requestor, nameAddress(), name.size(), ManufacturingStorageMap::kSerialNumber, 0, 1,
                      addressOf(&serial), 4, g);
  EXPECT_EQ(g.code, -52005);
  EXPECT_EQ(serial, 0x1234u);
}

// A record passes when oldest <= supported <= stored. With stored 5 and oldest 3, a supported
// version of 1 fails on the lower bound; with stored 1, a supported version of 2 fails on the
// upper one.
TEST(StorageMapVersionChecker, TheRecordMustBeAtLeastTheSupportedVersionAndNotRefuseIt) {
  struct Case {
    std::uint32_t stored, oldest, supported;
    bool passes;
  };
  const Case cases[] = {
      {0x01000001, 0x01000000, 0x01000000, true},
      {0x01000001, 0x01000000, 0x01000001, true},
      {0x01000001, 0x01000000, 0x01000002, false},
      {0x01000005, 0x01000003, 0x01000001, false},  // newer, but declares itself incompatible
      {0x01000000, 0x01000001, 0x01000000, false},  // oldest above stored
  };
  for (const Case& c : cases) {
    Status status;
    PlainWindow window;
    ManufacturingStorageMap map(0, window, status);
    // The versions are set without a flush, so the checker judges what the map holds at the
    // moment.
    map.setStorageMapVersion(c.stored, status);
    map.setOldestCompatibleStorageMapVersion(c.oldest, status);
    // Neither the map nor the checker is shared here, so no mutex is passed.
    atut::StorageMapVersionChecker checker(map, nullptr, c.supported, 0, 4, 0xBFFA902Du);
    checker.check(status);
    EXPECT_EQ(status.code, c.passes ? 0 : kVersionFailure) << std::hex << c.stored << " " << c.supported;
  }
}

TEST(StorageMapChecksumChecker, AMapWithoutChecksumKeepsTheFrameworkCode) {
  Status status;
  PlainWindow window;
  // This layout has no checksum. The code given to the checker stands for a mismatch, so it must
  // not replace the framework's kNoChecksum.
  qozr9_storagemaps::CapabilitiesListStorageMap map(0x15000, window, status);
  atut::StorageMapChecksumChecker checker(map, nullptr, 0xBFFA9174u);
  checker.check(status);
  EXPECT_EQ(status.code, storagemap::kNoChecksum);
  // A status already in error: nothing runs.
  Status failed;
  failed.setCodeIfMoreSevere(-1, "x", "y", 1);
  checker.check(failed);
  // The status keeps -1 rather than kNoChecksum, which the same checker reported for this map
  // above.
  EXPECT_EQ(failed.code, -1);
}

TEST(KernelTextFields, TravelInTheDriversString) {
  Status status;
  PlainWindow window;
  qozr9_storagemaps::SNAPPLogStorageMap log(0, window, status);
  nQOAPAL000::kernel::tBasicString note;
  note.assign("calibrated", status);
  log.setNotes(note, 254, status);
  nQOAPAL000::kernel::tBasicString back;
  log.getNotes(back, 254, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_STREQ(back.c_str(), "calibrated");
  // Entries lie 64 bytes apart, so the note of entry 254 is at 0x1C000 + 0x31 + 254 * 64 =
  // 0x1FFB1. Comparing 11 bytes includes the terminator after the 10 letters.
  EXPECT_EQ(std::memcmp(window.bytes.data() + 0x1C000 + 0x31 + 254 * 64, "calibrated", 11), 0);
  note.assign("twenty-three characters", status);  // 23 do not fit with the terminator
  log.setNotes(note, 0, status);
  EXPECT_EQ(status.code, storagemap::kOutOfRange);
}

TEST(StorageMapDispatcherNames, JoinedWithTabsInRegistrationOrder) {
  Status status;
  PlainWindow window;
  ManufacturingStorageMap map(0, window, status);
  storagemap::StorageMapDispatcher dispatcher;
  nQOAPAL000::kernel::tBasicString text;
  // Gives joinNames the string operations it calls, over the driver's string. That string reports
  // failure through a status, so the adapter keeps one and turns it into the bool results.
  struct Text {
    nQOAPAL000::kernel::tBasicString& s;
    Status st;
    void clear() { s.clear(); }
    bool reserve(std::size_t n) { s.reserve(n, st); return st.isNotFatal(); }
    bool empty() const { return s.length() == 0; }
    bool append(const char* t, std::size_t n) { s.append(t, n, st); return st.isNotFatal(); }
    bool append(const char* t) { s.append(t, st); return st.isNotFatal(); }
  } joined{text, {}};
  // With no maps registered the join yields an empty text and no stray tab.
  dispatcher.joinNames(joined, status);
  EXPECT_STREQ(text.c_str(), "");
  // The same map is added three times: entries are told apart by name, not by the map behind them.
  for (const char* n : {"a", "b", "c"}) dispatcher.addStorageMap(n, map, nullptr, status);
  dispatcher.joinNames(joined, status);
  EXPECT_STREQ(text.c_str(), "a\tb\tc");
  dispatcher.removeStorageMap("b", status);
  EXPECT_EQ(status.code, 0);
  // The first removal took the entry away, so the repeated one is reported as an unknown name
  // instead of passing silently.
  dispatcher.removeStorageMap("b", status);
  EXPECT_EQ(status.code, -240024);
}

}  // namespace
