/*
 * Checks that the registry keeps attributes ordered by id and channel, finds them without regard
 * to case and refuses duplicate, unknown or wrongly typed requests. The fixture holds three
 * attributes, which a test registers through addAll or in an order of its own. Failures are caught
 * as a code and JSON details, and several tests then confirm that the registry kept its content.
 */
#include "atat/attribute_registry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "atat/attribute.h"
#include "report_matchers.h"

namespace {

using atattest::caught;

constexpr std::uint32_t kNotFound = 0xBFFA0012u;
constexpr std::uint32_t kWrongType = 0xBFFA0015u;
constexpr std::uint32_t kInternal = 0xBFFA4019u;

// Shared start of the ordered data in the reports that are compared in full.
const std::string kOrderedPrefix =
    R"("translator":"vklator_qoSwitch","translator_info":{"is_debug":"0","version":1,"ordered_data":[)";

class AttributeRegistryTest : public ::testing::Test {
protected:
    // Three distinct codes, so a test can tell a missing key, a wrong type and a misuse of add or
    // remove apart.
    atat::AttributeRegistry registry{kNotFound, kWrongType, kInternal};
    // Shares its id with channelText, so only the channel separates the two keys. A null channel
    // and an empty one both mean the device itself.
    atat::Attribute<int> deviceInt{1250005, nullptr, false, 1};
    atat::Attribute<double> deviceDouble{1050203, "", false, 2.0};
    atat::Attribute<std::string> channelText{1250005, "c1", false, "x"};

    void addAll() {
        registry.add(deviceInt);
        registry.add(deviceDouble);
        registry.add(channelText);
    }
    // Lists the keys by position, which exposes the registry's own order.
    std::vector<std::pair<std::uint32_t, std::string>> keys() const {
        std::vector<std::pair<std::uint32_t, std::string>> out;
        for (std::size_t i = 0; i < registry.size(); ++i) {
            out.emplace_back(registry.idAt(i), registry.channelNameAt(i));
        }
        return out;
    }
};

TEST_F(AttributeRegistryTest, OrdersByIdThenChannel) {
    // Added in an order that is not the sorted one, so the registry has to do the sorting.
    registry.add(channelText);
    registry.add(deviceInt);
    registry.add(deviceDouble);
    EXPECT_EQ(keys(), (std::vector<std::pair<std::uint32_t, std::string>>{
                          {1050203, ""}, {1250005, ""}, {1250005, "c1"}}));
}

TEST_F(AttributeRegistryTest, DuplicateKeyIgnoringCaseIsRefused) {
    addAll();
    // Differs from channelText in the case of the channel and in the value type; neither makes it
    // a new key.
    atat::Attribute<int> upper(1250005, "C1", false, 0);
    auto [code, details] = caught([&] { registry.add(upper); });
    EXPECT_EQ(code, kInternal);
    // The report gives the channel as the refused attribute spells it, C1, not as the registered
    // one does.
    EXPECT_EQ(details,
              R"({"error_constant":"errorInternalError","file":"AttributeRegistry","line":37,"component":"qozr9",)" +
                  kOrderedPrefix +
                  R"({"type":"usage","usage":"kUsageTypeAttributeIdentifier","value":1250005,"value_type":"uint32_t"},)"
                  R"({"type":"usage","usage":"kUsageTypeChannelName","value":"C1","value_type":"string"},)"
                  R"({"type":"comment","comment":"The attribute id was already added to the attribute registry."}]}})");
    EXPECT_EQ(registry.size(), 3u);
}

TEST_F(AttributeRegistryTest, FindMatchesChannelWithoutCase) {
    addAll();
    // Compares addresses: find must return the very object that was added, not an equal one.
    EXPECT_EQ(&registry.find(1250005, nullptr), static_cast<iattr::AttributeBaseInterface*>(&deviceInt));
    EXPECT_EQ(&registry.find(1250005, ""), static_cast<iattr::AttributeBaseInterface*>(&deviceInt));
    EXPECT_EQ(&registry.find(1250005, "C1"), static_cast<iattr::AttributeBaseInterface*>(&channelText));
    EXPECT_EQ(&registry.find(1050203, nullptr), static_cast<iattr::AttributeBaseInterface*>(&deviceDouble));
}

TEST_F(AttributeRegistryTest, FindOfUnknownKeyReportsWhatWasAsked) {
    addAll();
    // An empty channel is left out of the report, so only the id is listed.
    auto [code, details] = caught([&] { registry.find(1150001, ""); });
    EXPECT_EQ(code, kNotFound);
    EXPECT_EQ(details,
              R"({"error_constant":"errorAttributeNotFound","file":"AttributeRegistry","line":78,"component":"qozr9",)" +
                  kOrderedPrefix +
                  R"({"type":"usage","usage":"kUsageTypeAttributeIdentifier","value":1150001,"value_type":"uint32_t"}]}})");

    // The id is registered but not for this channel; find does not fall back to the device's
    // attribute.
    auto [code2, details2] = caught([&] { registry.find(1050203, "c9"); });
    EXPECT_EQ(code2, kNotFound);
    EXPECT_NE(details2.find(R"("usage":"kUsageTypeChannelName","value":"c9")"), std::string::npos);

    atat::AttributeRegistry empty(kNotFound, kWrongType, kInternal);
    EXPECT_THROW(empty.find(1, nullptr), qoerr::Exception);
}

TEST_F(AttributeRegistryTest, GetChecksTheValueType) {
    addAll();
    // The typed reference leads to the registered object, so a value set through it shows up in
    // deviceInt.
    iattr::PublicAPIAttributeInterface<int>& typed = registry.get<int>(1250005, nullptr);
    typed.setValue(5);
    EXPECT_EQ(deviceInt.getValue(), 5);
    EXPECT_EQ(registry.get<std::string>(1250005, "C1").getValue(), "x");

    auto [code, details] = caught([&] { registry.get<double>(1250005, ""); });
    EXPECT_EQ(code, kWrongType);
    EXPECT_NE(details.find(R"("error_constant":"errorWrongAttributeType","file":"AttributeRegistry","line":114)"),
              std::string::npos);
    // No attribute holds u32: asking for it is always the wrong type.
    EXPECT_THROW(registry.get<unsigned int>(1050203, nullptr), qoerr::Exception);
    // No attribute has id 1, so this fails whatever type is asked for.
    EXPECT_THROW(registry.get<bool>(1, nullptr), qoerr::Exception);
}

TEST_F(AttributeRegistryTest, DirtyFlagCoversAllAttributes) {
    EXPECT_FALSE(registry.isDirty());
    addAll();
    EXPECT_FALSE(registry.isDirty());
    // One dirty attribute is enough to make the whole registry dirty, while setDirty on the
    // registry writes the flag to each attribute.
    channelText.setDirty(true);
    EXPECT_TRUE(registry.isDirty());
    registry.setDirty(true);
    EXPECT_TRUE(deviceInt.isDirty() && deviceDouble.isDirty() && channelText.isDirty());
    registry.setDirty(false);
    EXPECT_FALSE(deviceInt.isDirty() || deviceDouble.isDirty() || channelText.isDirty());
    EXPECT_FALSE(registry.isDirty());
}

TEST_F(AttributeRegistryTest, RemoveTwiceFails) {
    addAll();
    registry.remove(channelText);
    EXPECT_EQ(registry.size(), 2u);
    auto [code, details] = caught([&] { registry.remove(channelText); });
    EXPECT_EQ(code, kInternal);
    EXPECT_NE(details.find(R"("file":"AttributeRegistry","line":51)"), std::string::npos);
    EXPECT_NE(details.find("Trying to remove an attribute that was not registered."), std::string::npos);
    // The failed second removal must not take out a neighbour.
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_THROW(registry.find(1250005, "c1"), qoerr::Exception);
}

TEST(AttributeRegistryGrowth, ManyAttributesStaySorted) {
    atat::AttributeRegistry registry(kNotFound, kWrongType, kInternal);
    std::vector<std::unique_ptr<atat::Attribute<int>>> attributes;
    for (int i = 0; i < 200; ++i) {
        // 37 and 50 share no factor, so the ids 1000 to 1049 come up in scattered order, four
        // times each: i = 1 gives 1037, i = 2 gives 1024, and i = 51 gives 1037 again. The channel
        // name keeps the keys distinct.
        const std::uint32_t id = 1000 + static_cast<std::uint32_t>((i * 37) % 50);
        attributes.push_back(std::make_unique<atat::Attribute<int>>(id, ("ch" + std::to_string(i)).c_str(), false, i));
        registry.add(*attributes.back());
    }
    for (std::size_t i = 1; i < registry.size(); ++i) {
        // Equal neighbours are allowed because each id occurs with four channels.
        ASSERT_LE(registry.idAt(i - 1), registry.idAt(i));
    }
    for (const auto& attribute : attributes) {
        EXPECT_EQ(&registry.find(attribute->getId(), attribute->getChannelName()),
                  static_cast<iattr::AttributeBaseInterface*>(attribute.get()));
    }
}

}  // namespace
