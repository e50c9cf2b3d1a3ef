// The device transport against a device host and its test driver: opening, requests, closing.
#include <windows.h>

#include <cstring>
#include <thread>

#include <qoapal/device_interface_iterator.h>
#include <zr9/identity.h>

#include "transport_fixture.h"

namespace transport_test {
namespace {

using nQOAPALS100::tStatus;

// Drives tDeviceInterfaceProxy against a running device host: the tests open path_, send the test
// driver's requests and check the codes left in a tStatus. The driver's session count shows
// whether an open really reached it. That count is fetched through an open proxy and includes its
// session, so it is 1 with proxy_ alone and 2 with another proxy beside it. A record that already
// holds an error stops open, ioctl, read and write, so a call meant to run after an expected
// failure needs a fresh one.
std::uint32_t openSessions(nQOAPAL000::tDeviceInterfaceProxy& proxy) {
  devhost_test::Stats stats{};
  tStatus status;
  proxy.ioctl(devhost_test::kStats, nullptr, 0, &stats, sizeof stats, status);
  EXPECT_EQ(status.code, 0);
  return stats.openSessions;
}

using DeviceTransportTest = DeviceHostFixture;

TEST_F(DeviceTransportTest, OpensTheModuleInterfaceIgnoringLetterCaseAndServesRequests) {
  std::string lower = path_;
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  tStatus status;
  proxy_.open(lower.c_str(), status);
  ASSERT_EQ(status.code, 0);
  EXPECT_TRUE(proxy_.isOpen());

  const unsigned char input[4] = {1, 2, 3, 4};
  unsigned char output[4] = {};
  EXPECT_EQ(proxy_.ioctl(devhost_test::kEcho, input, 4, output, 4, status), 4u);
  EXPECT_EQ(status.code, 0);
  // The driver answers each byte plus one, so 1 2 3 4 comes back as 2 3 4 5; an output left
  // untouched or a plain copy of the input would fail.
  EXPECT_EQ(std::memcmp(output, "\2\3\4\5", 4), 0);
}

TEST_F(DeviceTransportTest, RefusesPathsThatAreNotEnabledModuleInterfacesWithoutOpeningThem) {
  // This proxy is opened only to ask the driver for its session count at the end.
  openProxy();
  // One character more and one less than the real path: a comparison by prefix would accept one of
  // them.
  const std::string longer = path_ + "x";
  const std::string shorter = path_.substr(0, path_.size() - 1);
  for (const std::string& path : {std::string("\\\\?\\PCI#VEN_1A51&DEV_7A99#unknown#{0}\\00"), longer, shorter,
                                  std::string("C:\\Windows\\win.ini"), std::string()}) {
    nQOAPAL000::tDeviceInterfaceProxy other;
    tStatus status;
    other.open(path.c_str(), status);
    EXPECT_EQ(status.code, -52006) << path;
    EXPECT_FALSE(other.isOpen()) << path;
  }
  nQOAPAL000::tDeviceInterfaceProxy other;
  // A null path must give the same answer as an unknown one, without being read.
  tStatus status;
  other.open(nullptr, status);
  EXPECT_EQ(status.code, -52006);
  EXPECT_EQ(openSessions(proxy_), 1u);  // none of them reached the driver
}

TEST_F(DeviceTransportTest, OpenOnARecordHoldingAnErrorOrOnAnOpenProxyDoesNotOpenAnotherHandle) {
  // Any held error blocks the open, even a code like -1 that is not one of the platform's own.
  tStatus failed;
  failed.code = -1;
  proxy_.open(path_.c_str(), failed);
  EXPECT_EQ(failed.code, -1);
  EXPECT_FALSE(proxy_.isOpen());

  openProxy();
  tStatus status;
  proxy_.open(path_.c_str(), status);
  // The second open is refused, and the handle already held stays in use: the proxy remains open
  // with one session.
  EXPECT_EQ(status.code, -52005);
  EXPECT_TRUE(proxy_.isOpen());
  EXPECT_EQ(openSessions(proxy_), 1u);
}

TEST_F(DeviceTransportTest, ARecordThatHoldsAnErrorSendsNothing) {
  openProxy();
  unsigned char output[4] = {9, 9, 9, 9};
  const unsigned char input[4] = {1, 2, 3, 4};
  tStatus status;
  // The record starts at 0, so this error is taken over with its component; both must survive the
  // three calls below.
  status.setCodeIfMoreSevere(-52007, "earlier", "earlier.cpp", 7);
  EXPECT_EQ(proxy_.ioctl(devhost_test::kEcho, input, 4, output, 4, status), 0u);
  EXPECT_EQ(proxy_.read(output, 4, status), 0u);
  EXPECT_EQ(proxy_.write(input, 4, status), 0u);
  EXPECT_EQ(status.code, -52007);
  EXPECT_STREQ(status.component, "earlier");
  // The bytes still hold their fill, so neither the echo nor the read wrote to the output.
  EXPECT_EQ(std::memcmp(output, "\x09\x09\x09\x09", 4), 0);
}

TEST_F(DeviceTransportTest, DriverAndSystemFailuresBecomePlatformCodes) {
  openProxy();
  struct Case {
    const char* what;
    std::uint32_t code;
    std::uint32_t inputLength;
    std::int32_t expected;
  };
  // Larger than every inputLength below, so the driver refuses a length it was told, never one
  // read past the array. A full mapping request would be 24 bytes; the first case sends 23.
  const unsigned char input[32] = {};
  for (const Case& c : {Case{"mapping request one byte short", devhost_test::kMapMemory, 23, -52005},
                        Case{"release with a short input", devhost_test::kUnmapMemory, 4, -52005},
                        Case{"a method that is not buffered", devhost_test::kNeither, 4, -52002}}) {
    tStatus status;
    EXPECT_EQ(proxy_.ioctl(c.code, input, c.inputLength, nullptr, 0, status), 0u) << c.what;
    EXPECT_EQ(status.code, c.expected) << c.what;
    EXPECT_STREQ(status.component, "qozr9") << c.what;
  }
  unsigned char buffer[8] = {};
  // A separate record for the read and for the write: the read's error would otherwise keep the
  // write from being sent.
  tStatus readStatus;
  proxy_.read(buffer, sizeof buffer, readStatus);
  EXPECT_EQ(readStatus.code, -52002);  // the device serves no reads
  tStatus writeStatus;
  proxy_.write(buffer, sizeof buffer, writeStatus);
  EXPECT_EQ(writeStatus.code, -52002);
}

TEST_F(DeviceTransportTest, CloseTwiceClosesTheHandleOnceAndAClosedProxyFailsRequests) {
  openProxy();
  nQOAPAL000::tDeviceInterfaceProxy other;
  tStatus status;
  other.open(path_.c_str(), status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(openSessions(proxy_), 2u);
  other.close();
  other.close();
  EXPECT_FALSE(other.isOpen());
  // Polled, so the test doesn't depend on the driver having counted the session out by the time
  // close() returns.
  EXPECT_TRUE(devhost_test::eventually([&] { return openSessions(proxy_) == 1u; }));

  unsigned char output[4] = {};
  // The record still holds 0 from the successful open, so the request is really tried on the
  // closed proxy.
  other.ioctl(devhost_test::kEcho, "abcd", 4, output, 4, status);
  EXPECT_EQ(status.code, -52003);  // the closed handle is invalid, which has no code of its own
  // The old record now holds -52003 and would block the open.
  tStatus reopened;
  other.open(path_.c_str(), reopened);  // a closed proxy opens again
  EXPECT_EQ(reopened.code, 0);
  EXPECT_EQ(openSessions(proxy_), 2u);
}

// open and isOpen are slots of the transport: a module proxy that refines them is reached through
// the plain transport type as well.
class CountingProxy final : public nQOAPAL000::tDeviceInterfaceProxy {
 public:
  // Counts the call before forwarding it, so refused opens are counted too.
  void open(const char* interfacePath, tStatus& status) override {
    ++opens;
    tDeviceInterfaceProxy::open(interfacePath, status);
  }
  bool isOpen() const noexcept override {
    ++queries;
    return tDeviceInterfaceProxy::isOpen();
  }
  int opens = 0;
  // Mutable because isOpen() is const and still has to count.
  mutable int queries = 0;
};

TEST_F(DeviceTransportTest, OpenAndIsOpenAreReachedThroughTheTransportType) {
  CountingProxy counting;
  nQOAPAL000::tDeviceInterfaceProxy& proxy = counting;
  tStatus status;
  proxy.open(path_.c_str(), status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(counting.opens, 1);
  // Taken after open(), so queries made while opening don't disturb the count; only the difference
  // of one matters.
  const int queriesBefore = counting.queries;
  EXPECT_TRUE(proxy.isOpen());
  EXPECT_EQ(counting.queries, queriesBefore + 1);
}

TEST_F(DeviceTransportTest, RequestsFromSeveralThreadsShareOneProxy) {
  openProxy();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // 4 threads send 50 requests each, with their own buffers and record; only the proxy and the
  // atomic counter are shared.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        unsigned char input[2] = {static_cast<unsigned char>(t), static_cast<unsigned char>(i)};
        unsigned char output[2] = {};
        tStatus status;
        const auto bytes = proxy_.ioctl(devhost_test::kEcho, input, 2, output, 2, status);
        // The thread and loop numbers make the answers distinct: t = 3, i = 49 must return 4 and
        // 50. An answer delivered to the wrong thread would show as a mismatch.
        if (status.code != 0 || bytes != 2 || output[0] != t + 1 || output[1] != i + 1) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(DeviceTransportTest, TheHostsPublishedModuleIsFoundWithItsSlotPathAndOpened) {
  GUID guid;
  std::memcpy(&guid, &zr9::kInterfaceClassGuid, sizeof guid);
  // One record serves the constructor and both reads. A failure in any of them stays in it, so the
  // single check of the code below covers all three.
  tStatus status;
  nQOAPAL000::tDeviceInterfaceIterator iterator(guid, status);
  ASSERT_TRUE(iterator.hasCurrent());
  nQOAPAL000::tInterfacePath path{};
  iterator.getInterfacePath(path, status);
  char slot[32] = {};
  iterator.getProperty("BusProperties", "pciSlotPath", slot, sizeof slot, nullptr, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(std::string(path.path), path_);
  // The last part is device 2, function 0: 2 << 3 = 0x10. The bridge gives 3 << 3 | 4 = 0x1C.
  EXPECT_EQ(std::string(slot), "0000:00:1C:10");  // chassis bridge 3.4, module in slot 2
  proxy_.open(path.path, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(proxy_.isOpen());
}

}  // namespace
}  // namespace transport_test
