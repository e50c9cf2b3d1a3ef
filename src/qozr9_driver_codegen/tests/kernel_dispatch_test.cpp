// The driver's side of the request layer: the module's device interface with its exact size checks,
// routing, seeded status and output records; and a round trip from the user-side proxy through it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qozr9_driver_codegen/interface_qozr9.h"
#include "recording_transport.h"

namespace {

using zr9test::statusWithCode;
using FakeRequest = nQOAPAL000::tRequest;

// The owning device: its default handler answers the codes no request has.
class TestDevice final : public nQOAPAL000::tDeviceCore {
 public:
  TestDevice() : tDeviceCore(status_) {}
  std::uint64_t deviceControl(nQOAPAL000::tRequest& request, std::uint32_t code, void* input, std::uint64_t inputLength,
                              void* output, std::uint64_t outputLength, nQOAPALS100::tStatus& status) override {
    // Noted before the base class answers, so tests can tell that a code fell through to the
    // default handler.
    defaultCode = code;
    return tDeviceCore::deviceControl(request, code, input, inputLength, output, outputLength, status);
  }
  void acquireResources(nQOAPAL000::tRequest&, nQOAPALS100::tStatus&) override {}
  void releaseResources() override {}
  std::uint32_t defaultCode = 0;

 private:
  nQOAPALS100::tStatus status_;
};

constexpr GUID kClass = {0x5A7E3C91, 0x2B4D, 0x4F60, {0x9A, 0x1C, 0x7D, 0x2E, 0x8B, 0x3F, 0x4A, 0x51}};

// A driver that serves a few operations and records what reached it.
class TestDriver : public qozr9_driver_codegen::tUnsupportedRequestHandler<FakeRequest> {
 public:
  // Counts entries into the overridden operations, including those that return early on an
  // incoming error.
  int calls = 0;
  std::int32_t seenStatus = 0;
  std::uint32_t relayId = 0, relayCount = 0;
  // The 99s differ from the values the reset test expects, so a reset that never ran cannot pass
  // for one with zero arguments.
  std::uint64_t resetImage = 99;
  std::uint32_t resetSize = 99;
  std::uint8_t resetKeepLock = 99;
  bool busy = true;

  void setRelayCount(FakeRequest&, std::uint32_t id, std::uint32_t count, nQOAPALS100::tStatus& status) override {
    ++calls;
    // Stored before the early return, so that an incoming error is visible even though the
    // operation does nothing else.
    seenStatus = status.code;
    if (status.code < 0) return;
    relayId = id;
    relayCount = count;
  }
  std::uint8_t isBusy(FakeRequest&, nQOAPALS100::tStatus& status) override {
    ++calls;
    seenStatus = status.code;
    return busy ? 7 : 0;  // any non-zero value travels as 1
  }
  std::uint64_t getDeviceWindowSize(FakeRequest&, std::uint64_t, std::uint64_t, nQOAPALS100::tStatus&) override {
    ++calls;
    // Needs more than 32 bits: a result cut to its low half would come back as 2.
    return 0x1'0000'0002ull;
  }
  void reset(FakeRequest&, std::uint64_t image, std::uint32_t size, std::uint8_t keepLock,
             nQOAPALS100::tStatus& status) override {
    ++calls;
    if (status.code < 0) return;
    resetImage = image;
    resetSize = size;
    resetKeepLock = keepLock;
  }
  void getRegisterFieldInfo(FakeRequest&, std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t& fieldCount,
                            std::uint64_t, std::uint64_t, nQOAPALS100::tStatus&) override {
    ++calls;
    // Treats the incoming count as a capacity and caps it at five: 64 becomes 5, while 3 stays 3.
    fieldCount = fieldCount > 5 ? 5 : fieldCount;
  }
};

// The device interface of a test device over the test driver's operations.
struct Interface {
  TestDriver driver;
  TestDevice device;
  // Declared last because it is built from the device and the driver above it.
  qozr9_driver_codegen::tInterface_qozr9 dispatcher{&device, driver, kClass};
  std::uint64_t dispatch(std::uint32_t code, void* input, std::uint64_t inputLength, void* output,
                         std::uint64_t outputLength, nQOAPALS100::tStatus& completion) {
    FakeRequest request;
    return dispatcher.dispatch(request, code, input, inputLength, output, outputLength, completion);
  }
};

// The user-side proxy wired straight into the kernel dispatch, as the device host would carry it.
class LoopbackProxy : public qozr9::tInterfaceProxyRequests_qozr9 {
 public:
  // Holds only a reference, so the target must outlive the proxy.
  explicit LoopbackProxy(Interface& target) : target_(target) {}
  void close() override {}
  std::uint64_t ioctl(std::uint32_t code, const void* input, std::uint32_t inputLength, void* output,
                      std::uint32_t outputLength, nQOAPALS100::tStatus& status) override {
    // One system buffer serves as input and output, as in the driver.
    std::vector<std::uint8_t> buffer(inputLength > outputLength ? inputLength : outputLength);
    // The buffer has the larger of the two lengths, so both the input copied here and the output
    // written over it fit.
    std::memcpy(buffer.data(), input, inputLength);
    nQOAPALS100::tStatus completion;
    const auto written = target_.dispatch(code, buffer.data(), inputLength, buffer.data(), outputLength, completion);
    // Any non-zero completion code, a warning included, ends the call with 0 bytes and leaves the
    // caller's output untouched. The in-band status is a separate matter and travels inside the
    // record.
    if (completion.code != 0) {
      status.merge(completion);
      return 0;
    }
    // Copies just the bytes the dispatch reported, which sendRequest then compares with the record
    // size.
    std::memcpy(output, buffer.data(), written);
    return written;
  }
  std::uint64_t read(void*, std::uint32_t, nQOAPALS100::tStatus&) override { return 0; }
  std::uint64_t write(const void*, std::uint32_t, nQOAPALS100::tStatus&) override { return 0; }
  std::uint64_t mapMemory(std::uint16_t, std::uint32_t, std::uint8_t, nQOAPAL000::tMemoryMapping&,
                          nQOAPALS100::tStatus&) override {
    return 0;
  }
  void unmapMemory(nQOAPAL000::tMemoryMapping&) override {}

 private:
  Interface& target_;
};

TEST(KernelDispatch, RoundTripCarriesArgumentsResultsAndStatus) {
  Interface target;
  TestDriver& driver = target.driver;
  LoopbackProxy proxy(target);
  auto status = statusWithCode(0);
  proxy.setRelayCount(5, 1000, status);
  EXPECT_EQ(driver.relayId, 5u);
  EXPECT_EQ(driver.relayCount, 1000u);
  // The driver answers 7, which must arrive as plain true.
  EXPECT_TRUE(proxy.isBusy(status));
  EXPECT_EQ(proxy.getDeviceWindowSize("w", 1, status), 0x1'0000'0002ull);
  EXPECT_EQ(status.code, 0);

  // The count goes in as the capacity 64 and comes back as 5, equal to the returned value.
  std::uint32_t count = 64;
  EXPECT_EQ(proxy.getRegisterFieldInfo("r", 1, 0, count, nullptr, nullptr, status), 5u);
  EXPECT_EQ(count, 5u);

  proxy.selfTest(status);  // not served by this driver
  // The refusal travels in-band in a completed request. Since the record carries only the code,
  // the component is the one the user side fills in, not the driver's.
  EXPECT_EQ(status.code, -52002);
  EXPECT_STREQ(status.component, "qozr9");
}

TEST(KernelDispatch, WrongSizesFailTheCallAndTouchNothing) {
  Interface target;
  // A valid record apart from its length: id 5, count 0x03E8, which is 1000, and status 0. Only
  // the sizes can therefore cause the refusals.
  std::uint8_t input[16] = {5, 0, 0, 0, 0xE8, 3, 0, 0, 0, 0, 0, 0};
  struct Case {
    std::uint64_t inputLength, outputLength;
  };
  // The right lengths are 12 and 4. Each case breaks one of them, on either side of the exact
  // size, and an output that is too large is refused like one that is too small.
  for (Case c : {Case{11, 4}, Case{13, 4}, Case{12, 0}, Case{12, 8}, Case{12, 3}}) {
    std::uint8_t output[16];
    // The fill pattern reveals a write to the output by a refused call.
    std::memset(output, 0xAB, sizeof output);
    nQOAPALS100::tStatus completion;
    EXPECT_EQ(target.dispatch(0x8001203Cu, input, c.inputLength, output, c.outputLength, completion), 0u);
    EXPECT_EQ(completion.code, -52005);
    EXPECT_STREQ(completion.component, "qozr9_dri");  // nine characters survive
    EXPECT_EQ(output[0], 0xAB);
  }
  EXPECT_EQ(target.driver.calls, 0);
}

TEST(KernelDispatch, CodesWithoutARequestReachTheDefaultHandler) {
  for (std::uint32_t code : {0x80812018u, 0x8081201Cu, 0x80812218u, 0x8081222Cu, 0x80812124u, 0x80012004u,
                             0x80012044u, 0x8002200Cu, 0x80812001u, 0x80032000u}) {
    // A fresh interface for each code keeps a defaultCode left by the previous one from satisfying
    // the check.
    Interface target;
    std::uint8_t buffer[64] = {};
    nQOAPALS100::tStatus completion;
    EXPECT_EQ(target.dispatch(code, buffer, 4, buffer, 4, completion), 0u);
    EXPECT_EQ(target.device.defaultCode, code);
    // An unknown code puts -52002 into the completion itself, while a known request the driver
    // does not serve reports it in the output record.
    EXPECT_EQ(completion.code, -52002);
    EXPECT_EQ(target.driver.calls, 0);
  }
}

TEST(KernelDispatch, IncomingStatusSeedsTheOperationAndIsEchoed) {
  Interface target;
  TestDriver& driver = target.driver;
  // One error and one warning: both must reach the driver and come back, but the error must keep
  // the operation from storing its arguments.
  for (std::int32_t caller : {-1, 1}) {
    std::uint8_t buffer[12] = {5, 0, 0, 0, 1, 0, 0, 0};
    // The status follows the two 32-bit arguments, at offset 8.
    std::memcpy(buffer + 8, &caller, 4);
    nQOAPALS100::tStatus completion;
    ASSERT_EQ(target.dispatch(0x8001203Cu, buffer, 12, buffer, 4, completion), 4u);
    // The caller's code belongs to the output record, so even -1 leaves the completion at 0.
    EXPECT_EQ(completion.code, 0);
    EXPECT_EQ(driver.seenStatus, caller);
    std::int32_t out = 0;
    std::memcpy(&out, buffer, 4);
    EXPECT_EQ(out, caller);
  }
  EXPECT_EQ(driver.relayCount, 1u);  // only the warning ran the operation
}

TEST(KernelDispatch, ByteResultsAndWideResultsHaveZeroPadding) {
  Interface target;
  std::uint8_t buffer[16];
  // Stale 0xCC bytes stand in the shared buffer, and only the first four, the input status, are
  // cleared. Padding that the handler did not zero would still read 0xCC.
  std::memset(buffer, 0xCC, sizeof buffer);
  std::memset(buffer, 0, 4);
  nQOAPALS100::tStatus completion;
  ASSERT_EQ(target.dispatch(0x80012040u, buffer, 4, buffer, 8, completion), 8u);
  // Byte 0 is the result, 7 turned into 1; bytes 1 to 3 are padding and bytes 4 to 7 the status.
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 8), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));

  std::uint8_t window[24] = {};
  std::memset(window, 0, sizeof window);
  std::uint8_t out[16];
  std::memset(out, 0xCC, sizeof out);
  ASSERT_EQ(target.dispatch(0x8081210Cu, window, 24, out, 16, completion), 16u);
  // After the 64-bit result come the four status bytes and four bytes of padding, all expected to
  // be zero.
  EXPECT_EQ(std::vector<std::uint8_t>(out + 8, out + 16), std::vector<std::uint8_t>(8, 0));
}

TEST(KernelDispatch, ResetIsResetWithTheBuiltInImageKeepingTheLock) {
  Interface target;
  TestDriver& driver = target.driver;
  std::uint8_t buffer[4] = {};
  nQOAPALS100::tStatus completion;
  // This request carries only a status, so the image 0, size 0 and keepLock 1 seen by the driver
  // must be supplied by the dispatch layer.
  ASSERT_EQ(target.dispatch(0x80012008u, buffer, 4, buffer, 4, completion), 4u);
  EXPECT_EQ(driver.resetImage, 0u);
  EXPECT_EQ(driver.resetSize, 0u);
  EXPECT_EQ(driver.resetKeepLock, 1u);

  std::uint8_t withImage[24] = {};
  const std::uint64_t image = 0x1234;
  // The image address takes bytes 0 to 7, the size starts at 8 and the keep-lock byte is at 12.
  // The zero lock flag tells this request from the one above.
  std::memcpy(withImage, &image, 8);
  withImage[8] = 0x10;
  withImage[12] = 0;
  ASSERT_EQ(target.dispatch(0x8001200Cu, withImage, 24, withImage, 4, completion), 4u);
  EXPECT_EQ(driver.resetImage, 0x1234u);
  EXPECT_EQ(driver.resetSize, 0x10u);
  EXPECT_EQ(driver.resetKeepLock, 0u);
}

// Every code of the table reaches its own handler: each request of the right sizes with the caller's
// code -1 comes back with -1 and its full output size, and none reaches the default handler.
TEST(KernelDispatch, EveryRequestRoutesToItsHandler) {
  Interface target;
  for (const auto& info : qozr9_driver_codegen::kRequests) {
    // Input and output share this buffer, so it takes the larger of the two sizes.
    std::vector<std::uint8_t> buffer(info.inputSize > info.outputSize ? info.inputSize : info.outputSize, 0);
    // With an error already present, an operation this driver does not serve must still return -1
    // and not its own -52002, so one expected value fits the whole table.
    const std::int32_t caller = -1;
    // The status offset is looked up in the table because it differs with the arguments that
    // precede it.
    for (std::uint32_t f = 0; f < info.inputFieldCount; ++f) {
      if (info.inputFields[f].kind == qozr9_driver_codegen::tFieldKind::status) {
        std::memcpy(buffer.data() + info.inputFields[f].offset, &caller, 4);
      }
    }
    nQOAPALS100::tStatus completion;
    EXPECT_EQ(target.dispatch(info.code, buffer.data(), info.inputSize, buffer.data(), info.outputSize, completion),
              info.outputSize)
        << info.name;
    EXPECT_EQ(completion.code, 0) << info.name;
    std::int32_t echoed = 0;
    // The status is the last four bytes, except in a 16-byte record, where padding follows it:
    // offset 8 of 16, but 4 of 8 and 0 of 4.
    std::memcpy(&echoed, buffer.data() + info.outputSize - (info.outputSize == 16 ? 8 : 4), 4);
    EXPECT_EQ(echoed, -1) << info.name;
  }
  EXPECT_EQ(target.device.defaultCode, 0u);
  // These levels are constants, so a changed value stops the build instead of failing at run time.
  static_assert(qozr9_driver_codegen::operation_level::readTemperature == 4);
  static_assert(qozr9_driver_codegen::operation_level::readRegister == 2);
  static_assert(qozr9_driver_codegen::operation_level::reset == 0);
  static_assert(qozr9_driver_codegen::operation_level::isBusy == 13);
}

}  // namespace
