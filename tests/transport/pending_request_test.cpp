// A request that pends: the module's driver never lets one, so the transport treats it as a broken
// assumption (assertion lines, the assertion hook, the warning +52011). The device host injects it.
#include <windows.h>

#include <cstring>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <qoapal/debug_print.h>
#include <standin/win32_testing.h>

#include "transport_fixture.h"

namespace transport_test {
namespace {

using nQOAPALS100::tStatus;

// Records every call of the assertion hook for the life of the object.
class AssertionRecorder {
 public:
  struct Call {
    std::string file;
    std::int32_t line;
    std::string assertion;
  };
  AssertionRecorder() { previous_ = nQOAPAL000::setAssertionHook(&AssertionRecorder::record); }
  ~AssertionRecorder() {
    nQOAPAL000::setAssertionHook(previous_);
    std::lock_guard guard(lock());
    calls().clear();
  }
  AssertionRecorder(const AssertionRecorder&) = delete;
  AssertionRecorder& operator=(const AssertionRecorder&) = delete;

  std::vector<Call> recorded() const {
    std::lock_guard guard(lock());
    return calls();
  }

 private:
  static std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Call>& calls() {
    static std::vector<Call> list;
    return list;
  }
  static void record(const nQOAPAL000::tSourceLocation& location, const char* assertion) {
    std::lock_guard guard(lock());
    calls().push_back({location.file, location.line, assertion});
  }
  nQOAPAL000::tAssertionHook previous_ = nullptr;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string lastChars(const std::string& text, std::size_t count) {
  return text.size() <= count ? std::string(count - text.size(), ' ') + text : text.substr(text.size() - count);
}

// The three assertion lines of one pending answer, all naming the place that reported it.
void expectAssertionLines(const std::string& output, const AssertionRecorder::Call& call) {
  const auto lines = linesOf(output);
  ASSERT_EQ(lines.size(), 3u) << output;
  EXPECT_EQ(lines[0], "[qozr9|" + call.file + "|" + std::to_string(call.line) + "] !!!ASSERT!!!");
  char number[8];
  std::snprintf(number, sizeof number, "%04d", call.line % 10000);
  const std::string prefix = "[     qozr9|" + lastChars(call.file, 32) + "|" + number + "] ";
  EXPECT_EQ(lines[1], prefix + "ASSERT(lastError != ERROR_IO_PENDING)");
  EXPECT_EQ(lines[2], prefix + "Windows asynchronous I/O is not supported.");
}

class PendingRequestTest : public DeviceHostFixture {
 protected:
  void injectPending(std::uint32_t count) {
    bool ok = false;
    const std::string answer = host_->control("pend " + std::to_string(count), &ok);
    ASSERT_TRUE(ok) << answer;
  }
};

TEST_F(PendingRequestTest, APendingAnswerReportsTheAssertionAndLeavesTheWarning) {
  openProxy();
  AssertionRecorder hook;
  injectPending(1);
  standin::DebugOutputCapture output;
  const unsigned char input[4] = {1, 2, 3, 4};
  unsigned char answer[4] = {7, 7, 7, 7};
  tStatus status;
  EXPECT_EQ(proxy_.ioctl(devhost_test::kEcho, input, 4, answer, 4, status), 0u);

  EXPECT_EQ(status.code, tStatus::kIoPending);  // +52011: a warning, not an error
  EXPECT_FALSE(status.isFatal());
  EXPECT_STREQ(status.component, "qozr9");
  EXPECT_EQ(std::memcmp(answer, "\7\7\7\7", 4), 0);  // nothing came back
  const auto calls = hook.recorded();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].assertion, "ASSERT(lastError != ERROR_IO_PENDING)");
  EXPECT_NE(calls[0].file.find("device_interface_proxy.cpp"), std::string::npos) << calls[0].file;
  expectAssertionLines(output.text(), calls[0]);

  // Only one answer was injected: the next request reaches the driver again, with no assertion.
  output.clear();
  tStatus next;
  EXPECT_EQ(proxy_.ioctl(devhost_test::kEcho, input, 4, answer, 4, next), 4u);
  EXPECT_EQ(next.code, 0);
  EXPECT_EQ(std::memcmp(answer, "\2\3\4\5", 4), 0);
  EXPECT_EQ(hook.recorded().size(), 1u);
  EXPECT_EQ(output.text(), "");
}

TEST_F(PendingRequestTest, AWarningAlreadyInTheRecordStillSendsAndAPendingAnswerKeepsTheEarlierError) {
  openProxy();
  AssertionRecorder hook;
  injectPending(2);
  const unsigned char input[1] = {1};
  unsigned char answer[1] = {};

  tStatus warned;  // a warning does not stop the request: it is sent, and pends again
  warned.setCodeIfMoreSevere(tStatus::kIoPending, "earlier", "earlier.cpp", 3);
  EXPECT_EQ(proxy_.ioctl(devhost_test::kEcho, input, 1, answer, 1, warned), 0u);
  EXPECT_EQ(hook.recorded().size(), 1u);
  EXPECT_EQ(warned.code, tStatus::kIoPending);

  tStatus failed;  // an error is kept over the pending warning
  failed.setCodeIfMoreSevere(-52007, "earlier", "earlier.cpp", 3);
  EXPECT_EQ(proxy_.ioctl(devhost_test::kEcho, input, 1, answer, 1, failed), 0u);
  EXPECT_EQ(failed.code, -52007);
  EXPECT_STREQ(failed.component, "earlier");
  EXPECT_EQ(hook.recorded().size(), 1u);  // nothing was sent, so the second injected answer is left

  tStatus fresh;
  proxy_.ioctl(devhost_test::kEcho, input, 1, answer, 1, fresh);
  EXPECT_EQ(fresh.code, tStatus::kIoPending);
  EXPECT_EQ(hook.recorded().size(), 2u);
}

TEST_F(PendingRequestTest, AMappingRequestThatPendsReturnsNoViewWithAnErrorAndLeavesNoThread) {
  openProxy();
  AssertionRecorder hook;
  injectPending(1);
  nQOAPAL000::tMemoryMapping mapping;
  tStatus status;
  // The mapping thread ends with only a warning and never sets the event: the caller must not wait on.
  EXPECT_EQ(proxy_.mapMemory(1, devhost_test::kStateCopyBytes, 1, mapping, status), 0u);
  EXPECT_TRUE(status.isFatal());
  EXPECT_EQ(status.code, tStatus::kSoftwareFault);
  EXPECT_EQ(mapping.mappedAddress, 0u);
  EXPECT_EQ(mapping.thread, nullptr);
  EXPECT_EQ(hook.recorded().size(), 1u);
  EXPECT_EQ(driverStats().liveMappings, 0u);

  // The record is reusable: the next mapping is a real view.
  tStatus again;
  const auto address = proxy_.mapMemory(1, devhost_test::kStateCopyBytes, 1, mapping, again);
  EXPECT_EQ(again.code, 0);
  EXPECT_NE(address, 0u);
  proxy_.unmapMemory(mapping);
  EXPECT_EQ(mapping.mappedAddress, 0u);
}

}  // namespace
}  // namespace transport_test
