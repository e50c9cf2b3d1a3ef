/*
 * Runs SystemAPIHelper against a simulated framework whose items, answers and call counts the
 * tests control. A test adds items, may plan a failing answer, and then constructs helpers and
 * compares the properties read or the exception thrown. The simulation, the kept framework handle
 * and the environment are shared by the whole process, so the fixture resets them around each
 * test.
 */
#include <gtest/gtest.h>
#include <standin/sysapi_control.h>

#include <cstdlib>
#include <string>

#include "qoerr/exception.h"
#include "sass/system_api_helper.h"
#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/framework.h"
#include "sysapicpp/hresult_exception.h"

namespace {

using sysapicpp::ComPtr;

constexpr ULONG kUserName = 0x0101F000u;
constexpr ULONG kItemName = 0x0101D000u;
constexpr ULONG kPresent = 0x01024000u;
constexpr ULONG kInterfacePath = 0x1000A000u;
constexpr ULONG kTopology = 0x10004000u;
constexpr ULONG kSubsystemId = 0x01005000u;

class SystemAPIHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin_sysapi_reset();
        // A handle kept from an earlier test would skip the instantiation that some tests count or
        // make fail.
        sysapicpp::testing::forgetFrameworkHandle();
    }
    void TearDown() override {
        // Repeated here because a test that ends early would otherwise leave the library hidden
        // for the tests after it.
        unsetenv("STANDIN_HIDDEN_LIBRARIES");
        sysapicpp::testing::forgetFrameworkHandle();
        standin_sysapi_reset();
    }

    // Adds one item with a fixed topology and subsystem id. The flag properties are left out on
    // purpose of the absent-property check. A failed ASSERT ends only this function, not the
    // calling test.
    static void addItem(const char16_t* userName, const char16_t* path, LONG present = 1,
                        const char16_t* expert = u"ru-vezava") {
        IvkSysPropertyBag4* raw = nullptr;
        ASSERT_EQ(CvkDynamicPropertyBag::create(&raw), S_OK);
        // Takes over the reference that create handed out, so it is released when bag goes out of
        // scope.
        const auto bag = ComPtr<IvkSysPropertyBag4>::attach(raw);
        bag->SetString(kUserName, userName);
        bag->SetString(kItemName, u"PCI:VEN_1234&DEV_5678-0");
        bag->SetString(kInterfacePath, path);
        bag->SetString(kTopology, u"2532/1-Wire 8x32 Matrix");
        bag->SetU32(kSubsystemId, 0x7A12);
        bag->SetI32(kPresent, present);
        ASSERT_EQ(standin_sysapi_addItem(expert, bag.get(), nullptr), S_OK);
    }

    // The code and JSON details of the qoerr::Exception the lookup throws.
    static std::pair<std::uint32_t, std::string> failure(const char* name) {
        // A construction that throws nothing yields code 0 and an empty text.
        try {
            sass::SystemAPIHelper helper(name, sass::kSwitchExpertName);
        } catch (const qoerr::Exception& e) {
            // The codes are negative as signed 32-bit values, and the cast lets them compare with
            // literals such as 0xBFFA4002.
            return {static_cast<std::uint32_t>(e.status().code), e.what()};
        }
        return {0, ""};
    }

    // S_OK here means that the construction threw nothing.
    static HRESULT hresultOf(const char* name) {
        try {
            sass::SystemAPIHelper helper(name, sass::kSwitchExpertName);
        } catch (const sysapicpp::HResultException& e) {
            return e.hresult();
        }
        return S_OK;
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(SystemAPIHelperTest, FindsTheItemByItsAliasAndReadsItsProperties) {
    addItem(u"other", u"\\\\?\\pci#other");
    addItem(u"SwitchA", u"\\\\?\\pci#a");
    const sass::SystemAPIHelper helper("switcha", sass::kSwitchExpertName);  // letter case does not count
    EXPECT_EQ(helper.getDeviceInterfacePath(), "\\\\?\\pci#a");
    EXPECT_EQ(helper.getConfiguredTopology(), "2532/1-Wire 8x32 Matrix");
    EXPECT_EQ(helper.getSubsystemId(), 0x7A12u);
    try {
        // addItem never sets this flag. The getter must report that by throwing and not by
        // answering false.
        helper.getFlagB();  // absent: the bag's answer
        ADD_FAILURE() << "nothing thrown";
    } catch (const sysapicpp::HResultException& e) {
        EXPECT_EQ(e.hresult(), VKSYS_E_TAG_NOT_FOUND);
    }
}

TEST_F(SystemAPIHelperTest, NoItemOrSeveralItemsFailWithTheNameAsUsage) {
    const auto [missing, missingDetails] = failure("nobody");
    EXPECT_EQ(missing, 0xBFFA4002u);
    EXPECT_TRUE(contains(missingDetails, R"("error_constant":"vori_constants::ERR_INVALID_RESOURCE_DESCRIPTOR")"));
    // The 101 is the number written into the report by lookUp, so both places have to change
    // together.
    EXPECT_TRUE(contains(missingDetails, R"("file":"sass/systemAPIHelper/SystemAPIHelper","line":101,"component":"qoswitchZR9")"))
        << missingDetails;
    EXPECT_TRUE(contains(missingDetails, R"("usage":"kUsageTypeInvalidIdentifier","value":"nobody","value_type":"string")"))
        << missingDetails;
    EXPECT_TRUE(contains(missingDetails, "vklator_qoSwitch"));

    // Presence does not count here: one present and one absent item of the name are two.
    addItem(u"twin", u"a", 1);
    addItem(u"twin", u"b", 0);
    // Both twins match, so the lookup must fail instead of preferring the present one.
    const auto [ambiguous, ambiguousDetails] = failure("twin");
    EXPECT_EQ(ambiguous, 0xBFFA9175u);
    EXPECT_TRUE(contains(ambiguousDetails, R"("error_constant":"qovkl::kErrorAmbiguousResourceName")"));
    EXPECT_TRUE(contains(ambiguousDetails, R"("line":112)"));
    EXPECT_TRUE(contains(ambiguousDetails, R"("usage":"kUsageTypeRequestedDeviceName","value":"twin")"))
        << ambiguousDetails;
}

TEST_F(SystemAPIHelperTest, OnlyANullNameIsRefusedTheEmptyNameIsLookedUp) {
    const auto [nullCode, nullDetails] = failure(nullptr);
    EXPECT_EQ(nullCode, 0xBFFA0058u);
    EXPECT_TRUE(contains(nullDetails, R"("error_constant":"vori_constants::ERR_NULL_POINTER")"));
    EXPECT_TRUE(contains(nullDetails, R"("line":87)"));
    // No search ran, which shows that the null check comes before the framework is asked.
    EXPECT_EQ(standin_sysapi_callCount(kStandinSysapiFindItems), 0u);

    EXPECT_EQ(failure("").first, 0xBFFA4002u);
    // The empty name did reach the search and failed only because no item matched. Once an item
    // with an empty user name exists, the same lookup succeeds.
    EXPECT_EQ(standin_sysapi_callCount(kStandinSysapiFindItems), 1u);
    addItem(u"", u"unnamed");
    const sass::SystemAPIHelper helper("", sass::kSwitchExpertName);
    EXPECT_EQ(helper.getDeviceInterfacePath(), "unnamed");
}

TEST_F(SystemAPIHelperTest, AFailedStartIsTriedAgainByTheNextLookup) {
    addItem(u"a", u"path-a");
    // Makes the first instantiation fail, so the first helper cannot get a framework.
    standin_sysapi_planAnswer(kStandinSysapiInstantiation, 1, E_ACCESSDENIED);
    try {
        sass::SystemAPIHelper helper("a", sass::kSwitchExpertName);
        ADD_FAILURE() << "nothing thrown";
    } catch (const sysapicpp::HResultException& e) {
        EXPECT_EQ(e.hresult(), E_ACCESSDENIED);
        EXPECT_TRUE(contains(e.details(), R"("file":"sysapicpp/framework/FrameworkHandle","line":33)")) << e.details();
    }
    const sass::SystemAPIHelper helper("a", sass::kSwitchExpertName);
    EXPECT_EQ(helper.getDeviceInterfacePath(), "path-a");
    // The failed start counts as one and the successful retry as the second. The third helper
    // leaves the count at 2 because it reuses the handle.
    EXPECT_EQ(standin_sysapi_callCount(kStandinSysapiInstantiation), 2u);
    const sass::SystemAPIHelper again("a", sass::kSwitchExpertName);  // the handle is kept now
    EXPECT_EQ(standin_sysapi_callCount(kStandinSysapiInstantiation), 2u);
}

TEST_F(SystemAPIHelperTest, FrameworkFailuresAndAMissingLibraryThrowTheirHResult) {
    addItem(u"a", u"path-a");
    standin_sysapi_planAnswer(kStandinSysapiFindItems, 1, E_OUTOFMEMORY);
    EXPECT_EQ(hresultOf("a"), E_OUTOFMEMORY);
    // The earlier plan was used up by the lookup before, so this one decides the next search.
    // S_FALSE is a success code and ends in the no-item report, although the item "a" exists.
    standin_sysapi_planAnswer(kStandinSysapiFindItems, 1, S_FALSE);
    EXPECT_EQ(failure("a").first, 0xBFFA4002u);  // S_FALSE: nothing matched

    // The lookups above left a working handle. Unless it is dropped, the next one would never try
    // to load the hidden library.
    sysapicpp::testing::forgetFrameworkHandle();
    setenv("STANDIN_HIDDEN_LIBRARIES", "qosysapi", 1);
    EXPECT_EQ(hresultOf("a"), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    unsetenv("STANDIN_HIDDEN_LIBRARIES");
    // The load failure was not remembered: with the library visible again, the same name is found
    // without another reset.
    EXPECT_EQ(hresultOf("a"), S_OK);  // tried again
}

}  // namespace
