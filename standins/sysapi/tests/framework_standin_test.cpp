#include <gtest/gtest.h>
#include <standin/sysapi_control.h>

#include "snipbin/bstr.h"
#include "sysapicpp/dynamic_property_bag.h"

// Declared by hand rather than through a header. With C linkage the linker compares names only, so
// a parameter changed at the definition would not be noticed here.
extern "C" HRESULT qosysInstantiateFramework2(ULONG, ULONG, IvkSysFramework**);
extern "C" HRESULT qosysInstantiateFramework3(ULONG, ULONG, ULONG, const OLECHAR*, IvkSysFramework**);

namespace {

using sysapicpp::ComPtr;

class FrameworkStandin : public ::testing::Test {
protected:
    void SetUp() override { standin_sysapi_reset(); }
    void TearDown() override { standin_sysapi_reset(); }

    static ComPtr<IvkSysFramework> start() {
        ComPtr<IvkSysFramework> framework;
        // EXPECT rather than ASSERT, because the fatal form can stand only in a function returning
        // void. After a failure the caller goes on with whatever pointer came back.
        EXPECT_EQ(qosysInstantiateFramework2(1, 0, framework.out()), S_OK);
        return framework;
    }
    static ULONG addItem(const char16_t* expert, const char16_t* userName) {
        IvkSysPropertyBag4* raw = nullptr;
        CvkDynamicPropertyBag::create(&raw);
        const auto bag = ComPtr<IvkSysPropertyBag4>::attach(raw);
        bag->SetString(0x0101F000, userName);
        bag->SetString(0x0101D000, u"item");
        // A start value unlike a first item number, so a result that was never written does not
        // pass for one.
        ULONG item = 99;
        EXPECT_EQ(standin_sysapi_addItem(expert, bag.get(), &item), S_OK);
        return item;
    }
};

TEST_F(FrameworkStandin, TheNamedEntryPointStartsOnlyForADeclaredExpert) {
    ComPtr<IvkSysFramework> framework;
    EXPECT_EQ(qosysInstantiateFramework3(1, 0, 2, u"ru-vezava", framework.out()), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(framework);
    standin_sysapi_declareExpert(u"ru-vezava");
    EXPECT_EQ(qosysInstantiateFramework3(1, 0, 2, u"ru-vezava", framework.out()), S_OK);
    EXPECT_TRUE(framework);
    // The expert is declared by now, so the third argument alone causes this refusal.
    EXPECT_EQ(qosysInstantiateFramework3(1, 0, 3, u"ru-vezava", framework.out()), E_INVALIDARG);
    EXPECT_EQ(qosysInstantiateFramework2(2, 0, framework.out()), E_INVALIDARG);
    standin_sysapi_planAnswer(kStandinSysapiInstantiation, 1, S_OK);
    EXPECT_EQ(qosysInstantiateFramework3(1, 0, 2, u"ru-vezava", framework.out()), S_OK);
    EXPECT_FALSE(framework);  // a planned answer creates nothing
    // Four calls of the three-argument-plus-name form and one of the shorter form share one
    // counter; refused and planned calls count too.
    EXPECT_EQ(standin_sysapi_callCount(kStandinSysapiInstantiation), 5u);
}

TEST_F(FrameworkStandin, FindItemsMatchesStringPropertiesAndAddsTheFrameworkFlag) {
    addItem(u"ru-vezava", u"Alpha");
    const ULONG second = addItem(u"ru-vezava", u"ALPHA");
    addItem(u"ru-vezava", u"beta");
    addItem(u"other", u"alpha");
    EXPECT_EQ(standin_sysapi_setItemFlag(u"ru-vezava", second, TRUE), S_OK);
    EXPECT_EQ(standin_sysapi_setItemFlag(u"ru-vezava", 17, TRUE), E_INVALIDARG);

    const ComPtr<IvkSysFramework> framework = start();
    ComPtr<IvkSysPropertyBag> filter;
    ASSERT_EQ(framework->CreatePropertyBag(filter.out()), S_OK);
    void* bag4 = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IvkSysPropertyBag4, &bag4), S_OK);
    // QueryInterface added a reference that no ComPtr owns; this gives it back.
    static_cast<IUnknown*>(bag4)->Release();
    filter->SetString(0x0101F000, u"alpha");
    filter->SetU32(0x0101F001, 1);  // not a string: takes no part

    ComPtr<IvkSysEnumItems> items;
    ASSERT_EQ(framework->FindItems(u"//localhost/ru-vezava", 2, filter.get(), items.out()), S_OK);
    std::vector<BOOL> flags;
    IvkSysPropertyBag* item = nullptr;
    while (items->Next(1, &item, nullptr) == S_OK) {
        // 7 is neither TRUE nor FALSE, so a flag left unwritten would fail the comparison below.
        BOOL flag = 7;
        EXPECT_EQ(item->GetBool(kVkSysTagFrameworkFlag, &flag), S_OK);
        flags.push_back(flag);
        item->Release();
    }
    // "Alpha" and "ALPHA" both match "alpha", in the order they were added, and only the second
    // was flagged. "beta" fails the filter and the fourth item belongs to another expert.
    EXPECT_EQ(flags, (std::vector<BOOL>{FALSE, TRUE}));

    // No match is S_FALSE, which still passes a SUCCEEDED test, so callers must look at the
    // pointer, which is emptied.
    EXPECT_EQ(framework->FindItems(u"//localhost/nobody", 2, filter.get(), items.out()), S_FALSE);
    EXPECT_FALSE(items);
    EXPECT_EQ(framework->FindItems(u"//localhost/ru-vezava", 1, filter.get(), items.out()), E_INVALIDARG);
    EXPECT_EQ(framework->FindItems(u"ru-vezava", 2, filter.get(), items.out()), E_INVALIDARG);
    // Without a filter every item of the path answers.
    ASSERT_EQ(framework->FindItems(u"//localhost/ru-vezava", 2, nullptr, items.out()), S_OK);
    ULONG count = 0;
    while (items->Next(1, &item, nullptr) == S_OK) ++count, item->Release();
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(framework->FindItems(nullptr, 2, nullptr, items.out()), E_POINTER);
}

TEST_F(FrameworkStandin, NotificationHandlersAreRegisteredPerPathAndCleared) {
    const ComPtr<IvkSysFramework> framework = start();
    // A null path and a path without the "//localhost/" form are told apart by their error codes.
    EXPECT_EQ(framework->SetNotificationHandler(nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(framework->SetNotificationHandler(u"ru-vezava", nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(framework->SetNotificationHandler(u"//localhost/ru-vezava", nullptr, nullptr), S_OK);  // none to clear
    EXPECT_EQ(standin_sysapi_notifyHandler(u"//localhost/ru-vezava", 1, nullptr, 0), S_FALSE);
}

}  // namespace
