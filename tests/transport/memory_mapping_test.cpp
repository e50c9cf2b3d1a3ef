// Mapped views of the driver's switch-state copy: the mapping thread, its release, refusals,
// and the scoped holder.
#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include <atut/auto_memory_map.h>
#include <qoerr/exception.h>

#include "transport_fixture.h"

namespace transport_test {
namespace {

using nQOAPALS100::tStatus;

// Checks the life of a mapped view: mapMemory fills a tMemoryMapping with an address and a thread,
// unmapMemory releases and empties it, and atut::AutoMemoryMap ties the two to a scope. The
// driver's own count of live mappings, read through stats(), shows whether a view exists on its
// side, while writeState() and readState() reach the same memory by request, so that each side can
// check the other's writes. All three need an open proxy. The last two tests use
// RecordingTransport in place of a driver, to see exactly what is sent and when.
devhost_test::Stats stats(nQOAPAL000::iInterfaceProxy& proxy) {
  devhost_test::Stats result{};
  tStatus status;
  proxy.ioctl(devhost_test::kStats, nullptr, 0, &result, sizeof result, status);
  EXPECT_EQ(status.code, 0);
  return result;
}

// Changes the driver's copy from the driver's side, at a byte offset, so that a view can be
// checked against a write this process didn't make through it.
void writeState(nQOAPAL000::iInterfaceProxy& proxy, std::uint32_t offset, std::uint32_t value) {
  const devhost_test::StateWord word{offset, value};
  tStatus status;
  proxy.ioctl(devhost_test::kWriteState, &word, sizeof word, nullptr, 0, status);
  EXPECT_EQ(status.code, 0);
}

// Only the offset of the input matters here; the word arrives in a separate 4-byte output.
std::uint32_t readState(nQOAPAL000::iInterfaceProxy& proxy, std::uint32_t offset) {
  const devhost_test::StateWord word{offset, 0};
  std::uint32_t value = 0;
  tStatus status;
  proxy.ioctl(devhost_test::kReadState, &word, sizeof word, &value, sizeof value, status);
  EXPECT_EQ(status.code, 0);
  return value;
}

using MemoryMappingTest = DeviceHostFixture;

TEST_F(MemoryMappingTest, AutoMemoryMapShowsTheDriversBufferAndItsEndCompletesThePendingRequest) {
  openProxy();
  writeState(proxy_, 64, 0xA5A5F00Du);
  {
    atut::AutoMemoryMap view(proxy_, 1, devhost_test::kStateCopyBytes, 1);
    ASSERT_NE(view.address(), 0u);
    EXPECT_EQ(view.mapping().mappedAddress, view.address());
    EXPECT_NE(view.mapping().thread, nullptr);
    auto* bytes = static_cast<unsigned char*>(view.data());
    std::uint32_t seen = 0;
    // Copied bytewise, so the check needs no assumption about the alignment of the view.
    std::memcpy(&seen, bytes + 64, sizeof seen);
    EXPECT_EQ(seen, 0xA5A5F00Du);  // the driver's write, seen through the view
    const std::uint32_t mine = 0x12345678u;
    // Covers bytes 9996 to 9999, far from the first word, so the view is shown to reach beyond its
    // first pages.
    std::memcpy(bytes + 9996, &mine, sizeof mine);
    EXPECT_EQ(readState(proxy_, 9996), mine);  // this process's write, seen by the driver
    EXPECT_EQ(stats(proxy_).liveMappings, 1u);
  }
  // The release ended the pending request before the holder's destructor returned.
  EXPECT_EQ(stats(proxy_).liveMappings, 0u);
}

TEST_F(MemoryMappingTest, TwoViewsOfOneHandleAreReleasedIndependently) {
  openProxy();
  nQOAPAL000::tMemoryMapping first;
  nQOAPAL000::tMemoryMapping second;
  tStatus status;
  const auto a = proxy_.mapMemory(1, 100, 1, first, status);
  // Shares the record with the first call, so a failure there would stop this one and the single
  // check below would report it.
  const auto b = proxy_.mapMemory(1, 8192, 1, second, status);
  ASSERT_EQ(status.code, 0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  // Both views show the same driver memory but have addresses of their own, so releasing one can't
  // take the other away.
  EXPECT_NE(a, b);
  EXPECT_EQ(stats(proxy_).liveMappings, 2u);
  proxy_.unmapMemory(first);
  EXPECT_EQ(first.mappedAddress, 0u);
  EXPECT_EQ(first.thread, nullptr);
  EXPECT_EQ(stats(proxy_).liveMappings, 1u);
  // Written after the first view is gone: seeing 77 through the second proves that it is still
  // connected to the driver's copy, not just readable.
  writeState(proxy_, 8, 77);
  std::uint32_t seen = 0;
  std::memcpy(&seen, reinterpret_cast<unsigned char*>(b) + 8, sizeof seen);
  EXPECT_EQ(seen, 77u);
  proxy_.unmapMemory(second);
  EXPECT_EQ(stats(proxy_).liveMappings, 0u);
  proxy_.unmapMemory(second);  // an empty record sends nothing
}

TEST_F(MemoryMappingTest, ARefusedMappingReturnsZeroWithTheDriversErrorInTheCallersRecord) {
  openProxy();
  struct Case {
    const char* what;
    std::uint16_t kind;
    std::uint32_t size;
    std::uint8_t flag;
    std::int32_t expected;
  };
  // Each case breaks one argument of a request that is otherwise accepted elsewhere (kind 1, 100
  // bytes, flag 1), so the code can be put down to that argument.
  for (const Case& c : {Case{"flag 2", 1, 100, 2, -52005}, Case{"kind 2", 2, 100, 1, -52003},
                        Case{"larger than the copy", 1, devhost_test::kStateCopyBytes + 1, 1, -52003}}) {
    nQOAPAL000::tMemoryMapping mapping;
    // Two records are involved: the caller's here and the one inside the mapping, which the thread
    // fills. The error has to reach both.
    tStatus status;
    EXPECT_EQ(proxy_.mapMemory(c.kind, c.size, c.flag, mapping, status), 0u) << c.what;
    EXPECT_EQ(status.code, c.expected) << c.what;
    EXPECT_EQ(mapping.status.code, c.expected) << c.what;  // the mapping thread's own record
    EXPECT_EQ(mapping.mappedAddress, 0u) << c.what;
    EXPECT_EQ(mapping.thread, nullptr) << c.what;  // it has ended and its handle is closed
    EXPECT_EQ(mapping.request.flag, c.flag) << c.what;
  }
  EXPECT_EQ(stats(proxy_).liveMappings, 0u);
}

TEST_F(MemoryMappingTest, ARecordThatHoldsAnErrorCreatesNoMappingThread) {
  openProxy();
  nQOAPAL000::tMemoryMapping mapping;
  tStatus status;
  status.code = -52000;
  EXPECT_EQ(proxy_.mapMemory(1, 100, 1, mapping, status), 0u);
  EXPECT_EQ(status.code, -52000);
  EXPECT_EQ(mapping.thread, nullptr);
  // Still null, so the call returned before it filled in the record, not merely before it started
  // the thread.
  EXPECT_EQ(mapping.transport, nullptr);
  EXPECT_EQ(stats(proxy_).liveMappings, 0u);
}

TEST_F(MemoryMappingTest, ARecordThatHoldsAViewIsNotOverwritten) {
  openProxy();
  nQOAPAL000::tMemoryMapping mapping;
  tStatus status;
  const auto address = proxy_.mapMemory(1, 100, 1, mapping, status);
  ASSERT_NE(address, 0u);
  // A fresh record, so that the refusal comes from the occupied mapping and not from an earlier
  // error.
  tStatus second;
  EXPECT_EQ(proxy_.mapMemory(1, 100, 1, mapping, second), 0u);
  EXPECT_EQ(second.code, -52005);
  EXPECT_EQ(mapping.mappedAddress, address);
  EXPECT_EQ(stats(proxy_).liveMappings, 1u);
  // The record still describes the first view, so it can be released as usual; overwriting it
  // would have lost the only address to release.
  proxy_.unmapMemory(mapping);
  EXPECT_EQ(stats(proxy_).liveMappings, 0u);
}

TEST_F(MemoryMappingTest, MappingOnAClosedProxyFailsWithoutWaitingForever) {
  nQOAPAL000::tMemoryMapping mapping;
  tStatus status;
  // The proxy was never opened, so the thread's request fails at once. The caller must notice that
  // the thread has ended without a view instead of waiting for an address.
  EXPECT_EQ(proxy_.mapMemory(1, 100, 1, mapping, status), 0u);
  EXPECT_EQ(status.code, -52003);  // the request meets an invalid handle, which has no code of its own
  EXPECT_EQ(mapping.thread, nullptr);
}

TEST_F(MemoryMappingTest, AFailedReleaseLeavesTheViewToTheHandlesEnd) {
  openProxy();
  // Kept on the heap so that the test can destroy the record right after the release.
  auto mapping = std::make_unique<nQOAPAL000::tMemoryMapping>();
  tStatus status;
  ASSERT_NE(proxy_.mapMemory(1, 4096, 1, *mapping, status), 0u);
  // A second handle, independent of the transport, because the driver has to be asked for its
  // count after proxy_ is closed.
  const HANDLE device = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // Close the transport's handle: its cleanup ends the view, and the release that follows fails.
  proxy_.close();
  proxy_.unmapMemory(*mapping);
  // The record is emptied even though the release could not be delivered, so a later unmapMemory
  // would send nothing.
  EXPECT_EQ(mapping->mappedAddress, 0u);
  EXPECT_EQ(mapping->thread, nullptr);
  mapping.reset();  // the mapping thread never touches the record, so it may go at once
  devhost_test::Stats remaining{};
  // The handle opened here counts as one session itself, so the number falls from 2 to 1 when the
  // transport's session has ended.
  EXPECT_TRUE(devhost_test::eventually([&] {
    OVERLAPPED overlapped{};
    DWORD bytes = 0;
    DeviceIoControl(device, devhost_test::kStats, nullptr, 0, &remaining, sizeof remaining, &bytes, &overlapped);
    return remaining.openSessions == 1u;
  }));
  CloseHandle(device);
}

TEST_F(MemoryMappingTest, AutoMemoryMapThrowsTheDriversErrorAndLeavesNoHolder) {
  openProxy();
  try {
    // Flag 2 is refused by the driver. The constructor throws, so no destructor runs and nothing
    // is left to release.
    atut::AutoMemoryMap view(proxy_, 1, 100, 2);
    ADD_FAILURE() << "a holder exists without a view";
  } catch (const qoerr::Exception& e) {
    EXPECT_EQ(e.status().code, -52005);
  }
  EXPECT_EQ(stats(proxy_).liveMappings, 0u);
}

// Maps in its destructor, as a scope that ends by an exception may.
struct MapWhileUnwinding {
  // Both the proxy and the result must outlive this object, as they are used only in its
  // destructor.
  nQOAPAL000::iInterfaceProxy& proxy;
  std::int32_t* caught;
  // The exception has to be caught in here: one that left a destructor during unwinding would end
  // the process through std::terminate. Kind 2 makes the driver refuse the mapping, so the
  // constructor is expected to throw.
  ~MapWhileUnwinding() {
    try {
      atut::AutoMemoryMap view(proxy, 2, 100, 1);
      *caught = 1;  // constructed: would hold no view
    } catch (const qoerr::Exception& e) {
      *caught = e.status().code;
    }
  }
};

TEST_F(MemoryMappingTest, AutoMemoryMapThrowsAlsoWhileAnotherExceptionUnwinds) {
  openProxy();
  // Tells three outcomes apart: 0 if the destructor never stored a result, 1 if a holder was
  // constructed, otherwise the code of the exception.
  std::int32_t caught = 0;
  try {
    MapWhileUnwinding mapper{proxy_, &caught};
    // Leaving the block destroys mapper before the handler is entered, so the mapping is tried
    // while this exception is in flight.
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(caught, -52003);
}

// A transport that records what it is asked to send.
class RecordingTransport final : public nQOAPAL000::iInterfaceProxy {
 public:
  void close() override {}
  // Keeps the code of every request and, for an 8-byte input, its content, which is how a release
  // passes its address. The answer is whatever the test has set.
  std::uint64_t ioctl(std::uint32_t code, const void* input, std::uint32_t length, void*, std::uint32_t,
                      tStatus& status) override {
    codes.push_back(code);
    if (length == 8) std::memcpy(&lastAddress, input, 8);
    status.code = answer;
    return 0;
  }
  std::uint64_t read(void*, std::uint32_t, tStatus&) override { return 0; }
  std::uint64_t write(const void*, std::uint32_t, tStatus&) override { return 0; }
  // Returns address and code independently of each other, so a test can produce an answer of no
  // view with no error.
  std::uint64_t mapMemory(std::uint16_t, std::uint32_t, std::uint8_t, nQOAPAL000::tMemoryMapping&,
                          tStatus& status) override {
    status.code = answer;
    return mappedAnswer;
  }
  void unmapMemory(nQOAPAL000::tMemoryMapping&) override { ++unmaps; }

  std::vector<std::uint32_t> codes;
  std::uint64_t lastAddress = 0;
  std::int32_t answer = 0;
  std::uint64_t mappedAnswer = 0;
  int unmaps = 0;
};

TEST(MemoryMappingReleaseTest, UnmapSendsTheReleaseOnlyForARecordThatHoldsAView) {
  RecordingTransport transport;
  nQOAPAL000::tDeviceInterfaceProxy proxy;
  nQOAPAL000::tMemoryMapping mapping;
  // The proxy is never opened: unmapMemory sends the release through the transport named in the
  // record, not through the proxy it is called on.
  mapping.transport = &transport;
  proxy.unmapMemory(mapping);
  EXPECT_TRUE(transport.codes.empty());

  // Set by hand to make the record look mapped; the address is only passed on, never read through.
  mapping.mappedAddress = 0x7000;
  transport.answer = -52002;  // a failed release is reported to no one
  proxy.unmapMemory(mapping);
  ASSERT_EQ(transport.codes.size(), 1u);
  EXPECT_EQ(transport.codes[0], 0x22FC04u);
  EXPECT_EQ(transport.lastAddress, 0x7000u);
  // Emptied although the transport answered with an error, so a repeated call would not send the
  // address again.
  EXPECT_EQ(mapping.mappedAddress, 0u);
}

TEST(AutoMemoryMapTest, ATransportThatAnswersNoViewWithoutAnErrorStillLeavesNoHolder) {
  RecordingTransport transport;
  // Both answers are still 0, so there is no error to pass on; the missing address alone must make
  // the constructor throw. No unmap may follow, as there was never a view.
  EXPECT_THROW(atut::AutoMemoryMap(transport, 1, 100, 1), qoerr::Exception);
  EXPECT_EQ(transport.unmaps, 0);

  transport.mappedAnswer = 0x5000;
  {
    atut::AutoMemoryMap view(transport, 1, 100, 1);
    EXPECT_EQ(view.address(), 0x5000u);
  }
  // Exactly one release, made by the destructor at the end of the block.
  EXPECT_EQ(transport.unmaps, 1);
}

}  // namespace
}  // namespace transport_test
