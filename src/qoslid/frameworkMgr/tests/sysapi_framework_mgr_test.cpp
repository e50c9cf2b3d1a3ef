#include <gtest/gtest.h>
#include <standin/sysapi_control.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qoslid/sysapi_framework_mgr.h"
#include "snipbin/bstr.h"
#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/text.h"

namespace {

using sysapicpp::ComPtr;

constexpr ULONG kItemName = 0x0101D000u;
constexpr ULONG kUserName = 0x0101F000u;
constexpr ULONG kPresent = 0x01024000u;
constexpr ULONG kInterfacePath = 0x1000A000u;

class FrameworkMgr : public ::testing::Test {
protected:
    void SetUp() override {
        qoslid::testing::forgetFramework();
        standin_sysapi_reset();
    }
    void TearDown() override {
        qoslid::testing::forgetFramework();
        standin_sysapi_reset();
    }

    // An item of the switch expert; tag is what the result is recognised by.
    static void addItem(const char16_t* userName, const char16_t* tag, LONG present, bool flag,
                        const char16_t* itemName = u"PCI:VEN_1234-0") {
        // ASSERT_EQ needs a function returning void, and a failed one leaves only this helper: the
        // calling test goes on without the item.
        IvkSysPropertyBag4* raw = nullptr;
        ASSERT_EQ(CvkDynamicPropertyBag::create(&raw), S_OK);
        const auto bag = ComPtr<IvkSysPropertyBag4>::attach(raw);
        bag->SetString(kUserName, userName);
        bag->SetString(kItemName, itemName);
        bag->SetString(kInterfacePath, tag);
        bag->SetI32(kPresent, present);
        ULONG item = 0;
        ASSERT_EQ(standin_sysapi_addItem(u"ru-vezava", bag.get(), &item), S_OK);
        ASSERT_EQ(standin_sysapi_setItemFlag(u"ru-vezava", item, flag ? TRUE : FALSE), S_OK);
    }

    struct Found {
        std::int32_t code = 0;
        std::string tag;  // empty: no item
        std::string details;
    };
    static Found find(const char16_t* name, const char16_t* expert = u"ru-vezava") {
        qoerr::Status status;
        qoslid::startFramework(expert, status);
        // A non-null marker instead of null: findItemByName has to clear it itself, or the check
        // below would take it for a found item.
        IvkSysPropertyBag* item = reinterpret_cast<IvkSysPropertyBag*>(8);
        qoslid::findItemByName(name, &item, status);
        Found found;
        found.code = status.code;
        // text() can be null when there is no record, and a std::string must not be built from
        // null.
        found.details = status.text() == nullptr ? "" : status.text();
        if (item != nullptr) {
            CqoBStr path;
            item->GetString(kInterfacePath, &path);
            found.tag = sysapicpp::toUtf8(path.get());
            item->Release();
        }
        return found;
    }
};

TEST_F(FrameworkMgr, TwoPresentItemsAreToldApartByTheFrameworkFlag) {
    struct Row {
        bool a, b;
        const char* chosen;  // empty: fails
    };
    for (const Row& row : {Row{false, false, ""}, Row{false, true, "A"}, Row{true, false, "B"}, Row{true, true, ""}}) {
        SCOPED_TRACE(std::to_string(row.a) + std::to_string(row.b));
        qoslid::testing::forgetFramework();
        standin_sysapi_reset();
        addItem(u"sw", u"A", 1, row.a);
        addItem(u"sw", u"B", 1, row.b);
        const Found found = find(u"sw");
        EXPECT_EQ(found.tag, row.chosen);
        EXPECT_EQ(found.code, *row.chosen == 0 ? static_cast<std::int32_t>(VKSYS_E_ITEM_NOT_FOUND) : 0);
    }
}

// For "one", the presence values 0 and 7 are both skipped, which leaves a single present item. For
// "three", A alone is unflagged and would win among the first two, so the failure shows that the
// count of three decides.
TEST_F(FrameworkMgr, ThreePresentItemsFailAndAbsentOnesAreIgnored) {
    addItem(u"one", u"absent", 0, false);
    addItem(u"one", u"present", 1, false);
    addItem(u"one", u"unknown", 7, false);
    EXPECT_EQ(find(u"one").tag, "present");

    addItem(u"three", u"A", 1, false);
    addItem(u"three", u"B", 1, true);
    addItem(u"three", u"C", 1, true);
    const Found found = find(u"three");
    EXPECT_EQ(found.tag, "");
    EXPECT_EQ(found.code, static_cast<std::int32_t>(VKSYS_E_ITEM_NOT_FOUND));
    EXPECT_NE(found.details.find(R"("error_constant":"error")"), std::string::npos) << found.details;
    EXPECT_NE(found.details.find(R"("file":"qoslid/SysAPIFrameworkMgr","line":433,"component":"qoswitchZR9")"),
              std::string::npos)
        << found.details;
    EXPECT_NE(found.details.find(R"("translator":"vklator_qoSwitch")"), std::string::npos) << found.details;
}

TEST_F(FrameworkMgr, TheItemNameFindsTooAndNoMatchLeavesTheStatusClean) {
    addItem(u"alias", u"by-name", 1, false, u"PCI:VEN_ABCD-1");
    EXPECT_EQ(find(u"pci:ven_abcd-1").tag, "by-name");
    const Found none = find(u"nobody");
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.tag, "");
    // "alias" does exist, so the empty result comes from the planned S_FALSE alone; it must not be
    // reported as an error, whereas E_ACCESSDENIED below must come through unchanged.
    standin_sysapi_planAnswer(kStandinSysapiFindItems, 1, S_FALSE);
    const Found planned = find(u"alias");
    EXPECT_EQ(planned.code, 0);
    EXPECT_EQ(planned.tag, "");
    standin_sysapi_planAnswer(kStandinSysapiFindItems, 1, E_ACCESSDENIED);
    EXPECT_EQ(find(u"alias").code, E_ACCESSDENIED);
}

// The first start fails on an unknown expert, and its thread object stays. Later calls name the
// right expert, but startFramework returns early and getFramework merges the stored outcome again,
// hence the single instantiation.
TEST_F(FrameworkMgr, AFailedStartIsReportedByEveryLookupWithoutASecondStart) {
    addItem(u"sw", u"A", 1, false);
    const Found first = find(u"sw", u"not-an-expert");
    EXPECT_EQ(first.code, REGDB_E_CLASSNOTREG);
    EXPECT_NE(first.details.find(R"("line":144)"), std::string::npos) << first.details;
    for (int i = 0; i < 2; ++i) {
        const Found again = find(u"sw", u"ru-vezava");  // a later start does nothing
        EXPECT_EQ(again.code, REGDB_E_CLASSNOTREG);
        EXPECT_EQ(again.tag, "");
    }
    EXPECT_EQ(standin_sysapi_callCount(kStandinSysapiInstantiation), 1u);
}

TEST_F(FrameworkMgr, AStartWithoutAnObjectOrWithoutTheLibraryFails) {
    standin_sysapi_declareExpert(u"ru-vezava");
    standin_sysapi_planAnswer(kStandinSysapiInstantiation, 1, S_OK);  // S_OK and no object
    Found found = find(u"sw");
    EXPECT_EQ(found.code, -52003);
    EXPECT_NE(found.details.find(R"("line":138)"), std::string::npos) << found.details;

    // Without this the first start's outcome would be returned again and the hidden library never
    // be looked for.
    qoslid::testing::forgetFramework();
    setenv("STANDIN_HIDDEN_LIBRARIES", "qosysapi", 1);
    found = find(u"sw");
    // Can be undone at once, because find has already waited for the start thread.
    unsetenv("STANDIN_HIDDEN_LIBRARIES");
    EXPECT_EQ(found.code, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
}

TEST_F(FrameworkMgr, LookupsWithoutAStartOrWithNullArgumentsAreInternalFaults) {
    qoerr::Status status;
    IvkSysPropertyBag* item = nullptr;
    qoslid::findItemByName(u"sw", &item, status);
    EXPECT_EQ(status.code, -52003);
    EXPECT_NE(std::string(status.text()).find(R"("line":245)"), std::string::npos) << status.text();

    qoerr::Status nullName;
    qoslid::findItemByName(nullptr, &item, nullName);
    EXPECT_NE(std::string(nullName.text()).find(R"("line":311)"), std::string::npos) << nullName.text();
    EXPECT_EQ(standin_sysapi_callCount(kStandinSysapiInstantiation), 0u);
}

TEST_F(FrameworkMgr, ThreadsThatNeedTheFrameworkAtOnceShareOneStart) {
    addItem(u"sw", u"A", 1, false);
    // Sized up front, so the references held by the threads stay valid and each thread writes only
    // its own element.
    std::vector<Found> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) threads.emplace_back([&result] { result = find(u"sw"); });
    for (auto& thread : threads) thread.join();
    for (const Found& result : results) {
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.tag, "A");
    }
    // The start lock lets one thread create the start object; the others find it there and share
    // its framework.
    EXPECT_EQ(standin_sysapi_callCount(kStandinSysapiInstantiation), 1u);
}

}  // namespace
