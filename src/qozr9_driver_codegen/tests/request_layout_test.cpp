// Re-checks every generated code, record size and field offset against the driver interface's
// request table, written out here by hand, independently of the generator's input.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qozr9_driver_codegen/request_records.h"

namespace {

using qozr9_driver_codegen::tFieldKind;
using qozr9_driver_codegen::tInterfaceGroup;

// One row per request. Sizes include padding: flushRegister has its status at 24 and so ends at
// 28, but its record is 32 bytes because its 8-byte fields round the size up to a multiple of 8.
struct ExpectedRequest {
  std::uint32_t code;
  const char* name;
  tInterfaceGroup group;
  std::uint32_t inputSize;
  std::vector<std::uint32_t> argumentOffsets;  // every wire field before the status, in order
  // This offset is kept apart from argumentOffsets because the status follows the arguments and
  // the test collects it by its kind.
  std::uint32_t inputStatusOffset;
  std::uint32_t outputSize;
  // Signed so that -1 can mean no result. In those rows the output is the 4-byte status alone at
  // offset 0; otherwise the result is at 0 and the status follows it at 4 or 8.
  int resultOffset;  // -1: no result
  std::uint32_t outputStatusOffset;
  std::uint32_t level;
};

// One-letter names keep each row of the table on a single line.
constexpr auto Q = tInterfaceGroup::qozr9;
constexpr auto S = tInterfaceGroup::switchGroup;
constexpr auto A = tInterfaceGroup::arm;
constexpr auto W = tInterfaceGroup::deviceWindow;
constexpr auto M = tInterfaceGroup::storageMap;
// Values expected in minimumSetupLevel. The two reset requests use kAny, readTemperature alone
// uses kQuill, and all requests of device type 0x8081 use kHelper.
constexpr std::uint32_t kComplete = 13, kQuill = 4, kHelper = 2, kAny = 0;

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid and no test depends on the order in which globals are initialised.
const std::vector<ExpectedRequest>& expected() {
  static const std::vector<ExpectedRequest> table = {
      {0x80022000, "configureResistanceMeasurement", Q, 8, {0}, 4, 4, -1, 0, kComplete},
      {0x80022004, "measureResistance", Q, 4, {}, 0, 8, 0, 4, kComplete},
      {0x80022008, "readTemperature", Q, 4, {}, 0, 8, 0, 4, kQuill},
      {0x80812000, "writeRegister", A, 32, {0, 8, 16, 20, 24}, 28, 4, -1, 0, kHelper},
      {0x80812004, "readRegister", A, 24, {0, 8, 16}, 20, 8, 0, 4, kHelper},
      {0x80812008, "flushRegister", A, 32, {0, 8, 16, 20}, 24, 4, -1, 0, kHelper},
      {0x8081200C, "refreshRegister", A, 24, {0, 8, 16}, 20, 4, -1, 0, kHelper},
      {0x80812010, "getRegisterMapCount", A, 4, {}, 0, 16, 0, 8, kHelper},
      {0x80812014, "getRegisterMapNames", A, 16, {0}, 8, 4, -1, 0, kHelper},
      {0x80812020, "flushRegisterMap", A, 24, {0, 8, 16}, 20, 4, -1, 0, kHelper},
      {0x80812024, "setRegisterShadow", A, 32, {0, 8, 16, 20}, 24, 4, -1, 0, kHelper},
      {0x80812028, "getRegisterShadow", A, 24, {0, 8, 16}, 20, 8, 0, 4, kHelper},
      {0x8081202C, "writeRegister64", A, 48, {0, 8, 16, 24, 32, 40}, 44, 4, -1, 0, kHelper},
      {0x80812030, "readRegister64", A, 40, {0, 8, 16, 24}, 32, 16, 0, 8, kHelper},
      {0x80812034, "setRegisterShadow64", A, 48, {0, 8, 16, 24, 32}, 40, 4, -1, 0, kHelper},
      {0x80812038, "getRegisterShadow64", A, 40, {0, 8, 16, 24}, 32, 16, 0, 8, kHelper},
      {0x8081203C, "flushRegister64", A, 40, {0, 8, 16, 24, 32}, 36, 4, -1, 0, kHelper},
      {0x80812040, "refreshRegister64", A, 40, {0, 8, 16, 24}, 32, 4, -1, 0, kHelper},
      {0x80812044, "getRegisterFieldInfo", A, 48, {0, 8, 16, 20, 24, 32}, 40, 8, 0, 4, kHelper},
      {0x80812048, "getRegisterMapNameListSize", A, 4, {}, 0, 16, 0, 8, kHelper},
      {0x8081204C, "getRegisterMapNameList", A, 16, {0}, 8, 4, -1, 0, kHelper},
      {0x80812100, "flushDeviceWindow", W, 40, {0, 8, 16, 24, 32}, 36, 4, -1, 0, kHelper},
      {0x80812104, "getDeviceWindowCount", W, 4, {}, 0, 16, 0, 8, kHelper},
      {0x80812108, "getDeviceWindowNames", W, 16, {0}, 8, 4, -1, 0, kHelper},
      {0x8081210C, "getDeviceWindowSize", W, 24, {0, 8}, 16, 16, 0, 8, kHelper},
      {0x80812110, "writeDeviceWindowBlock", W, 48, {0, 8, 16, 24, 32, 40}, 44, 4, -1, 0, kHelper},
      {0x80812114, "readDeviceWindowBlock", W, 48, {0, 8, 16, 24, 32}, 40, 4, -1, 0, kHelper},
      {0x80812118, "writeDeviceWindow", W, 48, {0, 8, 16, 24, 32}, 40, 4, -1, 0, kHelper},
      {0x8081211C, "readDeviceWindow", W, 48, {0, 8, 16, 24, 32}, 40, 4, -1, 0, kHelper},
      {0x80812120, "refreshDeviceWindow", W, 40, {0, 8, 16, 24}, 32, 4, -1, 0, kHelper},
      {0x80812200, "flushStorageMap", M, 24, {0, 8, 16}, 20, 4, -1, 0, kHelper},
      {0x80812204, "getStorageMapCount", M, 4, {}, 0, 16, 0, 8, kHelper},
      {0x80812208, "getStorageMapNames", M, 16, {0}, 8, 4, -1, 0, kHelper},
      {0x8081220C, "getStorageMapFieldElementCount", M, 24, {0, 8, 16}, 20, 16, 0, 8, kHelper},
      {0x80812210, "getStorageMapFieldElementSize", M, 24, {0, 8, 16}, 20, 16, 0, 8, kHelper},
      {0x80812214, "refreshStorageMap", M, 24, {0, 8}, 16, 4, -1, 0, kHelper},
      {0x80812230, "setStorageMapField", M, 64, {0, 8, 16, 24, 32, 40, 48}, 56, 4, -1, 0, kHelper},
      {0x80812280, "getStorageMapField", M, 64, {0, 8, 16, 24, 32, 40, 48}, 56, 4, -1, 0, kHelper},
      {0x808122D4, "verifyStorageMapChecksum", M, 24, {0, 8}, 16, 8, 0, 4, kHelper},
      {0x80012008, "reset", S, 4, {}, 0, 4, -1, 0, kAny},
      {0x8001200C, "resetWithBitstream", S, 24, {0, 8, 12}, 16, 4, -1, 0, kAny},
      {0x80012010, "selfTest", S, 4, {}, 0, 4, -1, 0, kComplete},
      {0x80012014, "acquireSwitchStateBuffer", S, 4, {}, 0, 4, -1, 0, kComplete},
      {0x80012018, "getSwitchStateBufferSize", S, 4, {}, 0, 8, 0, 4, kComplete},
      {0x8001201C, "allocateSwitchStateBuffer", S, 8, {0}, 4, 4, -1, 0, kComplete},
      {0x80012020, "releaseSwitchStateBuffer", S, 24, {0, 8, 12}, 16, 4, -1, 0, kComplete},
      {0x80012024, "waitForCommandCompletion", S, 8, {0}, 4, 8, 0, 4, kComplete},
      {0x80012028, "getSettlingTime", S, 4, {}, 0, 8, 0, 4, kComplete},
      {0x8001202C, "setSettlingTime", S, 8, {0}, 4, 4, -1, 0, kComplete},
      {0x80012030, "getSecondaryTime", S, 4, {}, 0, 8, 0, 4, kComplete},
      {0x80012034, "setSecondaryTime", S, 8, {0}, 4, 4, -1, 0, kComplete},
      {0x80012038, "getRelayCount", S, 8, {0}, 4, 8, 0, 4, kComplete},
      {0x8001203C, "setRelayCount", S, 12, {0, 4}, 8, 4, -1, 0, kComplete},
      {0x80012040, "isBusy", S, 4, {}, 0, 8, 0, 4, kComplete},
  };
  return table;
}

// Compares both tables in full. The hand-written rows, the generated count and the set of distinct
// codes must all be 54, so a request added to one side alone, or a code typed twice, fails the
// test.
TEST(RequestLayout, EveryRequestHasItsCodeSizesFieldOffsetsAndLevel) {
  ASSERT_EQ(expected().size(), 54u);
  ASSERT_EQ(qozr9_driver_codegen::kRequestCount, 54u);
  std::set<std::uint32_t> seen;
  for (const ExpectedRequest& e : expected()) {
    // The checks below run once per row, so the trace is what tells which request a failure
    // belongs to.
    SCOPED_TRACE(e.name);
    const auto* info = qozr9_driver_codegen::findRequest(e.code);
    // A fatal check, because info is dereferenced right after it.
    ASSERT_NE(info, nullptr);
    seen.insert(e.code);
    EXPECT_STREQ(info->name, e.name);
    EXPECT_EQ(info->group, e.group);
    EXPECT_EQ(info->inputSize, e.inputSize);
    EXPECT_EQ(info->outputSize, e.outputSize);
    EXPECT_EQ(info->minimumSetupLevel, e.level);

    std::vector<std::uint32_t> arguments;
    // Starts at a value no record offset has. Starting at 0 would let a missing status field pass
    // for the many requests whose status really is at 0.
    std::uint32_t inputStatus = ~0u;
    for (std::uint32_t i = 0; i < info->inputFieldCount; ++i) {
      const auto& f = info->inputFields[i];
      // Padding is dropped and the status is set aside; whatever remains counts as an argument, in
      // the order of the generated table. A field out of order therefore fails the comparison even
      // when its offset is right.
      if (f.kind == tFieldKind::status) inputStatus = f.offset;
      else if (f.kind != tFieldKind::padding) arguments.push_back(f.offset);
    }
    EXPECT_EQ(arguments, e.argumentOffsets);
    EXPECT_EQ(inputStatus, e.inputStatusOffset);

    // Same mark as in the table, so a request without a result field compares equal to -1.
    int result = -1;
    std::uint32_t outputStatus = ~0u;
    for (std::uint32_t i = 0; i < info->outputFieldCount; ++i) {
      const auto& f = info->outputFields[i];
      // Other kinds of output field are passed over here; an unexpected one can show up through
      // outputSize.
      if (f.kind == tFieldKind::status) outputStatus = f.offset;
      else if (f.kind == tFieldKind::result) result = static_cast<int>(f.offset);
    }
    EXPECT_EQ(result, e.resultOffset);
    EXPECT_EQ(outputStatus, e.outputStatusOffset);
  }
  // A set drops duplicates, so a code repeated in the hand-written table would leave fewer than
  // 54.
  EXPECT_EQ(seen.size(), 54u);
}

// Takes the code apart as a Windows device-control code: bits 0 to 1 are the transfer method, 14
// to 15 the access and 16 to 31 the device type. For 0x80812004 these are 0, 0 and 0x8081.
TEST(RequestLayout, CodesAreBufferedAnyAccessInTheirGroupsDeviceType) {
  for (const auto& info : qozr9_driver_codegen::kRequests) {
    SCOPED_TRACE(info.name);
    EXPECT_EQ(info.code & 0xFFFFu & 3u, 0u);          // buffered transfer
    EXPECT_EQ((info.code >> 14) & 3u, 0u);            // any access
    const std::uint32_t type = info.code >> 16;
    switch (info.group) {
      case tInterfaceGroup::qozr9: EXPECT_EQ(type, 0x8002u); break;
      case tInterfaceGroup::switchGroup: EXPECT_EQ(type, 0x8001u); break;
      // The arm, deviceWindow and storageMap groups share one device type. A group added later
      // also lands here until it gets its own case.
      default: EXPECT_EQ(type, 0x8081u); break;
    }
  }
}

// The codes are chosen close to real ones. 0x80812018 and 0x8081201C lie in the gap between
// getRegisterMapNames and flushRegisterMap, 0x8002200C is the step after readTemperature, and
// 0x80022001 is configureResistanceMeasurement with its lowest bit set, so a lookup that ignored
// the method bits would fail. 0x22FC00 has a device type that no group uses.
TEST(RequestLayout, UnassignedCodesAreUnknown) {
  for (std::uint32_t code : {0x80812018u, 0x8081201Cu, 0x80812218u, 0x8081222Cu, 0x80012004u, 0x80012044u,
                             0x80022001u, 0x8002200Cu, 0x22FC00u}) {
    EXPECT_EQ(qozr9_driver_codegen::findRequest(code), nullptr) << std::hex << code;
  }
}

// The same field of the set and get requests must carry opposite directions: a set sends its data
// to the driver, and a get has the data written back by it.
TEST(RequestLayout, BulkDataCarriesItsDirectionAndLengthRule) {
  const auto* info = qozr9_driver_codegen::findRequest(0x80812230);  // setStorageMapField
  ASSERT_NE(info, nullptr);
  bool found = false;
  for (std::uint32_t i = 0; i < info->inputFieldCount; ++i) {
    const auto& f = info->inputFields[i];
    if (f.kind != tFieldKind::buffer) continue;
    // Without this flag a record with no buffer field would skip all the checks in the loop and
    // pass.
    found = true;
    EXPECT_EQ(f.offset, 40u);
    EXPECT_EQ(f.direction, qozr9_driver_codegen::tBulkDirection::toDriver);
    // The rule is compared as text, so a change of spacing or of a field name in the generated
    // string fails too.
    EXPECT_STREQ(f.lengthRule, "elementCount * elementSize");
  }
  EXPECT_TRUE(found);
  const auto* get = qozr9_driver_codegen::findRequest(0x80812280);
  ASSERT_NE(get, nullptr);
  // Picked by position and not by kind, so the request needs at least seven input fields, and
  // inserting or reordering fields before this one changes what is checked.
  EXPECT_EQ(get->inputFields[6].direction, qozr9_driver_codegen::tBulkDirection::fromDriver);
}

}  // namespace
