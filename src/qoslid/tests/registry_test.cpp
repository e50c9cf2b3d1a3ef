// The cross-process session registry: admission, registration and the purge, with real
// processes where another owner matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "direct_auto_close.h"
#include "helper_process.h"
#include "qoslid/SessionInformationManager.h"
#include "qoslid/SharedMemory.h"

namespace {

using qoslid::SessionInformation;
using qoslid::test::HelperProcess;

// Both values have the top bit set, so they become negative as 32-bit codes, the sign that the
// other error codes in these tests carry too.
constexpr std::int32_t kReserved = static_cast<std::int32_t>(0xBFFA4001);
constexpr std::int32_t kTableFull = static_cast<std::int32_t>(0xBFFA0001);

// Builds a record that a later reservation by the same process may close: same-process mode and
// priority 0. The record starts zeroed and at most the field size less one is copied, so the name
// always ends in a terminator. The process id is left 0 for the registration to fill in.
SessionInformation pluginRecord(std::int32_t deviceId, std::uint32_t vi, const char* name = "Switch") {
    SessionInformation record{};
    record.deviceId = deviceId;
    record.vi = vi;
    record.autoCloseMode = qoslid::kAutoCloseSameProcess;
    record.kind = qoslid::kPluginReservationKind;
    record.mask = qoslid::kAllResources;
    record.unnamed = 64;
    std::memcpy(record.resourceName, name, std::min(std::strlen(name), sizeof record.resourceName - 1));
    return record;
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        memory = std::make_unique<qoslid::SharedMemory>(qoslid::kSessionRegistrationName, qoslid::kSessionRegistrationBytes, status);
        ASSERT_EQ(status.code, 0) << status.text();
        manager = std::make_unique<qoslid::SessionManager>(memory.get(), &autoClose, &qoslid::ProcessChecker::instance(), status);
        ASSERT_EQ(status.code, 0);
    }
    void TearDown() override {
        // The manager goes first: it works on the mapping through a plain pointer and drops this
        // process's records from it as it ends.
        manager.reset();
        memory.reset();
    }

    void registerRecord(const SessionInformation& record, qoerr::Status& into) {
        qoslid::MutexCrossProcessLock held(manager.get(), into);
        manager->registerSession(held, record, into);
    }
    // Returns 0 when the device is admitted. `kReserved` is handed in as the code to report on a
    // refusal, and the fresh status keeps an earlier error from being mistaken for the outcome.
    std::int32_t reserve(std::int32_t deviceId) {
        qoerr::Status outcome;
        qoslid::MutexCrossProcessLock held(manager.get(), outcome);
        manager->reserve(held, deviceId, kReserved, outcome);
        return outcome.code;
    }
    std::vector<SessionInformation> sessions(std::int32_t deviceId) {
        std::vector<SessionInformation> records;
        qoerr::Status outcome;
        manager->getSessions(deviceId, records, outcome);
        EXPECT_EQ(outcome.code, 0);
        return records;
    }
    // The close function of the plug-in: closing unregisters.
    void closeByUnregistering() {
        qoslid::MutexCrossProcessLock held(manager.get(), status);
        // The function runs while `reserve` still has the lock held, so locking again here relies
        // on the lock being re-entrant for its thread. It captures the fixture, which outlives the
        // manager because tear-down resets the manager first.
        manager->setCloseFunction(held, [this](std::uint32_t vi) {
            ++closeCalls;
            qoerr::Status closing;
            qoslid::MutexCrossProcessLock again(manager.get(), closing);
            manager->unregisterSession(again, vi, closing);
            return 0;
        }, status);
    }

    qoerr::Status status;
    // Declared ahead of the manager, which holds pointers to this and to the mapping, so both are
    // still there when members are destroyed in reverse order.
    qoslid::test::DirectAutoClose autoClose;
    std::unique_ptr<qoslid::SharedMemory> memory;
    std::unique_ptr<qoslid::SessionManager> manager;
    int closeCalls = 0;
};

TEST_F(Registry, TheTwoHundredFiftySeventhRegistrationFailsAndChangesNothing) {
    // Each record gets a device and a vi of its own, so 256 registrations fill 256 places.
    for (std::uint32_t vi = 1; vi <= 256; ++vi) registerRecord(pluginRecord(static_cast<std::int32_t>(vi), vi), status);
    ASSERT_EQ(status.code, 0);
    // A copy of the whole mapping, so that the comparison below catches a change in any byte and
    // not just in the number of records.
    std::vector<char> before(static_cast<const char*>(memory->data()), static_cast<const char*>(memory->data()) + memory->size());
    qoerr::Status full;
    auto extra = pluginRecord(900, 900);
    extra.autoCloseMode = qoslid::kAutoCloseAnyProcess;
    registerRecord(extra, full);
    EXPECT_EQ(full.code, kTableFull);
    EXPECT_NE(std::string(full.text()).find("kSidlMaxNumSessionsExceeded"), std::string::npos);
    EXPECT_EQ(std::memcmp(before.data(), memory->data(), before.size()), 0);
    // The listener started for the refused mode-2 record is stopped again.
    EXPECT_EQ(autoClose.listening, std::vector<std::uint32_t>{900});
    EXPECT_EQ(autoClose.stopped, std::vector<std::uint32_t>{900});
}

TEST_F(Registry, ALiveOtherOwnerRefusesAndADeadOneIsDropped) {
    HelperProcess other;
    ASSERT_EQ(other.call("registry"), "ok");
    ASSERT_EQ(other.call("register 7 1 1"), "ok");
    ASSERT_EQ(sessions(7).size(), 1u);
    EXPECT_EQ(reserve(7), kReserved);
    // The owner is alive in another process, so the refusal comes without any attempt to close its
    // session.
    EXPECT_TRUE(autoClose.closes.empty());

    other.kill();  // dies while registered
    EXPECT_EQ(reserve(7), 0);
    registerRecord(pluginRecord(7, 2), status);
    const auto now = sessions(7);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].vi, 2u);
    // `pluginRecord` left this field 0, so the registration itself must have entered the owner.
    EXPECT_EQ(now[0].processId, qoslid::ProcessChecker::instance().currentProcessId());
}

// A refusal does not end the scan: the records of dead processes further on are still dropped.
TEST_F(Registry, ARefusalStillDropsTheDeadRecordsAfterIt) {
    HelperProcess live;
    HelperProcess dead;
    ASSERT_EQ(live.call("registry"), "ok");
    ASSERT_EQ(dead.call("registry"), "ok");
    ASSERT_EQ(live.call("register 8 1 1"), "ok");  // the lower index: met first
    ASSERT_EQ(dead.call("register 8 2 1"), "ok");
    dead.kill();
    // Reads the table's bytes directly instead of through the manager, so the count shows what is
    // really stored. No lock is taken: the live helper has answered its last command and is idle,
    // and the other one is dead.
    auto recordsOf8 = [this] {
        std::vector<SessionInformation> found;
        const auto* records = static_cast<const SessionInformation*>(memory->data());
        for (std::uint32_t i = 0; i < memory->size() / sizeof(SessionInformation); ++i) {
            if (!records[i].isFree() && records[i].deviceId == 8) found.push_back(records[i]);
        }
        return found;
    };
    // The dead process's record must still be there at this point; otherwise the check after
    // `reserve` would not show that the refused reservation removed it.
    ASSERT_EQ(recordsOf8().size(), 2u);

    EXPECT_EQ(reserve(8), kReserved);
    const auto left = recordsOf8();
    ASSERT_EQ(left.size(), 1u) << "the dead process's record stayed";
    EXPECT_EQ(left[0].vi, 1u);
    EXPECT_TRUE(autoClose.closes.empty());
}

TEST_F(Registry, AnOlderSessionOfThisProcessIsClosedFirst) {
    closeByUnregistering();
    registerRecord(pluginRecord(5, 10), status);
    registerRecord(pluginRecord(6, 11), status);
    // The reservation finds vi 10 on device 5, has it closed, and is admitted once the close
    // function has unregistered it. Device 6 is there to show that only the sessions of the
    // requested device are closed.
    EXPECT_EQ(reserve(5), 0);
    EXPECT_EQ(closeCalls, 1);
    ASSERT_EQ(autoClose.closes.size(), 1u);
    EXPECT_EQ(autoClose.closes[0].vi, 10u);
    EXPECT_EQ(autoClose.closes[0].mode, qoslid::kAutoCloseSameProcess);
    EXPECT_TRUE(sessions(5).empty());
    EXPECT_EQ(sessions(6).size(), 1u);
}

TEST_F(Registry, ACloseThatClosesNothingIsCalledOnceThenRefuses) {
    {
        qoslid::MutexCrossProcessLock held(manager.get(), status);
        // The comma expression counts the call and returns 0, as a successful close would, but
        // leaves the record in the table.
        manager->setCloseFunction(held, [this](std::uint32_t) { return ++closeCalls, 0; }, status);
    }
    registerRecord(pluginRecord(5, 10), status);
    // The record that remains decides, not the close function's result. One call in total shows
    // that the reservation does not keep retrying.
    EXPECT_EQ(reserve(5), kReserved);
    EXPECT_EQ(closeCalls, 1);
    EXPECT_EQ(sessions(5).size(), 1u);
}

TEST_F(Registry, NeverModeAndHigherPriorityRefuseWithoutClosing) {
    closeByUnregistering();
    auto never = pluginRecord(5, 10);
    never.autoCloseMode = qoslid::kAutoCloseNever;
    registerRecord(never, status);
    auto priority = pluginRecord(6, 11);
    // Device 6 keeps the mode that would normally allow closing, so its priority of 1 alone,
    // against the 0 of the other records, causes the refusal.
    priority.priority = 1;
    registerRecord(priority, status);
    EXPECT_EQ(reserve(5), kReserved);
    EXPECT_EQ(reserve(6), kReserved);
    EXPECT_EQ(closeCalls, 0);
}

TEST_F(Registry, UnregisteringVi0OrAnotherProcesssViChangesNothing) {
    HelperProcess other;
    ASSERT_EQ(other.call("registry"), "ok");
    ASSERT_EQ(other.call("register 3 3 1"), "ok");
    registerRecord(pluginRecord(4, 4), status);
    {
        qoslid::MutexCrossProcessLock held(manager.get(), status);
        manager->unregisterSession(held, 0, status);
        // Vi 3 is in the table but belongs to the helper, so this process may not remove it;
        // neither call is an error.
        manager->unregisterSession(held, 3, status);
    }
    EXPECT_EQ(sessions(3).size(), 1u);
    EXPECT_EQ(sessions(4).size(), 1u);
    {
        qoslid::MutexCrossProcessLock held(manager.get(), status);
        // The same call with this process's own vi does remove the record, so the calls above were
        // ignored for their argument and not for some other reason.
        manager->unregisterSession(held, 4, status);
    }
    EXPECT_TRUE(sessions(4).empty());
    EXPECT_EQ(status.code, 0);
}

TEST_F(Registry, LongNamesAreCutWithinTheirFieldAtACharacterBoundary) {
    auto full = pluginRecord(8, 8);
    std::memset(full.resourceName, 'a', sizeof full.resourceName);  // no terminator at all
    registerRecord(full, status);
    // 253 ASCII bytes, then a two-byte character that would end after byte 254.
    std::string accented(253, 'b');
    // The two-byte character would fill bytes 254 and 255, but only 254 bytes of a name are kept.
    // Cutting there would leave half a character, so the whole character goes and 253 bytes
    // remain.
    accented += "\xC3\xA9xyz";
    registerRecord(pluginRecord(9, 9, accented.c_str()), status);
    ASSERT_EQ(status.code, 0);

    char buffer[300];
    // This guard is held to the end of the test body and so is released before tear-down destroys
    // the manager.
    qoslid::MutexCrossProcessLock held(manager.get(), status);
    manager->getResourceName(held, 8, sizeof buffer, buffer, status);
    EXPECT_EQ(std::string(buffer), std::string(254, 'a'));
    manager->getResourceName(held, 9, sizeof buffer, buffer, status);
    EXPECT_EQ(std::string(buffer), std::string(253, 'b'));
    // The size counts the terminator: a buffer of 4 takes three characters and the closing zero.
    manager->getResourceName(held, 8, 4, buffer, status);
    EXPECT_EQ(std::string(buffer), "aaa");
    // No record has 77, so the buffer must keep what it held before the call.
    std::strcpy(buffer, "untouched");
    manager->getResourceName(held, 77, sizeof buffer, buffer, status);
    EXPECT_EQ(std::string(buffer), "untouched");
    // In a language's code page too: a caller's buffer without a terminator is neither read nor written.
    char unterminated[8];
    std::memset(unterminated, 'x', sizeof unterminated);
    manager->getResourceName(held, 77, sizeof unterminated, unterminated, 3, status);
    // The length is given explicitly because the array has no terminator to stop at.
    EXPECT_EQ(std::string(unterminated, sizeof unterminated), std::string(8, 'x'));
    EXPECT_EQ(status.code, 0);
}

TEST_F(Registry, TheManagerDropsThisProcesssRecordsWhenItGoes) {
    HelperProcess other;
    ASSERT_EQ(other.call("registry"), "ok");
    ASSERT_EQ(other.call("register 3 3 1"), "ok");
    registerRecord(pluginRecord(4, 4), status);
    // The mapping stays open while the manager is replaced, so the table is not zeroed in between.
    // The helper's record surviving confirms it: only this process's records were dropped.
    manager.reset();
    manager = std::make_unique<qoslid::SessionManager>(memory.get(), &autoClose, &qoslid::ProcessChecker::instance(), status);
    EXPECT_TRUE(sessions(4).empty());
    EXPECT_EQ(sessions(3).size(), 1u);
}

}  // namespace
