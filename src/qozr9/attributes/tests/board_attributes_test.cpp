/*
 * Checks the board attributes against the capability tables and a fake board, and the sessionless
 * attributes against the same tables. Most expected values are read from the loaded capabilities,
 * so the tests follow changes in those tables, while the attribute count and the error codes are
 * written out. The board, getter, topology and registry are declared before the container, because
 * it borrows them and takes its attributes out of the registry when it is destroyed.
 */
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <functional>
#include <string>
#include <vector>

#include "../../instrument/tests/fake_board.h"
#include "ascapsu/capabilities_manager.h"
#include "atat/attribute_registry.h"
#include "qoerr/exception.h"
#include "qozr9/attribute_container.h"
#include "qozr9/sessionless_attributes_container.h"
#include "zr9/identity.h"

namespace qozr9 {
namespace {

namespace id = attributeIds;

using zr9test::codeOf;

constexpr std::int32_t kNotSettable = static_cast<std::int32_t>(0xBFFA000Du);

// Takes the place of the topology's initially-connected-channels getter. The attribute starts with
// an empty text, so reading "ch0->ch1" shows that the value came through the getter.
class FixedText : public atat::Getter<std::string> {
 public:
  void notify(iattr::AttributeInterface<std::string>&) override {}
  void get(iattr::AttributeInterface<std::string>& attribute) override { attribute.setCoercedValue("ch0->ch1"); }
};


// channelNames(3) gives ch0, ch1 and ch2.
std::vector<std::string> channelNames(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back("ch" + std::to_string(i));
  return names;
}

// For each model, reads back all the attributes, tries to write each one, and checks that
// destroying the container empties the registry.
TEST(BoardAttributes, EveryModelReportsItsCapabilitiesAndRefusesWrites) {
  for (const auto& model : zr9::kModels) {
    SCOPED_TRACE(model.name);
    const ascapsu::CapabilitiesInterface* caps =
        ascapsu::CapabilitiesManager::instance().getCapabilities(model.subsystemId);
    // A failed ASSERT returns from the whole test, so the null pointer is not dereferenced and the
    // remaining models are not run.
    ASSERT_NE(caps, nullptr);
    const auto* topology = caps->defaultTopology();
    ASSERT_NE(topology, nullptr);
    const ascapsu::SignalCaps& signal = caps->getSignalCaps();
    test::FakeBoard board;
    board.rawTemperature = 6400;
    FixedText initial;
    sass::Topology shape(channelNames(12));
    atat::AttributeRegistry registry(0xBFFA000Cu, 0xBFFA0021u, 0xBFFA4019u);
    {
      // The inner scope ends the container's life before the registry's, so the registry can still
      // be inspected afterwards.
      AttributeContainer container(board, *topology->second, signal,
                                   static_cast<std::int32_t>(caps->getDeviceCaps().relayCount), "SN-0042",
                                   caps->getDeviceCaps().modelName, shape, initial, registry);
      // One entry for each add call in the constructor: 5 integers, 13 doubles including the
      // temperature, and 3 strings. Adding an attribute means raising this number.
      EXPECT_EQ(registry.size(), 21u);
      auto integer = [&](std::uint32_t attribute) { return registry.get<int>(attribute, "").getValue(); };
      auto real = [&](std::uint32_t attribute) { return registry.get<double>(attribute, "").getValue(); };
      auto text = [&](std::uint32_t attribute) { return registry.get<std::string>(attribute, "").getValue(); };
      EXPECT_EQ(integer(id::kChannelCount), 12);
      EXPECT_EQ(integer(id::kRows), static_cast<int>(topology->second->rows));
      EXPECT_EQ(integer(id::kColumns), static_cast<int>(topology->second->columns));
      EXPECT_EQ(integer(id::kWireMode), static_cast<int>(topology->second->wireMode));
      EXPECT_EQ(integer(id::kNumberOfRelays), static_cast<int>(caps->getDeviceCaps().relayCount));
      // Pairs each id with the field it must come from, so two exchanged ratings are noticed
      // wherever the model gives them different values.
      const std::pair<std::uint32_t, double> ratings[] = {
          {id::kBandwidth, signal.bandwidthHz},
          {id::kCharacteristicImpedance, signal.characteristicImpedance},
          {id::kMaxAcVoltage, signal.maxAcVoltageV},
          {id::kMaxCarryAcCurrent, signal.maxCarryAcCurrentA},
          {id::kMaxCarryAcPower, signal.maxCarryAcPowerW},
          {id::kMaxCarryDcCurrent, signal.maxCarryDcCurrentA},
          {id::kMaxCarryDcPower, signal.maxCarryDcPowerW},
          {id::kMaxDcVoltage, signal.maxDcVoltageV},
          {id::kMaxSwitchingAcCurrent, signal.maxSwitchingAcCurrentA},
          {id::kMaxSwitchingAcPower, signal.maxSwitchingAcPowerW},
          {id::kMaxSwitchingDcCurrent, signal.maxSwitchingDcCurrentA},
          {id::kMaxSwitchingDcPower, signal.maxSwitchingDcPowerW},
      };
      // Exact comparison of doubles works because the ratings are copied, not computed.
      for (const auto& [attribute, value] : ratings) EXPECT_EQ(real(attribute), value) << attribute;
      // 25.0 is also the attribute's starting value, so this line alone does not show a board
      // read; the temperature test below does.
      EXPECT_EQ(real(id::kTemperature), 25.0);
      EXPECT_EQ(text(id::kSerialNumber), "SN-0042");
      EXPECT_EQ(text(id::kInstrumentModel), caps->getDeviceCaps().modelName);
      EXPECT_EQ(text(id::kInitialChannelState), "ch0->ch1");

      // Every board attribute refuses writes.
      for (std::size_t i = 0; i < registry.size(); ++i) {
        // Walking the registry by index brings newly added attributes into the write check without
        // a list to maintain.
        const std::uint32_t attribute = registry.idAt(i);
        std::int32_t code = 0;
        // The id does not tell the value type, so the casts try int and then double; whatever is
        // left is fetched as a string. An attribute of a fourth type would need its own branch.
        if (auto* asInt = dynamic_cast<iattr::PublicAPIAttributeInterface<int>*>(&registry.find(attribute, ""))) {
          code = codeOf([&] { asInt->setValue(1); });
        } else if (auto* asReal =
                       dynamic_cast<iattr::PublicAPIAttributeInterface<double>*>(&registry.find(attribute, ""))) {
          code = codeOf([&] { asReal->setValue(1.0); });
        } else {
          code = codeOf([&] { registry.get<std::string>(attribute, "").setValue("x"); });
        }
        EXPECT_EQ(code, kNotSettable) << attribute;
      }
      // The loop tried to write 1 to this attribute; the old value must still be there.
      EXPECT_EQ(integer(id::kChannelCount), 12);
    }
    // The destructor has removed what the constructor registered.
    EXPECT_EQ(registry.size(), 0u);
  }
}

// Changes the raw value between two reads of the same attribute; a cached value would still give
// 25.0 the second time.
TEST(BoardAttributes, TemperatureIsReadFromTheBoardOnEveryRead) {
  const auto* caps = ascapsu::CapabilitiesManager::instance().getCapabilities(zr9::kSubsystemIdTK21);
  ASSERT_NE(caps, nullptr);
  test::FakeBoard board;
  FixedText initial;
  sass::Topology shape(channelNames(2));
  atat::AttributeRegistry registry(0xBFFA000Cu, 0xBFFA0021u, 0xBFFA4019u);
  // Relay count 1, the empty serial number and the model name "m" are fillers that this test does
  // not look at.
  AttributeContainer container(board, *caps->defaultTopology()->second, caps->getSignalCaps(), 1, "", "m", shape,
                               initial, registry);
  auto& temperature = registry.get<double>(id::kTemperature, "");
  board.rawTemperature = 6400;
  EXPECT_EQ(temperature.getValue(), 25.0);
  board.rawTemperature = 0;
  EXPECT_EQ(temperature.getValue(), 0.0);
  // Two getValue calls, two board reads: neither creating the container nor looking up the
  // attribute reads the temperature.
  EXPECT_EQ(board.temperatureReads, 2);
}

// Both containers share one registry. The second fails at its first attribute, whose id is already
// registered, while its registered_ is still 0. Its rollback therefore removes nothing, and the
// entries of the first container stay.
TEST(BoardAttributes, ADuplicateRegistrationThrowsAndLeavesTheRegistryAsItWas) {
  const auto* caps = ascapsu::CapabilitiesManager::instance().getCapabilities(zr9::kSubsystemIdTK11);
  test::FakeBoard board;
  FixedText initial;
  sass::Topology shape(channelNames(2));
  atat::AttributeRegistry registry(0xBFFA000Cu, 0xBFFA0021u, 0xBFFA4019u);
  AttributeContainer first(board, *caps->defaultTopology()->second, caps->getSignalCaps(), 1, "", "m", shape, initial,
                           registry);
  EXPECT_THROW(AttributeContainer(board, *caps->defaultTopology()->second, caps->getSignalCaps(), 1, "", "m", shape,
                                  initial, registry),
               qoerr::Exception);
  EXPECT_EQ(registry.size(), 21u);
}

// Covers the constant texts, their refusal of a channel name, an unanswered id, and the two texts
// computed from the tables.
TEST(SessionlessAttributes, FixedAndComputedTexts) {
  const auto* caps = ascapsu::CapabilitiesManager::instance().getCapabilities(zr9::kSubsystemIdTK21);
  ASSERT_NE(caps, nullptr);
  SessionlessAttributesContainer container(*caps);
  EXPECT_EQ(container.getAttribute(id::kHasSlowCommDevice, ""), "{\"HasSlowCommDevice\":false}");
  EXPECT_EQ(container.getAttribute(id::kSupportsMulticardDevices, ""), "{\"SupportsMulticardDevices\":false}");
  EXPECT_EQ(codeOf([&] { container.getAttribute(id::kHasSlowCommDevice, "ch0"); }),
            static_cast<std::int32_t>(0xBFFA0010u));
  // 1151004 lies between the answered ids 1151003 and 1151006 but is not answered itself.
  EXPECT_EQ(codeOf([&] { container.getAttribute(1151004, ""); }), static_cast<std::int32_t>(0xBFFA000Cu));

  // Builds the expected array by hand in the table's own order, as topologyNames does; names a and
  // b give ["a","b"]. This holds only for names that JSON need not escape.
  std::string expectedNames = "[";
  for (const auto& [name, shape] : caps->getTopologyCaps()) {
    // A size above 1 means a name already follows the bracket, so a comma is due.
    if (expectedNames.size() > 1) expectedNames += ",";
    expectedNames += "\"" + name + "\"";
    EXPECT_EQ(container.getAttribute(id::kNumberOfBanks, name.c_str()),
              "{\"NumberOfBanks\":" + std::to_string(shape->banks) + "}");
  }
  // The channel name has no effect on the name list, even when it is not empty.
  EXPECT_EQ(container.getAttribute(id::kTopologyNames, "ignored"), expectedNames + "]");
}

// Three names the lookup must refuse: one in the wrong case, one belonging to another model, and
// null, which has an error code of its own.
TEST(SessionlessAttributes, TopologiesAreMatchedExactlyWithinTheModel) {
  const auto* tk21 = ascapsu::CapabilitiesManager::instance().getCapabilities(zr9::kSubsystemIdTK21);
  const auto* tk11 = ascapsu::CapabilitiesManager::instance().getCapabilities(zr9::kSubsystemIdTK11);
  SessionlessAttributesContainer container(*tk21);
  const std::string own = tk21->getTopologyCaps().begin()->first;
  std::string otherCase = own;
  // toupper is undefined for negative values, hence the cast to unsigned char. The name needs at
  // least one lowercase letter, or otherCase would equal own and be found.
  for (char& c : otherCase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  constexpr std::int32_t kInvalidTopology = static_cast<std::int32_t>(0xBFFA400Du);
  EXPECT_EQ(codeOf([&] { container.getAttribute(id::kNumberOfBanks, otherCase.c_str()); }), kInvalidTopology);
  // Relies on the first TK11 topology name being absent from the TK21 table.
  EXPECT_EQ(codeOf([&] { container.getAttribute(id::kNumberOfBanks, tk11->getTopologyCaps().begin()->first.c_str()); }),
            kInvalidTopology);
  EXPECT_EQ(codeOf([&] { container.getAttribute(id::kNumberOfBanks, nullptr); }),
            static_cast<std::int32_t>(0xBFFA0058u));
}

}  // namespace
}  // namespace qozr9
