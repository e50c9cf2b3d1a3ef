// The device lookup over fixture items of the framework stand-in.
#include <gtest/gtest.h>

#include <string>

#include "fixture_items.h"
#include "zr9test/fresh_process.h"
#include "helper_process.h"
#include "qoslid/DeviceFinder.h"

namespace {

using qoslid::test::FixtureItem;
using qoslid::test::HelperProcess;
using zr9test::runInFreshProcess;

struct Lookup {
    bool found = false;
    std::uint32_t deviceId = 0;
    std::uint32_t productId = 0;
    std::int32_t claim = 7;
    std::int32_t serial = -1;
    qoerr::Status status;
};

// The finder reports 0 for found. The local starts at 1, so a finder that never writes it counts
// as not found. The serial number is requested only by giving the extras a place to put it.
void lookUp(const char* name, Lookup& result, bool withSerial = false) {
    qoslid::DeviceFinder finder;
    qoslid::DeviceLookupExtras extras;
    if (withSerial) extras.serial = &result.serial;
    std::int32_t found = 1;
    finder.findDevice(name, result.deviceId, result.productId, result.claim, result.status, &found, extras);
    result.found = found == 0;
}

class DeviceFinder : public ::testing::Test {
protected:
    // Items are process-wide, so one left by an earlier case could answer a name that this case
    // expects to be missing.
    void SetUp() override { standin_sysapi_reset(); }
};

// The ids are the first ones of the device-id table, which a process keeps once it has used it:
// these cases run in a process of their own.
TEST_F(DeviceFinder, DecoratedNamesFindTheModuleAndItsLocationId) {
    runInFreshProcess([] {
        qoslid::test::addFixtureItem({u"Switch1"});
        // The first name has prefix and suffix, the second differs in case and the third has a
        // lower-case suffix; all must reach the item "Switch1".
        for (const char* name : {"DAQ::Switch1::INSTR", "switch1", "Switch1::instr"}) {
            Lookup result;
            lookUp(name, result);
            EXPECT_TRUE(result.found) << name;
            EXPECT_EQ(result.status.code, 0) << result.status.text();
            // The id stays 1 over the three lookups because they reach the same location.
            EXPECT_EQ(result.deviceId, 1u);
            EXPECT_EQ(result.productId, 0x7001u);
            EXPECT_EQ(result.claim, 1);
        }
    });
}

TEST_F(DeviceFinder, OneLocationKeepsItsIdAcrossProcessesAndReplugging) {
    runInFreshProcess([] {
        HelperProcess other;
        // The other process takes id 1 for bus 9, device 1, function 0. The item there is called
        // "Other", so the match below rests on location and not on name.
        EXPECT_EQ(other.call("finddevice Other 9 1 0"), "1");
        qoslid::test::addFixtureItem({u"Mine", true, 9, 1, 0});
        Lookup first;
        lookUp("Mine", first);
        EXPECT_EQ(first.deviceId, 1u);
        standin_sysapi_reset();  // unplugged
        qoslid::test::addFixtureItem({u"Mine", true, 9, 1, 0});
        Lookup again;
        lookUp("Mine", again);
        EXPECT_EQ(again.deviceId, 1u);
        // Another device number on the same bus is a new location and gets the next id, 2.
        EXPECT_EQ(other.call("finddevice Next 9 2 0"), "2");
    });
}

TEST_F(DeviceFinder, MissingItemsAndProductIdsBecomeNotFound) {
    // The false leaves the product id out of the item's properties.
    qoslid::test::addFixtureItem({u"NoProduct", false});
    Lookup noProduct;
    lookUp("NoProduct", noProduct);
    // The item itself was found, and found says so, although the status ends as not found. A
    // caller can tell this case from a missing item only by that output.
    EXPECT_TRUE(noProduct.found);
    EXPECT_EQ(noProduct.status.code, static_cast<std::int32_t>(0xBFFA4002));
    // The code is replaced but the underlying one is kept in the text. For an item that does not
    // exist at all the text gives 0 instead.
    EXPECT_NE(std::string(noProduct.status.text()).find("Original error: -2147220619"), std::string::npos);
    EXPECT_NE(std::string(noProduct.status.text()).find("\"errorCodeIfResourceNotFound\""), std::string::npos);

    Lookup missing;
    lookUp("Nobody", missing);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.status.code, static_cast<std::int32_t>(0xBFFA4002));
    EXPECT_NE(std::string(missing.status.text()).find("Original error: 0"), std::string::npos);
}

TEST_F(DeviceFinder, TheDataAcquisitionExpertClaimsAnItemInAnyCase) {
    // The expert sits second in the list and in capitals, so the search must go through the whole
    // list and ignore case. The claim then is 0, where an item with the default expert gives 1.
    qoslid::test::addFixtureItem({u"Shared", true, 4, 0, 0, {u"ru-vezava", u"VELQA"}});
    Lookup result;
    lookUp("Shared", result);
    EXPECT_EQ(result.claim, 0);
    EXPECT_EQ(result.status.code, 0);
}

TEST_F(DeviceFinder, SerialNumbersAreHexadecimalAndFit32Bits) {
    struct Case {
        const char16_t* serial;
        std::int32_t code;
        std::int32_t value;
    };
    // FFFFFFFF has all 32 bits set and reads as -1 in the signed output; 100000000 needs a 33rd
    // bit and fails. The empty serial counts as 0 and is no error.
    const Case cases[] = {{u"1A2b", 0, 0x1A2B}, {u"", 0, 0}, {u"FFFFFFFF", 0, -1}, {u"zz", -52003, 0},
                          {u"100000000", -52003, 0}};
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own name, SerialA to SerialE, and its new value 1 to 5
        // becomes the device number, so no two items share a name or a location.
        const std::u16string name = u"Serial" + std::u16string(1, static_cast<char16_t>(u'A' + n++));
        qoslid::test::addFixtureItem({name, true, 20, static_cast<std::uint32_t>(n), 0, {u"ru-vezava"}, c.serial});
        Lookup result;
        lookUp(std::string(name.begin(), name.end()).c_str(), result, true);
        EXPECT_EQ(result.status.code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(result.serial, c.value);
        } else {
            EXPECT_NE(std::string(result.status.text()).find("Integer not found in string!"), std::string::npos);
        }
    }
}

TEST_F(DeviceFinder, NullNamesAndTheIdsQuery) {
    qoslid::DeviceFinder finder;
    std::uint32_t id = 0;
    std::uint32_t product = 0;
    std::int32_t claim = 0;
    qoerr::Status status;
    EXPECT_FALSE(finder.findDeviceNoPreset(nullptr, id, product, claim, status, {}));
    EXPECT_EQ(status.code, static_cast<std::int32_t>(0xBFFA0001));
    // Each output starts at 1, so one that the query fails to clear shows up in the sum.
    std::int32_t a = 1, b = 1, c = 1, d = 1;
    qoerr::Status ids;
    finder.findDeviceIds("x", a, b, c, d, ids);
    EXPECT_EQ(ids.code, static_cast<std::int32_t>(0xBFFA4002));
    EXPECT_EQ(a + b + c + d, 0);
}

}  // namespace
