/*
 * Follows an attribute's desired value, coerced value, author and dirty flag through sets, resets,
 * reads and failures. Recording or throwing setters and a fake device getter are plugged in to
 * show which hooks run, in which order and what they see. The failure tests take a snapshot first
 * and compare it afterwards, because a failed change must bring back the values and the author.
 * Whether the dirty flag goes up depends on how far the change got.
 */
#include "atat/attribute.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "atat/continuous_range.h"
#include "report_matchers.h"

namespace {

using atattest::caught;

constexpr std::uint32_t kId = 1250005;

// Records the hooks it sees; optionally throws from one of them.
template <typename T>
class RecordingSetter : public atat::Setter<T> {
public:
    std::vector<std::string> calls;
    // Name of the hook that should throw; while empty it matches none.
    std::string throwIn;
    // The coerced value as each hook saw it, in step with calls.
    std::vector<T> appliedCoerced;

    void beforeSet(iattr::AttributeInterface<T>& a) override { record("beforeSet", a); }
    void beforeReset(iattr::AttributeInterface<T>& a) override { record("beforeReset", a); }
    void set(iattr::AttributeInterface<T>& a) override { record("set", a); }
    void afterReset(iattr::AttributeInterface<T>& a) override { record("afterReset", a); }

private:
    // Notes the call before it may throw, so a failing hook is recorded too.
    void record(const std::string& hook, iattr::AttributeInterface<T>& a) {
        calls.push_back(hook);
        appliedCoerced.push_back(a.getCoercedValue());
        if (hook == throwIn) {
            throw std::runtime_error("device refused " + hook);
        }
    }
};

// Reads the device: the coerced value becomes what the device reports.
class DeviceGetter : public atat::Getter<double> {
public:
    double deviceValue = 0.0;
    std::vector<std::string> calls;
    void notify(iattr::AttributeInterface<double>&) override { calls.push_back("notify"); }
    void get(iattr::AttributeInterface<double>& a) override {
        calls.push_back("get");
        // Writes only the coerced value; the desired value and the dirty flag stay as they are.
        a.setCoercedValue(deviceValue);
    }
};

// The state that a failed change must restore. The comparison is exact, without the tolerance of
// the ranges.
struct Snapshot {
    double desired;
    double coerced;
    std::uint32_t author;
    bool dirty;
    bool operator==(const Snapshot&) const = default;
};

// Reads the coerced value directly, since getValue would run the getter and could change what is
// being recorded.
Snapshot snapshot(atat::Attribute<double>& a) {
    return {a.getDesiredValue(), a.getCoercedValue(), a.getAuthor(), a.isDirty()};
}

TEST(Attribute, NewAttributeReadsItsDefault) {
    atat::Attribute<int> clean(kId, nullptr, false, 7);
    EXPECT_EQ(clean.getValue(), 7);
    EXPECT_EQ(clean.getDesiredValue(), 7);
    EXPECT_EQ(clean.getDefaultValue(), 7);
    // Author 0 means that nobody has written the value yet; setValue records 1 and setDesiredValue
    // 2.
    EXPECT_EQ(clean.getAuthor(), 0u);
    EXPECT_FALSE(clean.isAuthorPublicAPI());
    EXPECT_FALSE(clean.isAuthorDesiredWriter());
    EXPECT_FALSE(clean.isDirty());
    EXPECT_STREQ(clean.getChannelName(), "");

    atat::Attribute<std::string> dirty(kId, "c1", true, "abc");
    EXPECT_TRUE(dirty.isDirty());
    EXPECT_EQ(dirty.getValue(), "abc");
    EXPECT_STREQ(dirty.getChannelName(), "c1");
}

TEST(Attribute, SetValueCoercesMarksDirtyAndRunsBothHooksOnce) {
    // Clamps at the top only, so 12.0 becomes 10.0 instead of being refused.
    atat::ContinuousRange<double> range(0xBFFA0001u, 0.0, 10.0, false, true);
    RecordingSetter<double> setter;
    atat::Attribute<double> a(kId, "", false, 1.0, &range, nullptr, &setter);

    a.setValue(12.0);
    EXPECT_EQ(a.getAuthor(), 1u);
    EXPECT_TRUE(a.isAuthorPublicAPI());
    // The desired value keeps what the caller asked for; only the coerced one is clamped.
    EXPECT_EQ(a.getDesiredValue(), 12.0);
    EXPECT_EQ(a.getValue(), 10.0);
    EXPECT_TRUE(a.isDirty());
    EXPECT_EQ(setter.calls, (std::vector<std::string>{"beforeSet", "set"}));
    // set sees the new coerced value, beforeSet the old one.
    EXPECT_EQ(setter.appliedCoerced, (std::vector<double>{1.0, 10.0}));
}

TEST(Attribute, RepeatedSetChangesNothingButStillAppliesIt) {
    RecordingSetter<double> setter;
    atat::Attribute<double> a(kId, "", false, 1.0, nullptr, nullptr, &setter);
    a.setValue(3.0);
    // Clears the flag raised by the first set, so that the second one would be noticed if it
    // raised it again.
    a.setDirty(false);
    setter.calls.clear();

    a.setValue(3.0);
    // Value and author are both unchanged, so the attribute stays clean although the hooks run
    // again.
    EXPECT_EQ(snapshot(a), (Snapshot{3.0, 3.0, 1u, false}));
    EXPECT_EQ(setter.calls, (std::vector<std::string>{"beforeSet", "set"}));
}

TEST(Attribute, SetDesiredValueRunsNoHook) {
    RecordingSetter<int> setter;
    atat::Attribute<int> a(kId, "", false, 1, nullptr, nullptr, &setter);
    a.setDesiredValue(4);
    EXPECT_EQ(a.getAuthor(), 2u);
    EXPECT_TRUE(a.isAuthorDesiredWriter());
    EXPECT_TRUE(a.isDirty());
    EXPECT_EQ(a.getValue(), 4);
    // The value is stored and marked dirty, but the device is not told.
    EXPECT_TRUE(setter.calls.empty());

    // Same value, other author: still a change.
    a.setDirty(false);
    a.setValue(4);
    EXPECT_EQ(a.getAuthor(), 1u);
    EXPECT_TRUE(a.isDirty());
}

TEST(Attribute, ResetReturnsToDefaultWithResetHooks) {
    RecordingSetter<std::string> setter;
    atat::Attribute<std::string> a(kId, "", false, "default", nullptr, nullptr, &setter);
    a.setValue("other");
    a.setDirty(false);
    setter.calls.clear();

    // A reset also clears the author back to 0, and it uses its own pair of hooks instead of the
    // set hooks.
    a.reset();
    EXPECT_EQ(a.getDesiredValue(), "default");
    EXPECT_EQ(a.getCoercedValue(), "default");
    EXPECT_EQ(a.getAuthor(), 0u);
    EXPECT_TRUE(a.isDirty());
    EXPECT_EQ(setter.calls, (std::vector<std::string>{"beforeReset", "afterReset"}));
}

TEST(Attribute, FailingSetRestoresValuesAndMarksDirty) {
    // Both hooks run late in their change, when the new value is already stored, so there is
    // something to roll back.
    for (const char* failingHook : {"set", "afterReset"}) {
        SCOPED_TRACE(failingHook);
        RecordingSetter<double> setter;
        atat::Attribute<double> a(kId, "", false, 1.0, nullptr, nullptr, &setter);
        // Moves the attribute off its default (value 2.0, author 2), so that a restored state
        // cannot be mistaken for a reset one.
        a.setDesiredValue(2.0);
        a.setDirty(false);
        const Snapshot before = snapshot(a);
        setter.throwIn = failingHook;

        try {
            if (std::string(failingHook) == "set") {
                a.setValue(5.0);
            } else {
                a.reset();
            }
            // Reached only if the change went through; without it a missing exception would pass
            // unnoticed.
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), std::string("device refused ") + failingHook);
        }
        Snapshot expected = before;
        // The dirty flag is the one field that is not restored: it was false before and must be
        // true after the failure.
        expected.dirty = true;
        EXPECT_EQ(snapshot(a), expected);
    }
}

// The fields are remembered before the before hook runs: a hook that refreshes the coerced
// value from the device does not survive a failed change.
class RefreshingSetter : public atat::Setter<double> {
public:
    // Stands for a hook that reads the device just before a set; 99.0 must not be left behind.
    void beforeSet(iattr::AttributeInterface<double>& a) override { a.setCoercedValue(99.0); }
    void beforeReset(iattr::AttributeInterface<double>&) override {}
    void set(iattr::AttributeInterface<double>&) override { throw std::runtime_error("device refused set"); }
    void afterReset(iattr::AttributeInterface<double>&) override {}
};

TEST(Attribute, FailedChangeRestoresTheFieldsAsTheyWereBeforeTheBeforeHook) {
    RefreshingSetter setter;
    atat::Attribute<double> a(kId, "", false, 1.0, nullptr, nullptr, &setter);
    EXPECT_THROW(a.setValue(5.0), std::runtime_error);
    // Coerced is 1.0, not 99.0, so the rollback uses the state from before beforeSet.
    EXPECT_EQ(snapshot(a), (Snapshot{1.0, 1.0, 0u, true}));
}

TEST(Attribute, FailingBeforeHookChangesNothingAtAll) {
    RecordingSetter<double> setter;
    setter.throwIn = "beforeSet";
    atat::Attribute<double> a(kId, "", false, 1.0, nullptr, nullptr, &setter);
    const Snapshot before = snapshot(a);
    EXPECT_THROW(a.setValue(5.0), std::runtime_error);
    // Unlike a failure in set, this one comes before the change begins, so even the dirty flag
    // stays false.
    EXPECT_EQ(snapshot(a), before);
}

TEST(Attribute, NotSettableRefusesWithItsReportAndStillResets) {
    atat::NotSettable<double> setter(0xBFFA0016u);
    atat::Attribute<double> a(kId, "c1", false, 1.0, nullptr, nullptr, &setter);
    const Snapshot before = snapshot(a);

    auto [code, details] = caught([&] { a.setValue(2.0); });
    EXPECT_EQ(code, 0xBFFA0016u);
    EXPECT_EQ(details,
              R"({"error_constant":"errorCode","file":"NotSettable","line":62,"component":"qozr9",)"
              R"("translator":"vklator_qoSwitch","translator_info":{"is_debug":"0","version":1,"ordered_data":[)"
              R"({"type":"usage","usage":"kUsageTypeAttributeIdentifier","value":1250005,"value_type":"uint32_t"},)"
              R"({"type":"usage","usage":"kUsageTypeChannelName","value":"c1","value_type":"string"}]}})");
    EXPECT_EQ(snapshot(a), before);

    // Gets past the refusing setter because setDesiredValue runs no hook; this gives the reset
    // something to undo.
    a.setDesiredValue(3.0);
    a.reset();
    EXPECT_EQ(a.getValue(), 1.0);
    EXPECT_EQ(a.getAuthor(), 0u);
}

TEST(Attribute, NotSettableSetHookReportsLine70WithoutChannelForDevice) {
    atat::NotSettable<int> setter(0xBFFA0016u);
    atat::Attribute<int> a(kId, "", false, 1);
    auto [code, details] = caught([&] { setter.set(a); });
    EXPECT_EQ(code, 0xBFFA0016u);
    EXPECT_NE(details.find(R"("file":"NotSettable","line":70)"), std::string::npos);
    EXPECT_EQ(details.find("kUsageTypeChannelName"), std::string::npos);
}

TEST(Attribute, RangeErrorCarriesAttributeContextAndRollsBack) {
    // No range is given, so the NaN below is refused by NullRange with its own code.
    atat::Attribute<double> a(kId, "ch0", false, 1.0);
    a.setValue(2.0);
    a.setDirty(false);

    auto [code, details] = caught([&] { a.setValue(std::numeric_limits<double>::quiet_NaN()); });
    EXPECT_EQ(code, 0xBFFA9126u);
    // The range's own entries come first; the attribute then appends its id and channel.
    EXPECT_EQ(details,
              R"({"error_constant":"errorCode","file":"NullRange","line":82,"component":"qozr9",)"
              R"("translator":"vklator_qoSwitch","translator_info":{"is_debug":"0","version":1,"ordered_data":[)"
              R"({"type":"usage","usage":"kUsageTypeInvalidInput","value":"NaN","value_type":"float"},)"
              R"({"type":"comment","comment":"The input value is not a number."},)"
              R"({"type":"usage","usage":"kUsageTypeAttributeIdentifier","value":1250005,"value_type":"uint32_t"},)"
              R"({"type":"usage","usage":"kUsageTypeChannelName","value":"ch0","value_type":"string"}]}})");
    // The coercion failed after the change had begun: value and author are back, the dirty flag is
    // up.
    EXPECT_EQ(snapshot(a), (Snapshot{2.0, 2.0, 1u, true}));
}

TEST(Attribute, GetValueRefreshesThroughTheGetter) {
    DeviceGetter getter;
    getter.deviceValue = 42.0;
    atat::Attribute<double> a(kId, "", false, 1.0, nullptr, &getter, nullptr);
    EXPECT_EQ(a.getValue(), 42.0);
    // One read makes two calls, with notify ahead of get.
    EXPECT_EQ(getter.calls, (std::vector<std::string>{"notify", "get"}));
    EXPECT_EQ(a.getDesiredValue(), 1.0);
    // Taking a value over from the device is not a change that has to be written to it.
    EXPECT_FALSE(a.isDirty());
}

TEST(Attribute, EveryInterfaceReachesTheSameState) {
    atat::Attribute<int> a(kId, "x", false, 1);
    // Three views of one object: a value set through one must be readable through the others.
    iattr::PublicAPIAttributeInterface<int>& pub = a;
    iattr::AttributeInterface<int>& full = a;
    iattr::AttributeBaseInterface& base = a;
    pub.setValue(9);
    EXPECT_EQ(full.getCoercedValue(), 9);
    EXPECT_EQ(full.getDesiredValue(), 9);
    EXPECT_TRUE(base.isDirty());
    EXPECT_EQ(&full.getAttribute(), &full);
    EXPECT_EQ(base.getId(), kId);
    EXPECT_STREQ(base.getChannelName(), "x");
}

}  // namespace
