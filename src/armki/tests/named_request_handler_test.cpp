// Every request code of the register-map and device-window groups, through the generated
// decoding, reaches its dispatcher operation with its arguments, in the u32 and u64 forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "armki/named_request_handler.h"
#include "local_requestor.h"
#include "spies.h"

namespace armkitest {
namespace {

using namespace qozr9_driver_codegen;
using Status = nQOAPALS100::tStatus;

// A minimal request type for instantiating the handler templates. The guard supplies its own
// requestor, so nothing has to be stored here for it.
struct TestRequest {
  int id = 0;
};

// Counts how often a request is opened and closed. A refused begin is not counted but every end
// is, so equal counters show that end follows successful begins only.
class CountingGuard final : public armki::NamedRequestGuard<TestRequest> {
 public:
  LocalRequestor local;
  int begun = 0, ended = 0;
  bool refuse = false;
  bool begin(TestRequest&, Status& status) noexcept override {
    if (refuse) {
      status.setCodeIfMoreSevere(-52022, "qozr9_driver", "guard", 1);
      return false;
    }
    ++begun;
    return true;
  }
  void end(TestRequest&) noexcept override { ++ended; }
  // Every request is served by the same requestor, whose addresses are pointers in the test
  // itself.
  armki::Requestor& requestor(TestRequest&) noexcept override { return local; }
};

// Wires real dispatchers to spy objects, so a request code passes through decoding, guard and name
// lookup before a spy records it. The handler is built from the dispatchers and the guard, and is
// therefore declared after them.
class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    Status s;
    maps.addRegisterMap("Spy", map, s);
    windows.registerObject("flash", &window, s);
    ASSERT_EQ(s.code, 0);
  }
  template <class Out, class In>
  Out call(std::uint32_t code, In in) {
    Out out;
    // Filled with a pattern, so an output field that the handler forgets does not look like a zero
    // result.
    std::memset(&out, 0xCC, sizeof out);
    Status completion;
    TestRequest request;
    // Returns the number of output bytes produced, which must be the full size of the output
    // structure for each code.
    const std::uint64_t n = dispatchRequest<TestRequest>(handler, request, code, &in, sizeof in, &out, sizeof out,
                                                         completion);
    EXPECT_EQ(n, sizeof out) << std::hex << code;
    // The completion status stays 0 even when the operation fails. Its error travels in the output
    // structure, as the refused guard test shows.
    EXPECT_EQ(completion.code, 0) << std::hex << code;
    return out;
  }
  template <class In>
  In named(const std::string& text) {
    // Zeroes the fields a test does not set, so force, index and the incoming status start at 0.
    // Only the text's address is stored, so the string must outlive the request.
    In in{};
    in.nameAddress = addressOf(text.data());
    in.nameLength = text.size();
    return in;
  }

  SpyMap map;
  SpyWindow window;
  armki::ARMDispatcher maps;
  armki::DeviceWindowDispatcher windows;
  CountingGuard guard;
  armki::NamedRequestHandler<TestRequest> handler{maps, windows, guard};
  // Carries the version that the spy map reports. Window names have none.
  const std::string mapName = "Spy_Ver6.1.0f0";
  const std::string windowName = "flash";
};

TEST_F(Routing, RegisterRequestsInBothForms) {
  auto w = named<tWriteRegisterInput>(mapName);
  w.registerOffset = 0x80000010;
  w.value = 0xDEADBEEF;
  w.force = 1;
  EXPECT_EQ(call<tWriteRegisterOutput>(0x80812000, w).status, 0);
  // The u32 form has no index, and the map must receive 0 for it.
  EXPECT_EQ(map.last, (Call{"write", 0x80000010, 0xDEADBEEF, 1, 0}));

  auto w64 = named<tWriteRegister64Input>(mapName);
  w64.registerOffset = 0x80000014;
  w64.index = 0xFFFFFF;
  // Needs more than 32 bits: cut to the lower half it would arrive as 2. The index is the largest
  // selector the dispatcher accepts.
  w64.value = 0x1'0000'0002ull;
  EXPECT_EQ(call<tWriteRegister64Output>(0x8081202C, w64).status, 0);
  EXPECT_EQ(map.last, (Call{"write", 0x80000014, 0x1'0000'0002ull, 0, 0xFFFFFF}));

  auto r = named<tReadRegisterInput>(mapName);
  r.registerOffset = 0x40000004;
  // The spy answers 0x1122334455667788 in both forms, and the u32 output keeps only the lower
  // half.
  EXPECT_EQ(call<tReadRegisterOutput>(0x80812004, r).value, 0x55667788u) << "the u32 form";
  EXPECT_EQ(map.last, (Call{"read", 0x40000004}));
  auto r64 = named<tReadRegister64Input>(mapName);
  r64.registerOffset = 0x40000008;
  r64.index = 3;
  EXPECT_EQ(call<tReadRegister64Output>(0x80812030, r64).value, 0x1122334455667788ull);
  EXPECT_EQ(map.last, (Call{"read", 0x40000008, 0, 0, 3}));

  auto f = named<tFlushRegisterInput>(mapName);
  f.registerOffset = 0x1C;
  f.force = 1;
  call<tFlushRegisterOutput>(0x80812008, f);
  EXPECT_EQ(map.last, (Call{"flush", 0x1C, 0, 1, 0}));
  // Force is left at zero here, while the u32 request before it sets it, so both values of the
  // flag are seen to pass through.
  auto f64 = named<tFlushRegister64Input>(mapName);
  f64.registerOffset = 0x20;
  f64.index = 9;
  call<tFlushRegister64Output>(0x8081203C, f64);
  EXPECT_EQ(map.last, (Call{"flush", 0x20, 0, 0, 9}));

  auto rf = named<tRefreshRegisterInput>(mapName);
  rf.registerOffset = 0x24;
  call<tRefreshRegisterOutput>(0x8081200C, rf);
  EXPECT_EQ(map.last, (Call{"refresh", 0x24}));
  auto rf64 = named<tRefreshRegister64Input>(mapName);
  rf64.registerOffset = 0x28;
  rf64.index = 5;
  call<tRefreshRegister64Output>(0x80812040, rf64);
  EXPECT_EQ(map.last, (Call{"refresh", 0x28, 0, 0, 5}));

  auto ss = named<tSetRegisterShadowInput>(mapName);
  ss.registerOffset = 0x2C;
  ss.value = 7;
  call<tSetRegisterShadowOutput>(0x80812024, ss);
  EXPECT_EQ(map.last, (Call{"setShadow", 0x2C, 7}));
  auto ss64 = named<tSetRegisterShadow64Input>(mapName);
  ss64.registerOffset = 0x30;
  // The lower 32 bits are zero, so a narrowed value would reach the map as 0.
  ss64.value = 1ull << 40;
  ss64.index = 2;
  call<tSetRegisterShadow64Output>(0x80812034, ss64);
  EXPECT_EQ(map.last, (Call{"setShadow", 0x30, 1ull << 40, 0, 2}));

  auto gs = named<tGetRegisterShadowInput>(mapName);
  gs.registerOffset = 0x34;
  EXPECT_EQ(call<tGetRegisterShadowOutput>(0x80812028, gs).value, 0x55667788u);
  EXPECT_EQ(map.last, (Call{"getShadow", 0x34}));
  auto gs64 = named<tGetRegisterShadow64Input>(mapName);
  gs64.registerOffset = 0x38;
  gs64.index = 1;
  EXPECT_EQ(call<tGetRegisterShadow64Output>(0x80812038, gs64).value, 0x1122334455667788ull);
  EXPECT_EQ(map.last, (Call{"getShadow", 0x38, 0, 0, 1}));

  auto fa = named<tFlushRegisterMapInput>(mapName);
  fa.force = 1;
  call<tFlushRegisterMapOutput>(0x80812020, fa);
  // This operation has no register id, so the spy stores force in the first slot.
  EXPECT_EQ(map.last, (Call{"flushAll", 1}));

  std::uint8_t classes[8] = {};
  std::uint64_t masks[8] = {};
  auto d = named<tGetRegisterFieldInfoInput>(mapName);
  d.registerOffset = 0x80000040;
  // Equals the number of fields the spy describes. A smaller capacity would be refused.
  d.fieldCount = 8;
  d.fieldFlagsAddress = addressOf(classes);
  d.fieldMasksAddress = addressOf(masks);
  const auto described = call<tGetRegisterFieldInfoOutput>(0x80812044, d);
  EXPECT_EQ(described.status, 0);
  EXPECT_EQ(described.fieldCount, 8u);
  // The spy's last field is 7, with class 7 % 4 = 3 and mask 1 << 7 = 0x80. Checking the last
  // element shows that whole arrays arrive, with classes narrowed to bytes.
  EXPECT_EQ(classes[7], 3);
  EXPECT_EQ(masks[7], 0x80u);
  EXPECT_EQ(guard.begun, guard.ended);
  // The test makes 14 requests, and each must open and close the guard exactly once.
  EXPECT_EQ(guard.begun, 14);
}

// These requests carry no object name. They describe the registries themselves, each of which
// holds one entry.
TEST_F(Routing, NameListRequests) {
  EXPECT_EQ(call<tGetRegisterMapCountOutput>(0x80812010, tGetRegisterMapCountInput{}).count, 1u);
  // Three letters and a terminator, which is also the size of the buffer used for the joined list
  // below.
  EXPECT_EQ(call<tGetRegisterMapNameListSizeOutput>(0x80812048, tGetRegisterMapNameListSizeInput{}).size, 4u);
  // One entry needs a full slot of 64 bytes, however short the name is.
  char entries[64] = {};
  tGetRegisterMapNamesInput names{};
  names.bufferAddress = addressOf(entries);
  EXPECT_EQ(call<tGetRegisterMapNamesOutput>(0x80812014, names).status, 0);
  EXPECT_STREQ(entries, "Spy");
  char list[4] = {};
  tGetRegisterMapNameListInput joined{};
  joined.bufferAddress = addressOf(list);
  EXPECT_EQ(call<tGetRegisterMapNameListOutput>(0x8081204C, joined).status, 0);
  EXPECT_STREQ(list, "Spy");
  EXPECT_EQ(call<tGetDeviceWindowCountOutput>(0x80812104, tGetDeviceWindowCountInput{}).count, 1u);
  char windowEntries[64] = {};
  tGetDeviceWindowNamesInput windowNames{};
  windowNames.bufferAddress = addressOf(windowEntries);
  call<tGetDeviceWindowNamesOutput>(0x80812108, windowNames);
  EXPECT_STREQ(windowEntries, "flash");
}

TEST_F(Routing, DeviceWindowRequests) {
  std::uint8_t data[8] = {0x42, 1, 2, 3, 4, 5, 6, 7};
  auto wb = named<tWriteDeviceWindowBlockInput>(windowName);
  wb.bufferAddress = addressOf(data);
  wb.offset = 0x10;
  wb.size = 8;
  wb.force = 1;
  call<tWriteDeviceWindowBlockOutput>(0x80812110, wb);
  // The last number is the first byte the window received, so 0x42 proves that the requestor's
  // data was copied in and not just its address and size.
  EXPECT_EQ(window.last, (Call{"writeAndFlush", 0x10, 8, 1, 0x42}));
  auto w = named<tWriteDeviceWindowInput>(windowName);
  w.bufferAddress = addressOf(data);
  w.offset = 0x20;
  w.size = 4;
  call<tWriteDeviceWindowOutput>(0x80812118, w);
  // The block request above also reaches the device through writeAndFlush, while this one is a
  // plain write without force.
  EXPECT_EQ(window.last, (Call{"write", 0x20, 4, 0, 0x42}));
  std::uint8_t back[4] = {};
  auto rb = named<tReadDeviceWindowBlockInput>(windowName);
  rb.offset = 0x30;
  rb.size = 4;
  rb.bufferAddress = addressOf(back);
  call<tReadDeviceWindowBlockOutput>(0x80812114, rb);
  // The block form of a read refreshes first, and the plain form further down does not. Mixing up
  // the two codes would show in the recorded operation.
  EXPECT_EQ(window.last, (Call{"refreshAndRead", 0x30, 4}));
  // The last of the four bytes holds the spy's fill value, so the full length was copied back.
  EXPECT_EQ(back[3], 0xA5);
  auto r = named<tReadDeviceWindowInput>(windowName);
  r.offset = 0x40;
  r.size = 2;
  r.bufferAddress = addressOf(back);
  call<tReadDeviceWindowOutput>(0x8081211C, r);
  EXPECT_EQ(window.last, (Call{"read", 0x40, 2}));
  auto f = named<tFlushDeviceWindowInput>(windowName);
  f.offset = 1;
  f.size = 2;
  f.force = 1;
  call<tFlushDeviceWindowOutput>(0x80812100, f);
  EXPECT_EQ(window.last, (Call{"flush", 1, 2, 1}));
  // The size comes from the spy's getSize, which is not recorded.
  EXPECT_EQ(call<tGetDeviceWindowSizeOutput>(0x8081210C, named<tGetDeviceWindowSizeInput>(windowName)).windowSize, 0x100u);
  auto rf = named<tRefreshDeviceWindowInput>(windowName);
  rf.offset = 3;
  rf.size = 4;
  call<tRefreshDeviceWindowOutput>(0x80812120, rf);
  EXPECT_EQ(window.last, (Call{"refresh", 3, 4}));
}

TEST_F(Routing, RefusedGuardAndIncomingErrorsReachNothing) {
  // The guard's code must come back in the output structure, and the map must see nothing.
  guard.refuse = true;
  auto w = named<tWriteRegisterInput>(mapName);
  EXPECT_EQ(call<tWriteRegisterOutput>(0x80812000, w).status, -52022);
  EXPECT_EQ(map.last, Call{});
  guard.refuse = false;
  // A request that arrives with an error keeps it: -7 comes back unchanged and the write is not
  // carried out, although the guard would now accept it.
  w.status = -7;
  EXPECT_EQ(call<tWriteRegisterOutput>(0x80812000, w).status, -7);
  EXPECT_EQ(map.last, Call{});
  EXPECT_EQ(guard.begun, guard.ended);
}

}  // namespace
}  // namespace armkitest
