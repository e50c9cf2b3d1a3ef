/*
 * Exercises the attribute container through the registry, as a caller would. Values go in through
 * the public attribute interface and are then compared with what the proxy, the drive limit filter
 * and the channel records hold. The fixture owns the session, the registry and the container, and
 * can rebuild the container over an unchanged session. Sessions count as simulated unless the
 * derived fixture for real ones is used.
 */
#include <atat/attribute_registry.h>
#include <gtest/gtest.h>
#include <qoapal/throwing_status.h>
#include <sass/switch_attributes.h>
#include <zr9/identity.h>

#include <memory>
#include <string>
#include <vector>

#include "simulated_session.h"
#include "zr9_report.h"

namespace {

using zr9report::code;
using zr9report::raised;
namespace id = sass::switchAttributeIds;

class SwitchAttributes : public ::testing::Test {
protected:
    explicit SwitchAttributes(bool simulated = true)
        : s("TK21/2-Wire 4x64 Matrix", zr9::kSubsystemIdTK21), registry(0xBFFA000Cu, 0xBFFA0020u, 0xBFFA5000u) {
        build(simulated);
    }
    void build(bool simulated) {
        // The old container must leave the registry before the new one registers the same ids. The
        // assignment alone would build the new one first, with the old attributes still entered.
        container.reset();
        container = std::make_unique<sass::AttributeContainer>(
            *s.proxy, s.topology, s.state->connectionStates, s.caps.getTimingCaps().settlingTimeUs,
            s.state->channelStates, *s.relayApi, *s.filter, simulated, registry);
    }
    // The empty default channel addresses the attributes that belong to the whole module.
    template <typename T>
    iattr::PublicAPIAttributeInterface<T>& attr(std::uint32_t attributeId, const char* channel = "") {
        return registry.get<T>(attributeId, channel);
    }
    // Asks the proxy directly, past the attribute, so a test sees what really reached the module.
    std::uint32_t moduleSettlingTime() {
        qoerr::ThrowingApalStatus status;
        return s.proxy->getSettlingTime(status);
    }

    // Destroyed in reverse order: the container goes first, while the registry it must leave and
    // the session it refers to still exist.
    apitest::SimulatedSession s;
    atat::AttributeRegistry registry;
    std::unique_ptr<sass::AttributeContainer> container;
};

TEST_F(SwitchAttributes, RegistersEveryAttributeAndRemovesThemAgain) {
    // Three module attributes plus a source and a configuration mark for each channel: with 4 rows
    // and 64 columns that is 3 + 2 * 68 = 139.
    EXPECT_EQ(registry.size(), 3u + 2u * s.topology.channels.size());
    container.reset();
    EXPECT_EQ(registry.size(), 0u);
}

// The two ends of the range behave differently: one microsecond is silently raised to the minimum,
// while 10.5 s is refused. The default of 10 s is only the desired value and is not written to the
// module, so the first read still gives the model's own time.
TEST_F(SwitchAttributes, SettlingTimeIsRaisedToTheModelMinimumAndRefusedAboveTenSeconds) {
    auto& settling = attr<double>(id::kSettlingTime);
    EXPECT_EQ(settling.getDesiredValue(), 10.0);  // the default
    const std::uint32_t minimumUs = s.caps.getTimingCaps().settlingTimeUs;
    EXPECT_DOUBLE_EQ(settling.getValue(), minimumUs / 1e6);  // read from the module

    settling.setValue(0.000001);
    EXPECT_EQ(moduleSettlingTime(), minimumUs);
    EXPECT_DOUBLE_EQ(settling.getValue(), minimumUs / 1e6);
    settling.setValue(10.0);
    EXPECT_EQ(moduleSettlingTime(), 10000000u);
    settling.setValue(0.0123456789);
    EXPECT_EQ(moduleSettlingTime(), 12345u);  // truncated

    const auto report = raised([&] { settling.setValue(10.5); });
    EXPECT_EQ(report.code, code(0xBFFA0010u));
    EXPECT_EQ(report.errorConstant, "errorCode");
    // This attribute's texts are keyed on a longer "file" than the range's own reports.
    EXPECT_EQ(report.file + ":" + std::to_string(report.line), "atat/ranges/ContinuousRange:135");
    ASSERT_EQ(report.items.size(), 4u);
    EXPECT_EQ(report.items[0].rfind("usage:kUsageTypeRequestedValue=", 0), 0u);
    EXPECT_EQ(report.items[1].rfind("usage:kUsageTypeMinValue=", 0), 0u);
    EXPECT_EQ(report.items[2].rfind("usage:kUsageTypeMaxValue=", 0), 0u);
    EXPECT_EQ(report.items[3], "usage:kUsageTypeAttributeIdentifier=1250004");
    // Rolled back: the module and the attribute keep the last accepted value.
    EXPECT_EQ(moduleSettlingTime(), 12345u);
    // The desired value keeps the fraction of a microsecond that was cut off on the way to the
    // module.
    EXPECT_DOUBLE_EQ(settling.getDesiredValue(), 0.0123456789);
}

TEST_F(SwitchAttributes, DebounceIsReadOnly) {
    auto& debounced = attr<bool>(id::kIsDebounced);
    EXPECT_TRUE(debounced.getDesiredValue());
    EXPECT_TRUE(debounced.getValue());
    // One busy answer makes the next read false, which shows that the getter asks anew and does
    // not return the default of true.
    s.proxy->isBusyAnswers = {true};
    EXPECT_FALSE(debounced.getValue());
    const auto report = raised([&] { debounced.setValue(false); });
    EXPECT_EQ(report.code, code(0xBFFA000Du));
    EXPECT_TRUE(debounced.getDesiredValue());
}

// With the limit lifted, all relays can be driven at once. Turning the attribute off again is
// accepted while they are still driven.
TEST_F(SwitchAttributes, InfinitePowerBudgetOnlyOnASimulatedSession) {
    auto& budget = attr<bool>(id::kInfinitePowerBudget);
    EXPECT_FALSE(budget.getValue());
    budget.setValue(true);
    EXPECT_TRUE(budget.getValue());
    EXPECT_TRUE(s.filter->infinite());
    // Every relay at once, beyond the model's drive limit.
    std::string all;
    // Joins the names with commas, with none before the first, because relayControl takes the
    // whole list as one string.
    for (std::size_t i = 0; i < s.relays.names().size(); ++i) all += (i ? "," : "") + s.relays.names().getName(i);
    s.relayApi->relayControl(all.c_str(), 21);
    EXPECT_EQ(s.drivenCount(), s.relays.names().size());
    budget.setValue(false);
    EXPECT_FALSE(s.filter->infinite());
}

// The same session, but the container is told that it is not simulated.
class RealSessionAttributes : public SwitchAttributes {
protected:
    RealSessionAttributes() : SwitchAttributes(false) {}
};

TEST_F(RealSessionAttributes, InfinitePowerBudgetIsRefusedAndRolledBack) {
    auto& budget = attr<bool>(id::kInfinitePowerBudget);
    const auto report = raised([&] { budget.setValue(true); });
    EXPECT_EQ(report.code, code(0xBFFA0010u));
    EXPECT_EQ(report.errorConstant, "vori_constants::ERR_INVALID_VALUE");
    EXPECT_EQ(report.file + ":" + std::to_string(report.line), "InfiniteRelayDriveLimitGetterAndSetter:73");
    // An assert, since the lines below index into the items and must not run on a shorter list.
    ASSERT_GE(report.items.size(), 2u);
    EXPECT_EQ(report.items[0], "usage:kUsageTypeInvalidValue=true");
    EXPECT_EQ(report.items[1], "usage:kUsageTypeAttributeId=1200247");
    EXPECT_FALSE(budget.getValue());
    EXPECT_FALSE(s.filter->infinite());
    // Turning the budget off is allowed on a real session too, so this must not throw.
    budget.setValue(false);
}

// Follows r0 through its marks: source, refused as configuration, back to normal, then
// configuration. In between, c0 is refused a mark because the path r1->c0 uses it.
TEST_F(SwitchAttributes, ChannelMarksFollowTheBufferAndAreRefusedWhileInUse) {
    auto& source = attr<bool>(id::kIsSourceChannel, "R0");  // any letter case finds the channel
    auto& configuration = attr<bool>(id::kIsConfigurationChannel, "r0");
    EXPECT_FALSE(source.getValue());
    EXPECT_FALSE(configuration.getDesiredValue());

    source.setValue(true);
    EXPECT_TRUE(source.getValue());
    EXPECT_EQ(s.committedBytes()[0], 'T');  // committed: visible after a fresh acquire
    EXPECT_EQ(s.state->channelStates[s.channel("r0")].usage, sass::ChannelUsage::Source);

    auto report = raised([&] { configuration.setValue(true); });  // a source cannot become configuration
    EXPECT_EQ(report.code, code(0xBFFA2003u));
    EXPECT_EQ(report.errorConstant, "vori_constants::ERR_RSRC_IN_USE");
    EXPECT_EQ(report.items.at(0), "usage:kUsageTypeChannelName=r0");
    // After the refusal the desired value is false again, not the true that was asked for.
    EXPECT_FALSE(configuration.getDesiredValue());
    EXPECT_FALSE(configuration.getValue());

    const std::size_t releases = s.proxy->releaseCount();
    source.setValue(true);  // same value, same author: nothing at all
    // r0 has to lose its source mark here, or the configuration mark further down would be refused
    // as well.
    source.setValue(false);
    EXPECT_FALSE(source.getValue());

    s.channels->connect("r1->c0");
    auto& connected = attr<bool>(id::kIsSourceChannel, "c0");
    report = raised([&] { connected.setValue(true); });
    EXPECT_EQ(report.code, code(0xBFFA2003u));
    EXPECT_FALSE(connected.getValue());
    EXPECT_GT(s.proxy->releaseCount(), releases);

    configuration.setValue(true);
    s.channels->connect("c1->c2");  // routed through the new configuration channel
    // Two columns meet only over a row, and r0 may serve as the hop now that it is a configuration
    // channel.
    EXPECT_EQ(s.path("c1", "c2"), "c1->r0,r0->c2");
}

// The marks live in the session's buffer and outlast the container. The rebuilt one reads them in
// its constructor, so the desired value is true without any set on the new attribute.
TEST_F(SwitchAttributes, ChannelMarksOfTheBufferBecomeTheDefaults) {
    attr<bool>(id::kIsConfigurationChannel, "r3").setValue(true);
    build(true);
    EXPECT_TRUE(attr<bool>(id::kIsConfigurationChannel, "r3").getDesiredValue());
    EXPECT_FALSE(attr<bool>(id::kIsSourceChannel, "r3").getDesiredValue());
}

}  // namespace
