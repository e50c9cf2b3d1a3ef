// The user-side proxy over a recording transport: exact bytes, nothing sent on an incoming error,
// and how the driver's in-band status and transport failures reach the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recording_transport.h"

namespace {

using zr9test::le32;
using zr9test::RecordingTransport;
using zr9test::statusWithCode;

// Joins byte groups in the order given, so an expected record can be written field by field.
std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ProxyRequests, SetRelayCountSendsTheExactRecord) {
  RecordingTransport proxy;
  proxy.replyWith(0, 0, 0, 0);
  auto status = statusWithCode(0);
  proxy.setRelayCount(5, 1000, status);
  ASSERT_EQ(proxy.sent.size(), 1u);
  EXPECT_EQ(proxy.sent[0].code, 0x8001203Cu);
  // The fields are little-endian: id 5, then 0xE8 and 3 for 1000, then the caller's status 0.
  EXPECT_EQ(proxy.sent[0].input, (std::vector<std::uint8_t>{5, 0, 0, 0, 0xE8, 3, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(proxy.sent[0].outputLength, 4u);
  EXPECT_EQ(status.code, 0);
}

TEST(ProxyRequests, IncomingErrorSendsNothingAndReturnsZero) {
  RecordingTransport proxy;
  // The prepared 77 would show up as a result if any of the calls below used a reply.
  proxy.replyWith(77, 4, 0, 4);
  auto status = statusWithCode(-52000);
  EXPECT_EQ(proxy.getRelayCount(3, status), 0u);
  EXPECT_FALSE(proxy.isBusy(status));
  EXPECT_FALSE(proxy.verifyStorageMapChecksum("m", 1, status));
  EXPECT_EQ(proxy.getDeviceWindowSize("w", 1, status), 0u);
  proxy.reset(status);
  EXPECT_TRUE(proxy.sent.empty());
  // Code and component both stay the caller's, so the skipped calls add nothing of their own.
  EXPECT_EQ(status.code, -52000);
  EXPECT_STREQ(status.component, "caller");
}

TEST(ProxyRequests, CallerWarningTravelsAndComesBack) {
  RecordingTransport proxy;
  proxy.replyWith(1, 1, 240000, 4);  // the driver echoes the warning
  // A positive code is a warning and does not stop the request, unlike the -52000 above.
  auto status = statusWithCode(240000);
  EXPECT_TRUE(proxy.isBusy(status));
  ASSERT_EQ(proxy.sent.size(), 1u);
  // The request has no arguments, so its whole input is the caller's status.
  EXPECT_EQ(proxy.sent[0].input, le32(240000));
  EXPECT_EQ(proxy.sent[0].outputLength, 8u);
  EXPECT_EQ(status.code, 240000);

  proxy.replyWith(0, 0, -52005, 0);  // the driver reports an error over the warning
  proxy.setSettlingTime(10, status);
  EXPECT_EQ(status.code, -52005);
  EXPECT_STREQ(status.component, "qozr9");
  // The location is where the user side merged the code, because the driver's record brings no
  // file or line.
  EXPECT_NE(std::string(status.file).find("request_transport"), std::string::npos);
}

TEST(ProxyRequests, ReleaseWithoutWordsSendsTheFullRecord) {
  RecordingTransport proxy;
  proxy.replyWith(0, 0, 0, 0);
  auto status = statusWithCode(0);
  proxy.releaseSwitchStateBuffer(nullptr, 0, false, status);
  ASSERT_EQ(proxy.sent.size(), 1u);
  EXPECT_EQ(proxy.sent[0].code, 0x80012020u);
  // A null pointer with count 0 is no reason to shorten the record, since the driver accepts only
  // the exact size.
  EXPECT_EQ(proxy.sent[0].input.size(), 24u);
  std::vector<std::uint8_t> zeros(16, 0);
  // The first 16 bytes hold the address, the count, the flag and the padding after it, all zero
  // here.
  EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), proxy.sent[0].input.begin()));

  const std::uint32_t words[2] = {0x040000FF, 0x08000000};
  proxy.releaseSwitchStateBuffer(words, 2, true, status);
  const auto& in = proxy.sent[1].input;
  std::uint64_t address = 0;
  std::memcpy(&address, in.data(), 8);
  EXPECT_EQ(address, reinterpret_cast<std::uintptr_t>(words));
  // The count 2 sits at offset 8 and the flag at offset 12, right behind the 8-byte address.
  EXPECT_EQ(std::vector<std::uint8_t>(in.begin() + 8, in.begin() + 13), concat({le32(2), {1}}));
}

TEST(ProxyRequests, NamesTravelAsAddressAndLength) {
  RecordingTransport proxy;
  proxy.replyWith(0x20000, 8, 0, 8);
  auto status = statusWithCode(0);
  const char name[] = "quillFlashWindow";
  // The length 16 counts the characters without the terminating zero; the array itself has 17
  // bytes.
  EXPECT_EQ(proxy.getDeviceWindowSize(name, 16, status), 0x20000u);
  ASSERT_EQ(proxy.sent.size(), 1u);
  const auto& in = proxy.sent[0].input;
  ASSERT_EQ(in.size(), 24u);
  std::uint64_t address = 0, length = 0;
  std::memcpy(&address, in.data(), 8);
  std::memcpy(&length, in.data() + 8, 8);
  // The record holds the caller's own pointer and not a copy of the text, so the name must stay
  // valid during the call.
  EXPECT_EQ(address, reinterpret_cast<std::uintptr_t>(name));
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(proxy.sent[0].outputLength, 16u);
}

TEST(ProxyRequests, TransportFailureIsMergedAndReturnsZero) {
  RecordingTransport proxy;
  proxy.transportCode = -52006;
  auto status = statusWithCode(0);
  EXPECT_EQ(proxy.measureResistance(status), 0u);
  EXPECT_EQ(status.code, -52006);
  // The transport's own file and line survive the merge, so the failure still points to where it
  // arose.
  EXPECT_STREQ(status.file, "transport.cpp");
  EXPECT_EQ(status.line, 11u);
  // The failed request was sent once and not repeated.
  EXPECT_EQ(proxy.sent.size(), 1u);
}

TEST(ProxyRequests, FieldInfoCountChangesOnlyWhenTheRequestCompleted) {
  RecordingTransport proxy;
  std::uint8_t flags[64] = {};
  std::uint64_t masks[64] = {};
  std::uint32_t count = 64;

  proxy.transportCode = -52005;
  auto failed = statusWithCode(0);
  EXPECT_EQ(proxy.getRegisterFieldInfo("r", 1, 0x10, count, flags, masks, failed), 0u);
  // The capacity is left alone on failure, so the caller can reuse the same count, as the second
  // half does.
  EXPECT_EQ(count, 64u);
  std::uint32_t sentCapacity = 0;
  // The capacity travels at offset 20, behind the name's address, its length and the register
  // offset.
  std::memcpy(&sentCapacity, proxy.sent[0].input.data() + 20, 4);
  EXPECT_EQ(sentCapacity, 64u);

  proxy.transportCode = 0;
  proxy.replyWith(3, 4, 0, 4);
  auto status = statusWithCode(0);
  EXPECT_EQ(proxy.getRegisterFieldInfo("r", 1, 0x10, count, flags, masks, status), 3u);
  // Once the request completes, the count is overwritten with the driver's 3, the same number that
  // is returned.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(status.code, 0);
}

TEST(ProxyRequests, IncompleteCompletionIsATransportError) {
  RecordingTransport proxy;
  proxy.replyWith(9, 4, 0, 4);
  // Four bytes of an eight-byte record arrive. The 9 is among them but is not returned, because a
  // partial record is not read.
  proxy.reportedBytes = 4;  // only the result arrived, not the status
  auto status = statusWithCode(0);
  EXPECT_EQ(proxy.getSettlingTime(status), 0u);
  EXPECT_EQ(status.code, -52003);
  EXPECT_STREQ(status.component, "qozr9");
}

TEST(ProxyRequests, OutputIsPresetSoUntouchedBytesNeverBecomeAStatus) {
  RecordingTransport proxy;  // writes nothing but claims a full completion
  // With an empty reply the proxy sees whatever it put into the output beforehand, which must read
  // as result 0 and no error.
  proxy.reply.clear();
  auto status = statusWithCode(0);
  EXPECT_EQ(proxy.readRegister64("r", 1, 0, 5, status), 0u);
  EXPECT_EQ(status.code, 0);
  // Starts from a warning, which must also survive a reply that writes nothing.
  auto warned = statusWithCode(7);
  proxy.selfTest(warned);
  EXPECT_EQ(warned.code, 7);
}

}  // namespace
