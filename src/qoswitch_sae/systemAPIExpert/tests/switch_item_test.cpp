// Switch items over a configuration with present, absent, simulated, unconfigured and unknown
// modules: their tags, names, refresh after a module left, rename, reset and self test.
#include <gtest/gtest.h>

#include <boost/numeric/conversion/cast.hpp>

#include <map>

#include "fake_qozr9.h"
#include "item_fixture.h"
#include "qoerr/exception.h"
#include "sysapicpp/hresult_exception.h"
#include "sysapicpp/item_cache.h"
#include "sysapicpp/item_cache_expert.h"
#include "sysapicpp/notification_handlers.h"

namespace item_test {
namespace {

using Tags = std::map<ULONG, std::string>;

// Builds one member of the "devices" object. The serial number, device id, slot 4 and topology are
// common to the entries; members supplies the rest and must not be empty, since a comma precedes
// it.
std::string entry(const std::string& key, const std::string& members) {
    return "\"" + key + "\":{\"serial_number\":\"S\",\"device_id\":31265,\"pxi_slot_number\":4,"
                        "\"configured_topology\":\"TK21/2-Wire 4x64 Matrix\"," + members + "}";
}

const config_test::FakeModule kPresent = config_test::makeModule(1, 2, "A1");
// Each key takes its own slot number because the keys become member names of one JSON object.
const std::string kAbsent = absentKey(1);
const std::string kSimulated = absentKey(2);
const std::string kUnconfigured = absentKey(3);
const std::string kUnknown = absentKey(4);
const std::string kTruncated = absentKey(5);

// The subsystem id decides the model: 31265 and 31249 are expected to give a product name, 31232
// the unconfigured switch, and 31487 no model. 31265.9 checks that a fraction is cut off and not
// rounded, as rounding would give 31266. The simulated entry has no alias, so its name tag is
// expected to be an empty string.
std::string devices() {
    return entry(kAbsent, R"("alias":"Gone","simulated":false,"subsystem_id":31265,"pxi_chassis_number":1)") + "," +
           entry(kSimulated, R"("simulated":true,"subsystem_id":31249,"pxi_chassis_number":12)") + "," +
           entry(kUnconfigured, R"("alias":"New","simulated":false,"subsystem_id":31232,"pxi_chassis_number":-1)") +
           "," + entry(kUnknown, R"("alias":"Odd","simulated":false,"subsystem_id":31487,"pxi_chassis_number":2)") +
           "," + entry(kTruncated, R"("alias":"Cut","simulated":false,"subsystem_id":31265.9,"pxi_chassis_number":3)");
}

// The members depend on each other in their order of declaration: the factory is built from the
// configuration and the cache from the factory. Changing the order would hand out members that are
// not yet constructed, and would destroy them in the wrong order.
class SwitchItems : public ::testing::Test {
protected:
    SwitchItems() : config_(devices(), {kPresent}), factory_(config_.sync(), config_.editing()) {}

    // The cache goes by item names, so a device key has to be translated first.
    sysapicpp::ItemPtr item(const std::string& key) { return cache_.getItem(qoswitch_sae::itemNameFromDeviceKey(key)); }
    // The item's bag after a refresh (a failing refresh leaves what was written so far).
    sysapicpp::PropertyBagHandle refreshed(const std::string& key) {
        const sysapicpp::ItemPtr held = item(key);
        try {
            held->refresh();
        } catch (const std::exception&) {
        }
        return held->getPropertyBag();
    }
    // Translates just the HRESULT exception; any other exception escapes and fails the test, so a
    // wrong kind of error is not mistaken for a result.
    static HRESULT resultOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const sysapicpp::HResultException& error) {
            return error.hresult();
        }
        return S_OK;
    }
    // The counterpart for status exceptions. A call that does not throw gives 0 and leaves details
    // as it was.
    static std::int32_t statusOf(const std::function<void()>& call, std::string* details = nullptr) {
        try {
            call();
        } catch (const qoerr::Exception& error) {
            if (details != nullptr) *details = error.status().text();
            return error.status().code;
        }
        return 0;
    }

    ItemConfiguration config_;
    qoswitch_sae::SwitchItemFactory factory_;
    sysapicpp::ItemCache cache_{factory_};
};

TEST(ItemNames, PciAndUsbKeysHaveTheirFirstSlashReplaced) {
    // Only the first slash changes, and only behind an upper-case "PCI:" or "USB:", so "PCI:x/y/z"
    // becomes "PCI:x-y/z" while "pci:x/y" stays. "PC" is shorter than either prefix and must pass
    // through unharmed.
    const std::pair<const char*, const char*> cases[] = {
        {"PCI:x/y/z", "PCI:x-y/z"}, {"USB:a/b", "USB:a-b"}, {"pci:x/y", "pci:x/y"},
        {"SIM:a/b", "SIM:a/b"},     {"PCI:none", "PCI:none"}, {"PC", "PC"},
    };
    for (const auto& [key, name] : cases) EXPECT_EQ(qoswitch_sae::itemNameFromDeviceKey(key), name) << key;
}

TEST_F(SwitchItems, TagsOfEveryKindOfEntry) {
    cache_.synchronize();
    const std::string path = kPresent.interfacePath;
    const std::map<std::string, Tags> expected = {
        {kPresent.resource,
         {{0x01024000, "i:1"}, {0x01009000, "b:0"}, {0x01072000, "b:0"}, {0x01070000, "s:" + path},
          {0x1000A000, "s:" + path}, {0x01006000, "s:QO PXIe-TK21"}, {0x1000B000, "b:1"}, {0x1000C000, "b:1"},
          {0x0100A000, "s:"}, {0x0101F000, "s:Switch1"}, {0x01018000, "u:1"}, {0x01019000, "u:2"},
          {0x01030000, "i:1"}, {0x01031000, "i:4"}, {0x01003000, "u:6737"}, {0x01005000, "u:31265"},
          {0x0103E000, "u:31265"}, {0x01075000, "s:"}}},
        {kAbsent,
         {{0x01024000, "i:0"}, {0x01072000, "b:1"}, {0x01070000, "<none>"}, {0x0100A000, "s:PXI1"},
          {0x0101F000, "s:Gone"}, {0x0100B000, "i:4"}, {0x10004000, "s:TK21/2-Wire 4x64 Matrix"}}},
        {kSimulated,
         {{0x01009000, "b:1"}, {0x01072000, "b:1"}, {0x01070000, "<none>"}, {0x0100A000, "s:PXI12"},
          {0x0101F000, "s:"}, {0x01006000, "s:QO PXIe-TK11"}, {0x1000B000, "b:0"}, {0x1000C000, "b:0"}}},
        {kUnconfigured,
         {{0x01006000, "s:QO Unconfigured ZR9 Switch"}, {0x1000B000, "b:0"}, {0x1000C000, "b:0"},
          {0x0100A000, "s:"}}},
        {kUnknown,  // the refresh stops after the vendor id
         {{0x01003000, "u:6737"}, {0x01005000, "u:31487"}, {0x01006000, "<none>"}, {0x1000B000, "<none>"},
          {0x0100A000, "<none>"}, {0x10004000, "<none>"}, {0x1000A000, "<none>"}}},
        {kTruncated, {{0x01005000, "u:31265"}, {0x01006000, "s:QO PXIe-TK21"}}},
    };
    for (const auto& [key, tags] : expected) {
        // The refresh of the unknown entry throws; refreshed swallows that, so the tags written
        // before the throw can be compared too.
        const sysapicpp::PropertyBagHandle bag = refreshed(key);
        // These three tags are expected for all entries, the unknown one included, so they have to
        // be in the bag before its refresh stops.
        EXPECT_EQ(tagText(bag, 0x0101D000), "s:" + qoswitch_sae::itemNameFromDeviceKey(key)) << key;
        EXPECT_EQ(tagText(bag, 0x0101E000), "s:ru-vezava") << key;
        EXPECT_EQ(tagText(bag, 0x01079000), "i:-1") << key;
        for (const auto& [tag, value] : tags) EXPECT_EQ(tagText(bag, tag), value) << key << " tag " << std::hex << tag;
    }
}

TEST_F(SwitchItems, AnUnknownProductIdFailsEveryRefreshWithItsComment) {
    cache_.synchronize();
    const sysapicpp::ItemPtr odd = item(kUnknown);
    // The second attempt makes sure that the first failure leaves nothing behind that would let a
    // later refresh pass.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string details;
        EXPECT_EQ(statusOf([&] { odd->refresh(); }, &details), static_cast<std::int32_t>(0xBFFA50C1u));
        EXPECT_NE(details.find("errorInvalidPID"), std::string::npos) << details;
        EXPECT_NE(details.find("Invalid PID: 31487, no caps found"), std::string::npos) << details;
        EXPECT_NE(details.find("qoswitch_sae"), std::string::npos) << details;
    }
    // A reset refreshes the item first, so it fails as the refresh does.
    EXPECT_EQ(statusOf([&] { odd->reset(0, nullptr, nullptr); }), static_cast<std::int32_t>(0xBFFA50C1u));
}

TEST_F(SwitchItems, AModuleThatLeavesKeepsItsPresentPath) {
    cache_.synchronize();
    // The path has to be in the bag while the module is still there; this first refresh puts it
    // there, and the rest of the test relies on it.
    ASSERT_EQ(tagText(refreshed(kPresent.resource), 0x01070000), "s:" + kPresent.interfacePath);
    config_.modules().modules = {};
    const auto changes = config_.reload();
    ASSERT_EQ(changes.count(qojsonconfig::kDeviceChanged), 1u);
    // The cache is told of the change by item name, not by device key, and is synchronized before
    // the item is fetched again.
    cache_.update(3, {qoswitch_sae::itemNameFromDeviceKey(kPresent.resource)});
    cache_.synchronize();
    const sysapicpp::PropertyBagHandle bag = refreshed(kPresent.resource);
    // The path stays although the other two tags turn: 0x01072000 goes from "b:0" to "b:1" and
    // 0x01024000 from "i:1" to "i:0". An entry that had no module from the start, such as kAbsent,
    // has no path at all.
    EXPECT_EQ(tagText(bag, 0x01070000), "s:" + kPresent.interfacePath);
    EXPECT_EQ(tagText(bag, 0x01072000), "b:1");
    EXPECT_EQ(tagText(bag, 0x01024000), "i:0");
}

TEST(SwitchItemNumbers, OutOfRangeProductIdsThrowTheNumericConversionErrors) {
    // The two values lie just outside the range of an unsigned 32-bit number: -1 is one below 0,
    // and 4294967296 is one above the greatest value, 4294967295. They must fail and not wrap
    // around to some other product id.
    const std::pair<const char*, const char*> cases[] = {
        {"-1", "bad numeric conversion: negative overflow"},
        {"4294967296", "bad numeric conversion: positive overflow"},
    };
    for (const auto& [value, message] : cases) {
        ItemConfiguration config(
            entry(absentKey(1), std::string(R"("simulated":false,"pxi_chassis_number":1,"subsystem_id":)") + value), {});
        // The item is built directly, without cache or factory, so what is caught below comes
        // straight from its refresh.
        qoswitch_sae::SwitchItem item(config.sync(), absentKey(1), config.editing());
        try {
            item.refresh();
            ADD_FAILURE() << value;
        } catch (const boost::numeric::bad_numeric_cast& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
    // -0.5 truncates to 0, which is no model.
    ItemConfiguration config(entry(absentKey(1), R"("simulated":false,"pxi_chassis_number":1,"subsystem_id":-0.5)"), {});
    qoswitch_sae::SwitchItem item(config.sync(), absentKey(1), config.editing());
    try {
        item.refresh();
        ADD_FAILURE();
    } catch (const qoerr::Exception& error) {
        // The comma belongs to the search: it ends the number, so the id must be exactly 0.
        EXPECT_NE(std::string(error.status().text()).find("Invalid PID: 0,"), std::string::npos);
    }
}

TEST_F(SwitchItems, ResetAndSelfTestGoThroughTheBoundCoreLibrary) {
    // The fake has to be loaded before the first reset or self test, and it stays alive to the end
    // of the test because its log and its answers are used throughout.
    fake_qozr9::Library fake;
    ASSERT_TRUE(fake.loaded());
    cache_.synchronize();
    const sysapicpp::ItemPtr real = item(kPresent.resource);
    const sysapicpp::ItemPtr simulated = item(kSimulated);
    real->refresh();
    simulated->refresh();

    // The two operations treat a simulated item differently: the reset does not reach the library
    // at all, while the self test is passed on with an empty path.
    simulated->reset(0, nullptr, nullptr);
    EXPECT_EQ(fake.calls(), "");
    simulated->selfTest(0, nullptr);
    EXPECT_EQ(fake.calls(), "selfTest \n");  // its path is empty

    // The reset hands over the path and the topology, the self test the path alone. The log shows
    // the calls in the order they were made.
    real->reset(0, nullptr, nullptr);
    real->selfTest(0, nullptr);
    EXPECT_EQ(fake.calls(), "reset " + kPresent.interfacePath + " TK21/2-Wire 4x64 Matrix\nselfTest " +
                                kPresent.interfacePath + "\n");
    // 5 is positive and so a warning, which the reset must let pass; the negative code below must
    // come out as an exception with its JSON text intact.
    fake.answer(5, "{}");
    EXPECT_NO_THROW(real->reset(0, nullptr, nullptr));
    fake.answer(-1074118000, R"({"error_constant":"relayFault"})");
    std::string details;
    EXPECT_EQ(statusOf([&] { real->selfTest(0, nullptr); }, &details), -1074118000);
    EXPECT_EQ(details, R"({"error_constant":"relayFault"})");

    // Just 0 is accepted as the first argument, as in the calls above; 1 and 2 are refused with an
    // HRESULT exception and not with a status.
    EXPECT_EQ(resultOf([&] { real->reset(1, nullptr, nullptr); }), static_cast<HRESULT>(0x80040376u));
    EXPECT_EQ(resultOf([&] { real->selfTest(2, nullptr); }), static_cast<HRESULT>(0x80040376u));
    std::string text;
    std::uint32_t result = 0;
    PropertyTagSet set;
    const sysapicpp::PropertyBagHandle bag = real->getPropertyBag();
    // The operations a switch item does not support answer E_NOTIMPL, again as an HRESULT
    // exception.
    EXPECT_EQ(resultOf([&] { real->applyPropertyBag(bag, {}, set, text); }), static_cast<HRESULT>(0x80004001u));
    EXPECT_EQ(resultOf([&] { real->runOperation(bag, {}, result, text); }), static_cast<HRESULT>(0x80004001u));
    EXPECT_EQ(resultOf([&] { real->runDiagnosticOperation(text); }), static_cast<HRESULT>(0x80004001u));
}

TEST_F(SwitchItems, ACoreLibraryWithoutAnExportFailsResetAndSelfTest) {
    cache_.synchronize();
    const sysapicpp::ItemPtr real = item(kPresent.resource);
    // The refresh comes before a fake library exists, so it must manage without one; only reset
    // and self test need the binding.
    real->refresh();
    for (const char* variant : {"withoutLast", "withoutFirstTwo"}) {
        // The fake lives for one round, so each variant is gone before the next is loaded. In
        // withoutLast both reset and selfTest are exported, yet both operations must fail, because
        // a single missing export fails the whole binding.
        fake_qozr9::Library fake(variant);
        const char* missing = std::string(variant) == "withoutLast" ? "qozr9_sessionless_getDeviceInterfacePaths"
                                                                     : "qozr9_sessionless_reset";
        for (bool selfTest : {false, true}) {
            std::string details;
            EXPECT_EQ(statusOf([&] { selfTest ? real->selfTest(0, nullptr) : real->reset(0, nullptr, nullptr); },
                               &details),
                      -52005);
            EXPECT_NE(details.find(missing), std::string::npos) << details;
        }
        // The binding fails before a function of the library is entered, so the log stays empty.
        EXPECT_EQ(fake.calls(), "");
    }
}

TEST_F(SwitchItems, RenameWritesTheAliasAndReportsTheOtherDevice) {
    cache_.synchronize();
    const sysapicpp::ItemPtr absent = item(kAbsent);
    std::string other = "untouched";
    absent->rename("Gone", false, other);  // the same alias: nothing written
    EXPECT_EQ(other, "untouched");
    // A rename without a conflict leaves other untouched as well; the new alias is read back from
    // the file-backed source to show that it was written.
    absent->rename("Fresh", false, other);
    EXPECT_EQ(other, "untouched");
    EXPECT_EQ(config_.sync().snapshot()->getEntry(kAbsent).getString(qojsonconfig::Source::FileBacked, "alias"),
              "Fresh");
    const sysapicpp::ItemPtr unconfigured = item(kUnconfigured);
    // "fresh" differs from the other device's "Fresh" in case alone and still counts as taken.
    // With false the rename fails; with true it goes through, and other then names the device that
    // held the alias.
    EXPECT_EQ(statusOf([&] { unconfigured->rename("fresh", false, other); }), static_cast<std::int32_t>(0xBFFA917Au));
    unconfigured->rename("fresh", true, other);
    EXPECT_EQ(other, qoswitch_sae::itemNameFromDeviceKey(kAbsent));
    // A name with a blank in it is refused; the test asks just for some error, not for a certain
    // code.
    EXPECT_NE(statusOf([&] { unconfigured->rename("bad name", false, other); }), 0);
}

TEST_F(SwitchItems, PropertiesOfASwitchItemAreRebuiltAndNothingIsQueued) {
    // Counts the tasks handed to it and runs none, so a query that put its work off would show up
    // in the count.
    struct Queue : sysapicpp::TaskQueue {
        void queue(sysapicpp::TaskHandle) override { ++queued; }
        int queued = 0;
    } queue;
    sysapicpp::SyncNotificationHandler sink(nullptr);
    sysapicpp::ItemCacheExpert expert(cache_, sink, queue);
    const std::string name = qoswitch_sae::itemNameFromDeviceKey(kAbsent);
    // This test does not synchronize the cache itself, so the first query has to find the item on
    // its own.
    EXPECT_EQ(tagText(expert.getItemPropertyBag(name), 0x0101F000), "s:Gone");
    std::string ignored;
    item(kAbsent)->rename("Later", false, ignored);
    // The alias changed after the first query, so "Later" proves that the bag was built anew; a
    // bag kept from before would still say "Gone".
    const sysapicpp::PropertyBagHandle bag = expert.getItemProperties(name, {0x0101F000, 0x01024000}, true);
    EXPECT_EQ(tagText(bag, 0x0101F000), "s:Later");
    EXPECT_EQ(queue.queued, 0);
}

}  // namespace
}  // namespace item_test
