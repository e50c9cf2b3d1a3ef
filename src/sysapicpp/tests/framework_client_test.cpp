// The framework client's listing and change subscriptions, against the framework stand-in.
#include <gtest/gtest.h>
#include <standin/sysapi_control.h>

#include <string>
#include <vector>

#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/framework.h"
#include "sysapicpp/hresult_exception.h"

namespace {

using sysapicpp::ComPtr;

constexpr const char* kPath = "//localhost/ru-vezava";
constexpr const char16_t* kWidePath = u"//localhost/ru-vezava";

class FrameworkClient : public ::testing::Test {
protected:
    void SetUp() override {
        standin_sysapi_reset();
        sysapicpp::testing::forgetFrameworkHandle();
    }
    void TearDown() override {
        sysapicpp::testing::forgetFrameworkHandle();
        standin_sysapi_reset();
    }

    // The ASSERT macros need a void function and leave only addItem, so after a failure here the
    // test body itself runs on.
    static void addItem(const char16_t* expert, const char16_t* userName) {
        IvkSysPropertyBag4* raw = nullptr;
        ASSERT_EQ(CvkDynamicPropertyBag::create(&raw), S_OK);
        // attach takes over the reference that create handed out and adds none, so the local bag
        // gives it back when addItem ends.
        const auto bag = ComPtr<IvkSysPropertyBag4>::attach(raw);
        bag->SetString(sysapicpp::SystemAPIPropertyBagAccessor::kUserName, userName);
        ASSERT_EQ(standin_sysapi_addItem(expert, bag.get(), nullptr), S_OK);
    }

    static std::vector<std::string> userNames(const std::vector<sysapicpp::ItemBag>& items) {
        std::vector<std::string> names;
        for (const auto& item : items) names.push_back(item.getUserName());
        return names;
    }

    // The result tells a test whether a callback was reached: S_OK after a delivery, S_FALSE when
    // the path has no registration.
    static HRESULT notify(ULONG kind, std::vector<const char16_t*> names) {
        return standin_sysapi_notifyHandler(kWidePath, kind, names.data(), static_cast<ULONG>(names.size()));
    }

    // Turns a refusal into a value that can be compared, with S_OK standing for "nothing thrown".
    // Exceptions of other types pass through and fail the test.
    template <typename Call>
    static HRESULT hresultOf(Call call) {
        try {
            call();
        } catch (const sysapicpp::HResultException& e) {
            return e.hresult();
        }
        return S_OK;
    }
};

struct Recorder : sysapicpp::NotificationCallback {
    std::vector<std::pair<ULONG, std::vector<std::string>>> changes;
    void onItemsChanged(ULONG kind, const std::vector<std::string>& names) override { changes.emplace_back(kind, names); }
};

TEST_F(FrameworkClient, FindItemsUnderListsEveryItemOfThePathWithoutAFilter) {
    addItem(u"ru-vezava", u"Alpha");
    addItem(u"ru-vezava", u"beta");
    addItem(u"other", u"gamma");
    sysapicpp::Framework& framework = sysapicpp::getFrameworkHandle();
    // The part after the host selects the items: this path yields the two bags added under
    // ru-vezava, in the order they were added, and leaves out gamma.
    EXPECT_EQ(userNames(framework.findItemsUnder(kPath, 2)), (std::vector<std::string>{"Alpha", "beta"}));
    EXPECT_EQ(userNames(framework.findItemsUnder("//localhost/other", 2)), (std::vector<std::string>{"gamma"}));
    EXPECT_TRUE(framework.findItemsUnder("//localhost/nobody", 2).empty());  // S_FALSE: none
    // The framework's refusals throw with their HRESULT.
    EXPECT_EQ(hresultOf([&] { framework.findItemsUnder("ru-vezava", 2); }), E_INVALIDARG);
    EXPECT_EQ(hresultOf([&] { framework.findItemsUnder(kPath, 1); }), E_INVALIDARG);
    // The same path and the same 2 were accepted above, so this refusal can only come from the
    // planned answer.
    standin_sysapi_planAnswer(kStandinSysapiFindItems, 1, E_ACCESSDENIED);
    EXPECT_EQ(hresultOf([&] { framework.findItemsUnder(kPath, 2); }), E_ACCESSDENIED);
}

TEST_F(FrameworkClient, SubscribeDeliversChangesOfThePathToTheCallback) {
    sysapicpp::Framework& framework = sysapicpp::getFrameworkHandle();
    EXPECT_EQ(notify(1, {u"a"}), S_FALSE);  // nobody registered yet
    Recorder first;
    framework.subscribe(kPath, first);
    EXPECT_EQ(notify(1, {u"PCI:a-b", u"\u00E9"}), S_OK);
    // A change without names is still delivered and leaves a record with an empty list.
    EXPECT_EQ(notify(2, {}), S_OK);
    ASSERT_EQ(first.changes.size(), 2u);
    EXPECT_EQ(first.changes[0].first, 1u);
    // Names arrive as UTF-8: the single UTF-16 unit 00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(first.changes[0].second, (std::vector<std::string>{"PCI:a-b", "\xC3\xA9"}));
    EXPECT_EQ(first.changes[1].first, 2u);
    EXPECT_TRUE(first.changes[1].second.empty());

    // A second subscription for the path replaces the first; another path stays apart.
    Recorder second;
    framework.subscribe(kPath, second);
    EXPECT_EQ(notify(3, {u"x"}), S_OK);
    EXPECT_EQ(first.changes.size(), 2u);
    ASSERT_EQ(second.changes.size(), 1u);
    EXPECT_EQ(second.changes[0].second, (std::vector<std::string>{"x"}));
    EXPECT_EQ(standin_sysapi_notifyHandler(u"//localhost/other", 3, nullptr, 0), S_FALSE);

    EXPECT_EQ(hresultOf([&] { framework.subscribe("ru-vezava", first); }), E_INVALIDARG);
}

TEST_F(FrameworkClient, UnsubscribeClearsTheRegistrationOfThePath) {
    sysapicpp::Framework& framework = sysapicpp::getFrameworkHandle();
    Recorder recorder;
    framework.subscribe(kPath, recorder);
    framework.subscribe("//localhost/other", recorder);
    framework.unsubscribe(kPath);
    EXPECT_EQ(notify(1, {u"a"}), S_FALSE);
    EXPECT_TRUE(recorder.changes.empty());
    // The other path's subscription, which shares the one handler, still delivers.
    const char16_t* names[] = {u"b"};
    EXPECT_EQ(standin_sysapi_notifyHandler(u"//localhost/other", 1, names, 1), S_OK);
    ASSERT_EQ(recorder.changes.size(), 1u);
    EXPECT_EQ(recorder.changes[0].second, (std::vector<std::string>{"b"}));
    framework.unsubscribe(kPath);  // nothing left to clear: no failure
    // A malformed path is refused, unlike a well-formed one that merely has no registration.
    EXPECT_EQ(hresultOf([&] { framework.unsubscribe("other"); }), E_INVALIDARG);
    framework.unsubscribe("//localhost/other");
}

}  // namespace
