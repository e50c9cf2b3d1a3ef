// The check list: insertion order under one status, removal, and the full list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "atut/device_check_list.h"
#include "qoapal/kernel/debug_print.h"

namespace {

using atut::DeviceCheck;
using atut::DeviceCheckList;
using nQOAPALS100::tStatus;

// Appends its name to the shared log when it runs; fails with its code unless the status already failed.
class RecordingCheck final : public DeviceCheck {
public:
    RecordingCheck(std::string name, std::vector<std::string>& log, int32_t failWith = 0)
        : name_(std::move(name)), log_(log), failWith_(failWith) {}
    void check(tStatus& status) override {
        // Logged before the failure test below, so a check reached with a failed status still
        // leaves a trace that the list called it.
        log_.push_back(status.isFatal() ? name_ + " skipped" : name_);
        // The name is passed as the status's file, which lets a test tell which check recorded the
        // failure.
        if (status.isNotFatal() && failWith_ != 0) status.setCodeIfMoreSevere(failWith_, "test", name_.c_str(), 1);
    }

private:
    std::string name_;
    // Borrowed from the test, so the log must outlive the check.
    std::vector<std::string>& log_;
    int32_t failWith_;
};

std::vector<DeviceCheck*> entries(const DeviceCheckList& list) {
    std::vector<DeviceCheck*> result;
    for (uint64_t i = 0; i < list.size(); ++i) result.push_back(list.at(i));
    return result;
}

TEST(DeviceCheckList, RunsInInsertionOrderAndTheFirstFailureDecides) {
    std::vector<std::string> log;
    // With b failing as -11, c finds a failed status and never records its own -22; that is how
    // the test tells the first failure from the last.
    RecordingCheck a("a", log), b("b", log, -11), c("c", log, -22), d("d", log);
    DeviceCheckList list;
    tStatus status;
    for (DeviceCheck* check : {static_cast<DeviceCheck*>(&a), static_cast<DeviceCheck*>(&b),
                               static_cast<DeviceCheck*>(&c), static_cast<DeviceCheck*>(&d)}) {
        list.add(check, status);
    }
    ASSERT_EQ(status.code, 0);
    list.check(status);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c skipped", "d skipped"}));
    EXPECT_EQ(status.code, -11);
    EXPECT_STREQ(status.file, "b");

    // Emptied so that the final comparison covers the nested run alone.
    log.clear();
    DeviceCheckList empty;
    tStatus untouched;
    // A code set beforehand must survive, because an empty list calls nothing that could change
    // the status.
    untouched.setCodeIfMoreSevere(3, "w", "warning.cpp", 2);
    empty.check(untouched);
    EXPECT_EQ(untouched.code, 3);
    EXPECT_STREQ(untouched.file, "warning.cpp");

    // A list is itself a check and can sit in another list.
    DeviceCheckList outer;
    tStatus fresh;
    outer.add(&list, fresh);
    outer.add(&a, fresh);
    // The inner list passes the same status on, so the -11 recorded by b also makes the outer
    // list's own entry a run as skipped.
    outer.check(fresh);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c skipped", "d skipped", "a skipped"}));
    EXPECT_EQ(fresh.code, -11);
}

TEST(DeviceCheckList, RemoveKeepsTheOrderAndASecondRemovalChangesNothing) {
    std::vector<std::string> log;
    RecordingCheck a("a", log), b("b", log), c("c", log), stranger("x", log);
    DeviceCheckList list;
    tStatus status;
    list.add(&a, status);
    list.add(&b, status);
    list.add(&c, status);
    list.remove(&a);
    EXPECT_EQ(entries(list), (std::vector<DeviceCheck*>{&b, &c}));
    // Neither a nor stranger is in the list now, so both walks reach the end without erasing.
    list.remove(&a);
    list.remove(&stranger);
    EXPECT_EQ(entries(list), (std::vector<DeviceCheck*>{&b, &c}));
    // An added check goes to the end, not to its former place: {b, c} becomes {b, c, a}, and
    // removing c leaves {b, a}.
    list.add(&a, status);
    list.remove(&c);
    EXPECT_EQ(entries(list), (std::vector<DeviceCheck*>{&b, &a}));
    list.check(status);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    list.check(status);
    // The cleared list logs nothing more, so the count stays at the two entries from the run
    // before.
    EXPECT_EQ(log.size(), 2u);
}

// The hooks are installed as plain functions without a context argument, so what they receive is
// gathered in globals.
std::string gOutput;
std::vector<std::string> gAssertions;
void capture(const char* text) { gOutput += text; }
void recordAssertion(const nQOAPAL000::tSourceLocation& location, const char* assertion) {
    gAssertions.push_back(std::string(location.file) + ":" + std::to_string(location.line) + " " + assertion);
}

TEST(DeviceCheckList, AFullListReportsTheAssertionAndRefusesWithOutOfMemory) {
    std::vector<std::string> log;
    std::vector<RecordingCheck> checks;
    checks.reserve(65);
    // One check more than the list's 64 places. The vector is filled before any address is taken,
    // so the pointers handed to the list stay valid.
    for (int i = 0; i < 65; ++i) checks.emplace_back(std::to_string(i), log);
    DeviceCheckList list;
    tStatus status;
    for (int i = 0; i < 64; ++i) list.add(&checks[i], status);
    ASSERT_EQ(status.code, 0);
    ASSERT_EQ(list.size(), 64u);

    gOutput.clear();
    gAssertions.clear();
    // Hooked just around the one add that overflows, then restored, so the captured text belongs
    // to that call and later tests keep their own output.
    auto previousOutput = nQOAPAL000::setDebugOutput(&capture);
    auto previousHook = nQOAPAL000::setAssertionHook(&recordAssertion);
    // The 65th add: pushBack refuses, add records the failure, and the 64 entries already held
    // stay as they were.
    list.add(&checks[64], status);
    nQOAPAL000::setAssertionHook(previousHook);
    nQOAPAL000::setDebugOutput(previousOutput);

    EXPECT_EQ(status.code, -52000);
    EXPECT_STREQ(status.file, "atut/deviceCheck/DeviceCheckList");
    EXPECT_EQ(list.size(), 64u);
    EXPECT_EQ(list.at(63), &checks[63]);
    EXPECT_EQ(gAssertions, (std::vector<std::string>{"qoapal\\protons\\containers\\tArray:456 ASSERT(_size+n <= kMaxSize)"}));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(gOutput.rfind("[qozr9_driver|qoapal\\protons\\containers\\tArray|456] !!!ASSERT!!!\n", 0), 0u) << gOutput;
    EXPECT_NE(gOutput.find("|0456] ASSERT(_size+n <= kMaxSize)\n"), std::string::npos) << gOutput;
    EXPECT_EQ(std::count(gOutput.begin(), gOutput.end(), '\n'), 2) << "no message line follows: " << gOutput;

    // The checks that are in still all run; an add with a failed status, or of no check, does nothing.
    tStatus run;
    list.check(run);
    EXPECT_EQ(log.size(), 64u);
    // Frees a place first, so the unchanged size of 63 after the next add shows that the failed
    // status stopped it and not a full list.
    list.remove(&checks[0]);
    tStatus failed;
    failed.setCodeIfMoreSevere(-1, "t", "t", 1);
    list.add(&checks[64], failed);
    EXPECT_EQ(list.size(), 63u);
    tStatus nothing;
    list.add(nullptr, nothing);
    EXPECT_EQ(nothing.code, -52005);
    EXPECT_EQ(list.size(), 63u);
}

}  // namespace
