/*
 * Exercises the baselines API over in-memory flash: round trips, refused requests, unreadable
 * records, two sessions on one flash and two threads on one session. The Baselines fixture puts
 * SeenWindow between the API and a simulated window and passes FakeModule as the lock; both append
 * to one ModuleLog, so the order of lock, refresh, flush and unlock can be compared as a single
 * list. Refused writes are checked by their error code and by comparing the cached bytes before
 * and after. The threaded test parks a write inside its flush, which keeps the API's mutex taken
 * while a reader arrives.
 */
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devicewindow/memory_window.h"
#include "qoerr/exception.h"
#include "qozr9/resistance_baselines_api.h"
#include "qozr9_driver_codegen/stub_interface_proxies.h"
#include "zr9test/blocked_waits.h"
#include "zr9test/null_platform_transport.h"

namespace qozr9 {
namespace {

using Map = qozr9_storagemaps::ManufacturingResistanceBaselineStorageMap;

using zr9test::codeOf;

// These codes are written out instead of taken from the library's headers, so a changed value
// there makes the tests fail.
constexpr std::int32_t kInvalidValue = static_cast<std::int32_t>(0xBFFA0010u);
constexpr std::int32_t kNullPointer = static_cast<std::int32_t>(0xBFFA0058u);
constexpr std::int32_t kUnknownName = static_cast<std::int32_t>(0xBFFA500Bu);
constexpr std::int32_t kSessionInvalidated = static_cast<std::int32_t>(0xBFFA9179u);

// What reached the module, in order, from any thread.
class ModuleLog {
 public:
  void add(std::string entry) {
    std::lock_guard guard(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> take() {
    std::lock_guard guard(mutex_);
    // Moving the vector out leaves the log empty, so each take returns what was added since the
    // previous one. The result is built while the guard still holds the mutex.
    return std::move(entries_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// The module's lock: logs each acquire and release (a release with words or commit would change
// the switch state); an acquire can be refused as a module refuses a handle that a reset made invalid.
class FakeModule final : public qozr9_driver_codegen::tStubInterfaceProxy_switch, public zr9test::NullPlatformTransport {
 public:
  explicit FakeModule(ModuleLog& log) : log_(log) {}
  void acquireSwitchStateBuffer(nQOAPALS100::tStatus& status) override {
    if (status.code < 0) return;
    // A refused acquire returns before it logs, so a write that fails to get the lock is expected
    // to leave an empty log, without a "lock" entry.
    if (refuseWith != 0) {
      status.setCodeIfMoreSevere(refuseWith, "qozr9", "FakeModule", __LINE__);
      return;
    }
    log_.add("lock");
  }
  void releaseSwitchStateBuffer(const std::uint32_t*, std::uint32_t count, bool commit, nQOAPALS100::tStatus&) override {
    // Unlike the acquire, the release does not look at the status, so it is logged even when the
    // write before it failed. Words or a commit give a different text, which makes the comparison
    // with "unlock" fail.
    log_.add(count == 0 && !commit ? "unlock" : "unlock with words or commit");
  }
  std::int32_t refuseWith = 0;

 private:
  ModuleLog& log_;
};

// The flash window as the API sees it: logs the operations that reach the module (refresh and
// flush, with their ranges) and can hold one flush until the test lets it go on.
class SeenWindow final : public devicewindow::DeviceWindow {
 public:
  SeenWindow(devicewindow::DeviceWindow& inner, ModuleLog& log) : inner_(inner), log_(log) {}

  void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
            nQOAPALS100::tStatus& status) override {
    inner_.read(offset, size, destination, status);
  }
  void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
             nQOAPALS100::tStatus& status) override {
    inner_.write(source, offset, size, status);
  }
  void flush(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) override {
    // Logged before the possible hold and before the inner flush, so the entry marks the request
    // to flush, not its completion.
    log_.add("flush " + range(offset, size));
    {
      std::unique_lock lock(mutex_);
      if (holdNext_) {
        // Clearing the flag makes the hold apply to one flush; later ones pass straight through
        // until holdNextFlush is called again.
        holdNext_ = false;
        held_ = true;
        // The wait gives up mutex_ while it sleeps, so flushHeld and letFlushGo can take it from
        // the test's thread. The predicate sends a spurious wakeup back to sleep. The inner flush
        // has not run yet, so the new bytes are not in the flash while the write is held.
        changed_.wait(lock, [this] { return !held_; });
      }
    }
    inner_.flush(offset, size, force, status);
  }
  void refreshAndRead(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                      nQOAPALS100::tStatus& status) override {
    inner_.refreshAndRead(offset, size, destination, status);
  }
  void writeAndFlush(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, bool force,
                     nQOAPALS100::tStatus& status) override {
    inner_.writeAndFlush(source, offset, size, force, status);
  }
  void refresh(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) override {
    log_.add("refresh " + range(offset, size));
    inner_.refresh(offset, size, status);
  }
  std::uint64_t getSize() const override { return inner_.getSize(); }

  // Has to be called before the write that is to be held starts, and after any setup write, or the
  // setup's flush would be the one that blocks.
  void holdNextFlush() {
    std::lock_guard lock(mutex_);
    holdNext_ = true;
  }
  bool flushHeld() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void letFlushGo() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

 private:
  static std::string range(std::uint64_t offset, std::uint64_t size) {
    // The longest text is two 64-bit values of 16 hex digits: 18 + 1 + 18 characters and the
    // terminator make 38, which fits in 48. Offset 0x1c000 with size 0x4000 gives
    // "0x1c000+0x4000".
    char text[48];
    std::snprintf(text, sizeof text, "0x%llx+0x%llx", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(size));
    return text;
  }

  devicewindow::DeviceWindow& inner_;
  ModuleLog& log_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // holdNext_ asks for a hold and held_ says that a flush is waiting in one; both are read and
  // changed only under mutex_.
  bool holdNext_ = false;
  bool held_ = false;
};

// Members are built in declaration order, and the later ones keep references to earlier ones: seen
// to window and log, module to log, api to relays, seen and module. Reordering the declarations
// would hand out references to objects not yet constructed, and would also destroy them too early.
class Baselines : public ::testing::Test {
 protected:
  // The hardware ids sit at the edges of the record table: K2 has 1023, the last id with a record,
  // and KX has 1024, the first without one. The names and ids are paired by position.
  Baselines()
      : relays({"K0", "K1", "K2", "KX"}, {0, 5, 1023, 1024}),
        window(status),
        seen(window, log),
        module(log),
        api(relays, seen, module, status) {}

  // Copies the map's range from the window beneath SeenWindow, without a refresh, so it shows what
  // a write left in the cache even if nothing was flushed. The local status keeps the fixture's
  // own status out of it.
  std::vector<std::uint8_t> cache() {
    std::vector<std::uint8_t> bytes(Map::kSize);
    nQOAPALS100::tStatus readStatus;
    window.read(Map::kWindowOffset, Map::kSize, bytes.data(), readStatus);
    return bytes;
  }

  nQOAPALS100::tStatus status;
  sass::RelayIndexMap relays;
  devicewindow::SimulatedDeviceWindow window;
  ModuleLog log;
  SeenWindow seen;
  FakeModule module;
  ResistanceBaselinesAPI api;
};

TEST_F(Baselines, WrittenBaselinesReadBackIdenticalAndSurviveARefreshFromTheWindow) {
  // Each relay uses a different contact, so a setter paired with the wrong getter would show.
  // 0.125 ohms is stored as 125 and 65.535 as 65535, the largest value 16 bits hold.
  const std::uint32_t contacts[3] = {0, 3, 2};
  const std::uint32_t counts[3] = {10, 20000, 7};
  const double ohms[3] = {0.125, 1.5, 65.535};
  api.writeResistanceBaselines("K0,K1,K2", contacts, 31.5f, counts, ohms);

  for (int pass = 0; pass < 2; ++pass) {
    float temperature = 0;
    std::uint32_t countsBack[3] = {};
    double ohmsBack[3] = {};
    api.readResistanceBaselines("K0,K1,K2", contacts, &temperature, countsBack, ohmsBack);
    EXPECT_EQ(temperature, 31.5f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(countsBack[i], counts[i]) << i;
      EXPECT_DOUBLE_EQ(ohmsBack[i], ohms[i]) << i;
    }
    api.storageMap().refresh(status);  // reload from what reached the module
    ASSERT_EQ(status.code, 0);
  }
  EXPECT_TRUE(api.storageMap().isChecksumValid(status));
  // The caller passes no time; the write stamps the current one itself, so the test can check only
  // a lower bound.
  EXPECT_GT(api.storageMap().getTime(status).seconds, 3'000'000'000ll);  // after 1999
}

TEST_F(Baselines, ResistancesAreStoredInWholeMilliohms) {
  // 1.2345 ohms is 1234.5 milliohms and the fraction is cut off, leaving 1234. The round trip
  // below therefore returns 1234 / 1000 = 1.234, not the value written.
  EXPECT_EQ(ResistanceBaselinesAPI::toMilliohms(1.2345), 1234);
  EXPECT_EQ(ResistanceBaselinesAPI::toMilliohms(0.0), 0);
  EXPECT_EQ(ResistanceBaselinesAPI::toMilliohms(65.535), 65535);

  const std::uint32_t contact = 1;
  const std::uint32_t count = 1;
  const double ohms = 1.2345;
  api.writeResistanceBaselines("K1", &contact, 20.0f, &count, &ohms);
  float temperature = 0;
  double back = 0;
  std::uint32_t countBack = 0;
  api.readResistanceBaselines("K1", &contact, &temperature, &countBack, &back);
  EXPECT_DOUBLE_EQ(back, 1.234);
}

// One write that must fail. lastContact and lastOhms belong to the second relay; the first gets
// contact 0 and 1.0 ohm, which are valid, so a write that stored relays while still checking them
// would change the cache.
struct RefusedWrite {
  const char* what;
  const char* list;
  std::uint32_t lastContact;
  double lastOhms;
  float temperature;
  std::int32_t expected;
};

class RefusedWrites : public Baselines, public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(RefusedWrites, LeaveTheWindowCacheAsItWas) {
  const RefusedWrite& c = GetParam();
  const auto before = cache();
  const std::uint32_t contacts[2] = {0, c.lastContact};
  const std::uint32_t counts[2] = {1, 2};
  const double ohms[2] = {1.0, c.lastOhms};
  const std::int32_t code = codeOf([&] { api.writeResistanceBaselines(c.list, contacts, c.temperature, counts, ohms); });
  EXPECT_EQ(code, c.expected) << c.what;
  EXPECT_EQ(cache(), before) << c.what;
}

// Contact 4 is the first past kContactCount, and KX's hardware id 1024 the first past the records.
// In the last case the temperature is checked before the list is parsed, so the NaN decides the
// code whatever the parser makes of an empty list.
INSTANTIATE_TEST_SUITE_P(
    Decisions, RefusedWrites,
    ::testing::Values(RefusedWrite{"contact 4", "K0,K1", 4, 1.0, 20.0f, kInvalidValue},
                      RefusedWrite{"resistance not finite", "K0,K1", 0, INFINITY, 20.0f, kInvalidValue},
                      RefusedWrite{"hardware id without record", "K0,KX", 0, 1.0, 20.0f, -240015},
                      RefusedWrite{"unknown relay", "K0,K9", 0, 1.0, 20.0f, kUnknownName},
                      RefusedWrite{"temperature NaN before an empty list", "", 0, 1.0, NAN, kInvalidValue}),
    [](const ::testing::TestParamInfo<RefusedWrite>& param) { return "case" + std::to_string(param.index); });

TEST_F(Baselines, ARelayWithoutRecordFailsBeforeItsValueAndContactAreChecked) {
  // Hardware id 1024 has no record: its count access fails first, as the map would report it.
  const std::uint32_t badContact = 4;
  const std::uint32_t goodContact = 0;
  const std::uint32_t count = 1;
  const double ohms = 1.0;
  const double notFinite = NAN;
  float temperature = 0;
  std::uint32_t countOut = 0;
  double ohmsOut = 0;
  // Each KX call carries a second fault, a bad contact or a NaN resistance, that alone would give
  // kInvalidValue. Getting -240015 shows that the hardware id was checked first.
  EXPECT_EQ(codeOf([&] { api.writeResistanceBaselines("KX", &badContact, 20.0f, &count, &ohms); }), -240015);
  EXPECT_EQ(codeOf([&] { api.writeResistanceBaselines("KX", &goodContact, 20.0f, &count, &notFinite); }), -240015);
  EXPECT_EQ(codeOf([&] { api.readResistanceBaselines("KX", &badContact, &temperature, &countOut, &ohmsOut); }),
            -240015);
  // With a record, the value is converted before the contact is checked.
  EXPECT_EQ(codeOf([&] { api.writeResistanceBaselines("K0", &badContact, 20.0f, &count, &notFinite); }),
            kInvalidValue);
  // 65.536 ohms is 65536 milliohms, one more than a 16-bit field holds.
  const double tooLarge = 65.536;
  EXPECT_EQ(codeOf([&] { api.writeResistanceBaselines("K0", &badContact, 20.0f, &count, &tooLarge); }),
            kInvalidValue);
}

TEST_F(Baselines, AResistanceTheRecordCannotHoldIsRefusedAndNothingIsStored) {
  const std::uint32_t contacts[2] = {2, 2};
  const std::uint32_t counts[2] = {7, 8};
  const double stored[2] = {1.5, 2.5};
  api.writeResistanceBaselines("K0,K1", contacts, 20.0f, counts, stored);
  // Taken after a successful write, so the comparison covers real stored baselines and not just an
  // untouched cache.
  const std::vector<std::uint8_t> before = cache();
  // Negative, one milliohm above the largest value, far above it, and not a number at all.
  for (const double bad : {-5.0, -0.001, 65.536, 70.0, std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::infinity()}) {
    // The sign is tested on the ohms before the conversion: -0.001 ohms would become -1 milliohm,
    // and converting that double to an unsigned 16-bit integer is undefined in C++.
    SCOPED_TRACE(bad);
    const double ohms[2] = {3.0, bad};  // the first relay's value is fine: it must not be stored either
    const zr9test::Raised report =
        zr9test::raised([&] { api.writeResistanceBaselines("K0,K1", contacts, 25.0f, counts, ohms); });
    EXPECT_EQ(report.code, kInvalidValue);
    EXPECT_TRUE(report.has("\"usage\":\"kUsageTypeInvalidValue\"")) << report.json;
    // raiseInvalidNumber passes the refused resistance as a double, hence the float type; the
    // contact error passes an integer.
    EXPECT_TRUE(report.has("\"value_type\":\"float\"")) << report.json;
    EXPECT_EQ(cache(), before);
  }
  float temperature = 0;
  std::uint32_t countsBack[2] = {};
  double ohmsBack[2] = {};
  api.readResistanceBaselines("K0,K1", contacts, &temperature, countsBack, ohmsBack);
  EXPECT_DOUBLE_EQ(ohmsBack[0], 1.5);
  EXPECT_DOUBLE_EQ(ohmsBack[1], 2.5);
  // Still the first write's 20.0 and not the refused writes' 25.0, so the temperature too was left
  // alone.
  EXPECT_EQ(temperature, 20.0f);
}

TEST_F(Baselines, NullArraysAreNamedInOrder) {
  const std::uint32_t contact = 0;
  std::uint32_t count = 0;
  double ohms = 0;
  float temperature = 0;
  // Caught by hand because the message matters as well as the code. The temperature and count
  // pointers are both null, and the temperature is checked first, so its name must be the one
  // reported.
  try {
    api.readResistanceBaselines("K0", &contact, nullptr, nullptr, &ohms);
    FAIL();
  } catch (const qoerr::Exception& e) {
    EXPECT_EQ(e.status().code, kNullPointer);
    EXPECT_NE(std::string(e.what()).find("temperatureInDegCelsius"), std::string::npos);
  }
  EXPECT_EQ(codeOf([&] { api.readResistanceBaselines("K0", nullptr, &temperature, &count, &ohms); }), kNullPointer);
  EXPECT_EQ(codeOf([&] { api.writeResistanceBaselines("K0", &contact, 1.0f, &count, nullptr); }), kNullPointer);
}

TEST_F(Baselines, ErasedOrDamagedFlashIsReportedNotReturned) {
  const std::uint32_t contact = 0;
  // The outputs start at 99 so that a failed read which still filled them would be noticed; the
  // API copies its locals out only after a complete read.
  std::uint32_t count = 99;
  double ohms = 99;
  float temperature = 99;
  EXPECT_EQ(codeOf([&] { api.readResistanceBaselines("K0", &contact, &temperature, &count, &ohms); }),
            static_cast<std::int32_t>(0xBFFA001Du));
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(ohms, 99.0);

  // A valid record written by a layout this library cannot read.
  const std::uint32_t countIn = 1;
  const double ohmsIn = 1.0;
  api.writeResistanceBaselines("K0", &contact, 1.0f, &countIn, &ohmsIn);
  api.storageMap().setOldestCompatibleStorageMapVersion(0x02000001, status);
  // The read reloads the range from the module before it checks the header, so the changed field
  // has to be flushed for the read to find it.
  api.storageMap().flush(1, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(codeOf([&] { api.readResistanceBaselines("K0", &contact, &temperature, &count, &ohms); }),
            static_cast<std::int32_t>(0xBFFA001Du));
  EXPECT_EQ(count, 99u);

  // The record is still unreadable here, so kInvalidValue instead of 0xBFFA001D shows that the
  // request is checked before the flash is looked at.
  const std::uint32_t badContact = 4;
  EXPECT_EQ(codeOf([&] { api.readResistanceBaselines("K0", &badContact, &temperature, &count, &ohms); }),
            kInvalidValue);
}

struct Baseline {
  std::uint32_t count;
  double ohms;
};

// The baseline is a by-value parameter, so its fields can stand in as the one-element arrays the
// API expects. Contact 0 is used here and in readOne, so the two address the same field.
void writeOne(ResistanceBaselinesAPI& api, const char* relay, Baseline b) {
  const std::uint32_t contact = 0;
  api.writeResistanceBaselines(relay, &contact, 25.0f, &b.count, &b.ohms);
}

Baseline readOne(ResistanceBaselinesAPI& api, const char* relay) {
  const std::uint32_t contact = 0;
  float temperature = 0;
  Baseline b{0, 0.0};
  api.readResistanceBaselines(relay, &contact, &temperature, &b.count, &b.ohms);
  return b;
}

// Two sessions on one module, each with its own cached window, as two processes have: a write
// changes its own relays and nothing else, and a session that stays open reads what the other wrote
// since it last looked.
TEST(BaselinesOfTwoSessions, EachWriteKeepsTheOthersRelaysAndAHeldSessionSeesTheOthersLaterWrite) {
  nQOAPALS100::tStatus status;
  const sass::RelayIndexMap relays({"K0", "K1"}, {0, 5});
  devicewindow::MemoryAccessor flash(status);
  // Both windows share one accessor, which plays the module's flash, while each keeps its own
  // cache. A session that skipped its refresh would thus work on stale bytes.
  devicewindow::MemoryWindow heldWindow(flash, status), perWriteWindow(flash, status);
  ModuleLog log;
  FakeModule module(log);
  ResistanceBaselinesAPI held(relays, heldWindow, module, status);
  ASSERT_EQ(status.code, 0);

  writeOne(held, "K0", {1, 1.0});
  // Round 2 stores 20 for K1 and 2 for K0, round 3 stores 30 and 3. The values differ per round,
  // so a stale 20 cannot pass for the 30 expected later.
  for (std::uint32_t g = 2; g <= 3; ++g) {
    SCOPED_TRACE(g);
    {
      // The session is new in each round but its window is not, so in round 3 the cache still
      // dates from round 2, before the held session's last write of K0.
      ResistanceBaselinesAPI perWrite(relays, perWriteWindow, module, status);
      writeOne(perWrite, "K1", {g * 10, g * 10.0});
    }
    const Baseline seen = readOne(held, "K1");
    EXPECT_EQ(seen.count, g * 10) << "the held session reads the other's later write";
    writeOne(held, "K0", {g, static_cast<double>(g)});
  }

  // A third window with a cache of its own, so the final values come from the flash and not from
  // what either session remembers.
  devicewindow::MemoryWindow freshWindow(flash, status);
  ResistanceBaselinesAPI fresh(relays, freshWindow, module, status);
  EXPECT_EQ(readOne(fresh, "K0").count, 3u);
  EXPECT_DOUBLE_EQ(readOne(fresh, "K0").ohms, 3.0);
  EXPECT_EQ(readOne(fresh, "K1").count, 30u) << "the held session's write undid the other's";
  EXPECT_DOUBLE_EQ(readOne(fresh, "K1").ohms, 30.0);
}

// What reaches the module: a write holds the module's lock from its reload of the map's range to
// its flush, and gives it back without words or commit; a refused request or a refused lock sends
// nothing; a read reloads the map's range and takes no lock.
TEST_F(Baselines, AWriteHoldsTheModulesLockFromItsReloadToItsFlushAndAReadReloadsTheMap) {
  writeOne(api, "K0", {1, 1.0});  // a valid record to read
  // Drops the setup write's entries, which would otherwise be counted to the first case.
  log.take();
  // The map's whole range in SeenWindow's format: a reload or flush of part of it, or of more,
  // would not match.
  const std::string map = "0x1c000+0x4000";
  struct Case {
    const char* what;
    std::function<void()> call;
    std::int32_t refuseLockWith;
    std::int32_t expectedCode;
    std::vector<std::string> expectedLog;
  };
  const std::uint32_t badContact = 4, count = 2;
  const double ohms = 2.0;
  const std::vector<Case> cases = {
      {"write", [&] { writeOne(api, "K1", {2, 2.0}); }, 0, 0, {"lock", "refresh " + map, "flush " + map, "unlock"}},
      {"refused write", [&] { api.writeResistanceBaselines("K1", &badContact, 25.0f, &count, &ohms); }, 0,
       kInvalidValue, {}},
      {"write on a handle a reset made invalid", [&] { writeOne(api, "K1", {3, 3.0}); }, kSessionInvalidated,
       kSessionInvalidated, {}},
      {"read", [&] { readOne(api, "K0"); }, 0, 0, {"refresh " + map}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case, so a refusal does not carry over; 0 lets the acquire succeed. Taking
    // the log below also empties it for the next case.
    module.refuseWith = c.refuseLockWith;
    EXPECT_EQ(codeOf(c.call), c.expectedCode);
    EXPECT_EQ(log.take(), c.expectedLog);
  }
  module.refuseWith = 0;
  // The first case stored 2 for K1 and the write with the refused lock carried 3, so reading 2
  // shows that the 3 did not get through.
  EXPECT_EQ(readOne(api, "K1").count, 2u) << "the refused writes stored nothing";
}

// Two threads of one session: a read that comes while a write is under way waits for it and then
// sees all of it, never a record half written.
TEST_F(Baselines, AReadOfAnotherThreadWaitsForAWriteUnderWayAndSeesAllOfIt) {
  const std::uint32_t contacts[2] = {0, 0};
  // Both counts and the temperature change together, from 1, 1 and 25.0 to 2, 2 and 26.0, so a
  // read that mixed the two writes would return a mixed set.
  const std::uint32_t first[2] = {1, 1}, second[2] = {2, 2};
  const double ohms[2] = {1.0, 1.0};
  api.writeResistanceBaselines("K0,K1", contacts, 25.0f, first, ohms);

  // The codes start at 1, which is not the expected 0, so a call that did not run cannot look like
  // a success.
  std::atomic<std::int32_t> writeCode{1};
  std::atomic<pid_t> readerId{0};
  std::atomic<bool> readDone{false};
  std::uint32_t countsBack[2] = {};
  double ohmsBack[2] = {};
  float temperature = 0;
  std::int32_t readCode = 1;
  // Armed after the setup write, whose flush must pass, and before the writer starts.
  seen.holdNextFlush();
  std::jthread writer([&] {
    writeCode = codeOf([&] { api.writeResistanceBaselines("K0,K1", contacts, 26.0f, second, ohms); });
  });
  // Declared ahead of letGo because locals are destroyed in reverse order: the guard releases the
  // flush first, and only then do the two jthread destructors join. The other way round, joining
  // the writer could wait forever.
  std::jthread reader;
  // However the test ends, the held flush goes on before the threads are joined.
  struct LetGo {
    SeenWindow& window;
    ~LetGo() { window.letFlushGo(); }
  } const letGo{seen};
  // Once the flush is held, the writer is known to own the API's mutex. Starting the reader
  // earlier could let it take its turn before the write.
  ASSERT_TRUE(zr9test::waitUntil([&] { return seen.flushHeld(); }));
  reader = std::jthread([&] {
    readerId = ::gettid();
    readCode = codeOf([&] { api.readResistanceBaselines("K0,K1", contacts, &temperature, countsBack, ohmsBack); });
    readDone = true;
  });
  // Ends as soon as the read finishes, which the next check reports as a failure, or the reader's
  // thread is seen asleep. The kernel thread id is needed for that, so the reader publishes it
  // before it calls the API.
  EXPECT_TRUE(zr9test::waitUntil(
      [&] { return readDone.load() || (readerId.load() != 0 && zr9test::threadAsleep(readerId.load())); }));
  EXPECT_FALSE(readDone.load()) << "the read ran while the write was under way";
  seen.letFlushGo();
  // The joins come before the checks because readCode and the output arrays are plain variables;
  // joining the reader makes its writes visible here without a race.
  writer.join();
  reader.join();
  EXPECT_EQ(writeCode.load(), 0);
  EXPECT_EQ(readCode, 0);
  EXPECT_EQ(countsBack[0], 2u);
  EXPECT_EQ(countsBack[1], 2u);
  EXPECT_EQ(temperature, 26.0f);
}

}  // namespace
}  // namespace qozr9
