// The expert library's component object, loaded as the framework loads it, over configuration
// files of the test's own (no module present) and the fake core library.
#include <gtest/gtest.h>

#include <qosysapi.h>
#include <standin/expert_install.h>
#include <zr9test/error_texts_install.h>

#include <string>
#include <vector>

#include "expert_test_support.h"
#include "fake_qozr9.h"
#include "qoswitch_sae/system_api_expert_info.h"
#include "snipbin/bstr.h"
#include "sysapicpp/com_object.h"
#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/text.h"

namespace {

using sysapicpp::ComPtr;
using namespace expert_test;

constexpr HRESULT kNoSuchItem = static_cast<HRESULT>(0x80040375u);
constexpr HRESULT kInvalidMode = static_cast<HRESULT>(0x80040376u);
constexpr HRESULT kNoTagHeld = static_cast<HRESULT>(0x80040371u);
// The top bit is clear, so this is a success code: a caller that only tests for failure takes it
// as success, unlike the three above.
constexpr HRESULT kSelfTestFellBack = static_cast<HRESULT>(0x00040370u);
constexpr ULONG kUserName = 0x0101F000u;
constexpr ULONG kSimulatedTag = 0x01009000u;

const std::string kSimulatedKey = absentKey(2);
const std::string kAbsentKey = absentKey(1);

// Each test loads the library, gets the exported factory function and builds its component through
// it. Configuration files have to be written before the first operation that needs them, not
// before create().
class ExpertComponent : public ::testing::Test {
protected:
    // Some tests look for message texts, which need the error texts in place; once for the whole
    // suite is enough.
    static void SetUpTestSuite() { zr9test::installErrorTexts(); }
    void SetUp() override {
        // Installed before the load below, which asks for the library by its name alone.
        standin::sysapi::installSwitchExpert();
        module_ = LoadLibraryW(u"qoswitch_sae.dll");
        ASSERT_NE(module_, nullptr);
        create_ = reinterpret_cast<createQoswitchSystemAPIExpertFunction>(
            reinterpret_cast<void*>(GetProcAddress(module_, "createQoswitchSystemAPIExpert")));
        ASSERT_NE(create_, nullptr);
    }
    void TearDown() override {
        // The component's code lies in the library, so the last reference has to go before the
        // library is freed.
        expert_.reset();
        if (module_ != nullptr) FreeLibrary(module_);
    }
    // A new component object, initialised unless told otherwise.
    void create(bool initialise = true) {
        void* out = nullptr;
        ASSERT_EQ(create_(&out), S_OK);
        // The factory hands out an object that already carries one reference; attach takes that
        // one over instead of adding a second.
        expert_ = ComPtr<IvkSysExpert2>::attach(static_cast<IvkSysExpert2*>(out));
        if (initialise) {
            ASSERT_EQ(expert_->Initialize(), S_OK);
        }
    }
    // QueryInterface adds a reference, which the returned pointer owns and drops. A function with
    // a return value cannot use the ASSERT macros, so a failed query is recorded and the pointer
    // returned anyway.
    template <typename I>
    ComPtr<I> as(REFIID iid) {
        ComPtr<I> result;
        EXPECT_EQ(expert_->QueryInterface(iid, reinterpret_cast<void**>(result.out())), S_OK);
        return result;
    }
    // A simulated and an absent real module in the file.
    static void writeTwoEntries() {
        writeDevices(absentEntry(kAbsentKey, "Gone", false) + "," + absentEntry(kSimulatedKey, "Sim", true));
    }

    HMODULE module_ = nullptr;
    // Points into the loaded library, so it can be called only until TearDown frees module_.
    createQoswitchSystemAPIExpertFunction create_ = nullptr;
    ComPtr<IvkSysExpert2> expert_;
};

TEST_F(ExpertComponent, TheExportRefusesANullPointerAndHandsOutOneReference) {
    EXPECT_EQ(create_(nullptr), E_POINTER);
    create(false);
    // AddRef returns the new count: 2 means that the export handed out exactly one reference. The
    // Release returns to 1, which stays with expert_.
    EXPECT_EQ(expert_->AddRef(), 2u);
    EXPECT_EQ(expert_->Release(), 1u);
}

TEST_F(ExpertComponent, QueryInterfaceAnswersTheSevenInterfacesAndIUnknownOnOneObject) {
    create(false);
    // IUnknown and the seven expert interfaces. An object may be reached through different
    // pointers, but by the COM rules asking any of them for IUnknown must give the same one.
    const IID* known[] = {&IID_IUnknown,         &IID_IvkSysExpertInfo,       &IID_IvkSysExpert,
                          &IID_IvkSysExpert2,    &IID_IvkSysExpertPlugPlay,   &IID_IvkSysExpertDiagnostic,
                          &IID_IvkSysExpertDiagnostic2, &IID_IvkSysExpertCreateDelete};
    for (const IID* iid : known) {
        IUnknown* out = nullptr;
        ASSERT_EQ(expert_->QueryInterface(*iid, reinterpret_cast<void**>(&out)), S_OK);
        // Every table leads back to the same object.
        IUnknown* identity = nullptr;
        ASSERT_EQ(out->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        EXPECT_EQ(identity, static_cast<IUnknown*>(expert_.get()));
        // Both successful queries added a reference, so both are given back on each turn of the
        // loop.
        identity->Release();
        out->Release();
    }
    // Starts as a non-null value so that the test can tell that a refused query writes null.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(expert_->QueryInterface(IID_IvkSysPropertyBag, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

// Identity needs no Initialize, while forwarded operations answer E_UNEXPECTED before it and again
// after Uninitialize. A further Initialize makes them work again.
TEST_F(ExpertComponent, IdentityAnswersAlwaysAndForwardedOperationsOnlyAfterInitialize) {
    create(false);
    GUID id{};
    EXPECT_EQ(expert_->GetExpertId(&id), S_OK);
    EXPECT_TRUE(id == qoswitch_sae::SystemAPIExpertInfo::kExpertId);
    EXPECT_EQ(expert_->GetExpertId(nullptr), E_POINTER);
    // The three text getters share one signature, so pointers to members let one loop check the
    // text and the null argument of each.
    const std::pair<HRESULT (IvkSysExpert2::*)(BSTR*), const char*> identity[] = {
        {&IvkSysExpert2::GetDisplayName, "RU-VEZAVA"}, {&IvkSysExpert2::GetVersion, "18.1"},
        {&IvkSysExpert2::GetExpertName, "ru-vezava"}};
    for (const auto& [operation, expected] : identity) {
        CqoBStr text;
        EXPECT_EQ((expert_.get()->*operation)(&text), S_OK);
        EXPECT_EQ(sysapicpp::toUtf8(text.get()), expected);
        EXPECT_EQ((expert_.get()->*operation)(nullptr), E_POINTER);
    }

    IvkSysEnumStringList* names = nullptr;
    EXPECT_EQ(expert_->GetItemNames(&names), E_UNEXPECTED);
    EXPECT_EQ(expert_->SetLocale(1036), E_UNEXPECTED);
    ULONG flag = 7;
    EXPECT_EQ(as<IvkSysExpertCreateDelete>(IID_IvkSysExpertCreateDelete)->DeleteItem(u"x", 0, &flag, nullptr),
              E_UNEXPECTED);
    ASSERT_EQ(expert_->Initialize(), S_OK);
    EXPECT_EQ(expert_->Uninitialize(), S_OK);
    EXPECT_EQ(expert_->GetItemNames(&names), E_UNEXPECTED);
    ASSERT_EQ(expert_->Initialize(), S_OK);
    IvkSysPropertyBag* bag = nullptr;
    // Asked only once the component is initialised again: before that, the answer would be
    // E_UNEXPECTED and would say nothing about the null name.
    EXPECT_EQ(expert_->GetItemPropertyBag(nullptr, &bag), E_POINTER);
    EXPECT_EQ(as<IvkSysExpertDiagnostic>(IID_IvkSysExpertDiagnostic)->Reset(nullptr, 0), E_POINTER);
}

TEST_F(ExpertComponent, NoItemsGiveSFalseAndLeaveTheNamesUnwritten) {
    writeDevices("");
    create();
    // An address that is only compared and never followed. It shows that S_FALSE leaves the
    // caller's pointer untouched, so a caller must not release it on that result.
    auto* sentinel = reinterpret_cast<IvkSysEnumStringList*>(0x1234);
    IvkSysEnumStringList* names = sentinel;
    EXPECT_EQ(expert_->GetItemNames(&names), S_FALSE);
    EXPECT_EQ(names, sentinel);
    EXPECT_EQ(expert_->GetItemNames(nullptr), E_POINTER);
}

// The result depends on how many of the requested tags are held: two of two give S_OK, one of
// three S_FALSE, none of three kNoTagHeld. Asking for no tags at all is S_OK as well.
TEST_F(ExpertComponent, ItemPropertiesAnswerByHowManyTagsTheBagHolds) {
    writeTwoEntries();
    create();
    const std::u16string name = sysapicpp::toUtf16(itemName(kSimulatedKey));
    struct Case {
        std::vector<ULONG> tags;
        HRESULT expected;
    };
    const Case cases[] = {{{kUserName, kSimulatedTag}, S_OK},
                          {{kUserName, 0x7FFF0001u, 0x7FFF0002u}, S_FALSE},
                          {{0x7FFF0001u, 0x7FFF0002u, 0x7FFF0003u}, kNoTagHeld},
                          {{}, S_OK}};
    for (const Case& c : cases) {
        IvkSysPropertyBag* bag = nullptr;
        // An empty vector may give a null data pointer, and a null tag pointer can be refused with
        // E_POINTER. This gives the empty request a valid address with a count of 0.
        const ULONG none = 0;
        EXPECT_EQ(expert_->GetItemProperties(name.c_str(), static_cast<ULONG>(c.tags.size()),
                                             c.tags.empty() ? &none : c.tags.data(), 0, &bag),
                  c.expected);
        ASSERT_NE(bag, nullptr) << "the bag comes back whatever it holds";
        CqoBStr alias;
        // The alias is in the bag even when it was not among the requested tags, as in the last
        // two cases: the tags decide the result, not what the bag holds.
        EXPECT_EQ(bag->GetString(kUserName, &alias), S_OK);
        EXPECT_EQ(sysapicpp::toUtf8(alias.get()), "Sim");
        // The caller owns the bag for every result here, kNoTagHeld included, although that is a
        // failure code.
        bag->Release();
    }
    IvkSysPropertyBag* bag = nullptr;
    EXPECT_EQ(expert_->GetItemProperties(name.c_str(), 1, nullptr, 0, &bag), E_POINTER);
    EXPECT_EQ(expert_->GetItemProperties(u"nobody", 1, &kUserName, 0, &bag), kNoSuchItem);
}

TEST_F(ExpertComponent, BagArgumentsMustBePropertyBags) {
    writeTwoEntries();
    create();
    const std::u16string name = sysapicpp::toUtf16(itemName(kSimulatedKey));
    // 9 is a marker: a call refused for its bag must leave the result as it was.
    ULONG result = 9;
    EXPECT_EQ(expert_->RunItemOperation(name.c_str(), nullptr, &result), E_UNEXPECTED);
    // An object that is no property bag: the expert itself.
    EXPECT_EQ(expert_->RunItemOperation(name.c_str(), expert_.get(), &result), E_UNEXPECTED);
    EXPECT_EQ(result, 9u);
    // Both pointers are null here and the answer is E_POINTER, so the missing result pointer
    // counts before the missing bag.
    EXPECT_EQ(expert_->RunItemOperation(name.c_str(), nullptr, nullptr), E_POINTER);

    IvkSysPropertyBag4* bag = nullptr;
    ASSERT_EQ(CvkDynamicPropertyBag::create(&bag), S_OK);
    const auto held = ComPtr<IvkSysPropertyBag4>::attach(bag);
    // A real bag passes the argument check, and the answer now comes from the operation itself,
    // which this expert does not implement.
    EXPECT_EQ(expert_->RunItemOperation(name.c_str(), bag, &result), E_NOTIMPL);
    IvkSysEnumPropertyTag* tags = nullptr;
    const auto creation = as<IvkSysExpertCreateDelete>(IID_IvkSysExpertCreateDelete);
    EXPECT_EQ(creation->CreateItem(bag, &tags, nullptr), E_NOTIMPL);
    EXPECT_EQ(tags, nullptr);
    IUnknown* item = nullptr;
    EXPECT_EQ(creation->CreateItemEx(bag, nullptr, &item), E_NOTIMPL);
    // A null bag is E_POINTER here, whereas RunItemOperation answers E_UNEXPECTED to one.
    EXPECT_EQ(creation->CreateItem(nullptr, &tags, nullptr), E_POINTER);
}

TEST_F(ExpertComponent, ASecondInitializeReplacesTheExpertAndItsThreads) {
    writeTwoEntries();
    create();
    IvkSysEnumStringList* names = nullptr;
    // The listing is what builds the expert, and with it the two worker threads counted below;
    // Initialize alone starts none.
    ASSERT_EQ(expert_->GetItemNames(&names), S_OK);
    names->Release();
    EXPECT_EQ(threadsNamed("qoswitch_sae::Worker"), 2);
    ASSERT_EQ(expert_->Initialize(), S_OK);
    EXPECT_EQ(threadsNamedSettled("qoswitch_sae::Worker", 0), 0) << "the first expert's workers end inside Initialize";
    EXPECT_EQ(threadsNamedSettled("qoswitch_sae", 0), 0);
    // After the second Initialize no worker runs until an operation needs the expert again. Two
    // workers here, not four, mean that the first pair was replaced.
    ASSERT_EQ(expert_->GetItemNames(&names), S_OK);
    names->Release();
    EXPECT_EQ(threadsNamed("qoswitch_sae::Worker"), 2);
    EXPECT_EQ(expert_->Uninitialize(), S_OK);
    EXPECT_EQ(threadsNamedSettled("qoswitch_sae::Worker", 0), 0);
}

// Mode -1 only checks, mode 0 deletes, and 3 and -2 are refused. The configuration file is
// compared before and after to see what each really did.
TEST_F(ExpertComponent, DeleteModesAndAbsentEntries) {
    writeTwoEntries();
    create();
    const auto deletion = as<IvkSysExpertCreateDelete>(IID_IvkSysExpertCreateDelete);
    const std::u16string simulated = sysapicpp::toUtf16(itemName(kSimulatedKey));
    const std::u16string absent = sysapicpp::toUtf16(itemName(kAbsentKey));
    IvkSysEnumStringList* names = nullptr;
    // Builds the expert before the file is read, so that the comparison below shows only what the
    // delete calls change.
    ASSERT_EQ(expert_->GetItemNames(&names), S_OK);
    names->Release();
    const std::string before = readConfig();

    ULONG flag = 7;
    EXPECT_EQ(deletion->DeleteItem(simulated.c_str(), -1, &flag, nullptr), S_OK);
    // The flag was 7 before the call, so the 0 was written by it.
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(deletion->DeleteItem(simulated.c_str(), 3, &flag, nullptr), kInvalidMode);
    EXPECT_EQ(deletion->DeleteItem(simulated.c_str(), -2, &flag, nullptr), kInvalidMode);
    EXPECT_EQ(readConfig(), before) << "a check and a refused mode leave the file byte for byte";
    IvkSysPropertyBag* bag = nullptr;
    ASSERT_EQ(expert_->GetItemPropertyBag(simulated.c_str(), &bag), S_OK) << "the item stays in the cache";
    bag->Release();

    CqoBStr text;
    // No entry has this name, so even mode 0 finds nothing to delete, and the reason is returned
    // as text.
    EXPECT_EQ(deletion->DeleteItem(u"PCI:VEN_FFFF&DEV_FFFF-nowhere", 0, &flag, &text), kNoSuchItem);
    EXPECT_NE(sysapicpp::toUtf8(text.get()).find("The device was not found in the device configuration."),
              std::string::npos)
        << sysapicpp::toUtf8(text.get());

    // Mode 0 removes this one entry from the file and the item from the cache; the simulated entry
    // next to it stays.
    EXPECT_EQ(deletion->DeleteItem(absent.c_str(), 0, &flag, nullptr), S_OK);
    EXPECT_EQ(readConfig().find(kAbsentKey), std::string::npos);
    EXPECT_NE(readConfig().find(kSimulatedKey), std::string::npos);
    EXPECT_EQ(expert_->GetItemPropertyBag(absent.c_str(), &bag), kNoSuchItem);
}

// The fake core library records the calls it gets and gives set answers, so the test sees both
// whether the expert calls it and how it turns the answers into results.
TEST_F(ExpertComponent, ResetAndSelfTestThroughTheCoreLibrary) {
    fake_qozr9::Library core;
    ASSERT_TRUE(core.loaded());
    writeTwoEntries();
    create();
    const auto diagnostic = as<IvkSysExpertDiagnostic2>(IID_IvkSysExpertDiagnostic2);
    const std::u16string simulated = sysapicpp::toUtf16(itemName(kSimulatedKey));
    const std::u16string absent = sysapicpp::toUtf16(itemName(kAbsentKey));

    ULONG flag = 7;
    CqoBStr text;
    // Reset and self test are the first operations on these items: they need no listing first.
    EXPECT_EQ(diagnostic->ResetEx(simulated.c_str(), 0, &flag, &text), S_OK);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(core.calls(), "") << "a simulated item is not reset";

    // Emptied before its address is passed again, since the call writes a new string over whatever
    // pointer is in there.
    text.Empty();
    // Mode 1 cannot be carried out on the absent device and falls back, which the special success
    // code tells the caller. Mode 0 below is plain S_OK.
    EXPECT_EQ(diagnostic->SelfTest(absent.c_str(), 1, &text), kSelfTestFellBack);
    EXPECT_NE(core.calls().find("selfTest"), std::string::npos);
    text.Empty();
    EXPECT_EQ(diagnostic->SelfTest(absent.c_str(), 0, &text), S_OK);
    // The calls made so far are taken out here, so that the later search for "reset" looks only at
    // newer ones.
    core.calls();

    // From here the core library answers 0xBFFA4001. That code has no result of its own in the
    // status table, so the operations below give E_FAIL.
    core.answer(static_cast<std::int32_t>(0xBFFA4001u), "{}");
    CqoBStr failure;
    EXPECT_EQ(diagnostic->ResetEx(absent.c_str(), 0, &flag, &failure), E_FAIL);
    EXPECT_NE(sysapicpp::toUtf8(failure.get()).find("A session to this device is already open"), std::string::npos)
        << sysapicpp::toUtf8(failure.get());
    EXPECT_NE(core.calls().find("reset"), std::string::npos);
    // The older Reset has no flag and no text to fill, but fails with the same result as ResetEx.
    EXPECT_EQ(diagnostic->Reset(absent.c_str(), 0), E_FAIL);
    // A mode-0 self test that fails is not repeated.
    core.calls();
    EXPECT_EQ(diagnostic->SelfTest(absent.c_str(), 0, nullptr), E_FAIL);
    // The core library is still set to fail, which would give E_FAIL; kInvalidMode shows that the
    // mode decides the result here.
    EXPECT_EQ(diagnostic->ResetEx(absent.c_str(), 2, &flag, nullptr), kInvalidMode);
}

TEST_F(ExpertComponent, ALocaleSetBeforeTheFirstCallGivesItsLanguage) {
    writeTwoEntries();
    create();
    const auto deletion = as<IvkSysExpertCreateDelete>(IID_IvkSysExpertCreateDelete);
    // Taken after Initialize, so that a difference below could only come from SetLocale.
    const int threads = threadCount();
    EXPECT_EQ(expert_->SetLocale(1036), S_OK);
    EXPECT_EQ(threadCount(), threads) << "SetLocale creates no expert";
    ULONG flag = 0;
    CqoBStr text;
    // The first operation of this test: it builds the expert, which must already speak French
    // (1036) when it reports the unknown name.
    EXPECT_EQ(deletion->DeleteItem(u"nowhere", 0, &flag, &text), kNoSuchItem);
    // Position 0 means that the text starts with the French sentence.
    EXPECT_EQ(sysapicpp::toUtf8(text.get()).find("Le périphérique est introuvable"), 0u) << sysapicpp::toUtf8(text.get());
    // An unknown locale leaves the language as it was; Japanese then switches it.
    EXPECT_EQ(expert_->SetLocale(3082), S_OK);
    text.Empty();
    EXPECT_EQ(deletion->DeleteItem(u"nowhere", 0, &flag, &text), kNoSuchItem);
    EXPECT_EQ(sysapicpp::toUtf8(text.get()).find("Le périphérique"), 0u);
    // The expert exists by now, so this has to change the language of a running one instead of
    // being kept for later.
    EXPECT_EQ(expert_->SetLocale(1041), S_OK);
    text.Empty();
    EXPECT_EQ(deletion->DeleteItem(u"nowhere", 0, &flag, &text), kNoSuchItem);
    // Only the absence of the French sentence and a text that is not empty are checked, not the
    // Japanese wording.
    EXPECT_EQ(sysapicpp::toUtf8(text.get()).find("Le périphérique"), std::string::npos);
    EXPECT_FALSE(sysapicpp::toUtf8(text.get()).empty());
}

TEST_F(ExpertComponent, AMalformedFileFailsEveryOperationWithoutTextAndStaysAsItWas) {
    // Breaks off after the key's colon, so the last entry has no value and the objects are never
    // closed.
    const std::string malformed = "{\"version\":1,\"devices\":{\"PCI:x\":";
    writeConfig(malformed);
    // Initialize succeeds even with this file, because the expert that reads it is built by the
    // first operation.
    create();
    IvkSysEnumStringList* names = nullptr;
    EXPECT_EQ(expert_->GetItemNames(&names), E_FAIL);
    const auto diagnostic = as<IvkSysExpertDiagnostic2>(IID_IvkSysExpertDiagnostic2);
    // A plain BSTR and not a CqoBStr, whose destructor would try to free this made-up address. The
    // value is only compared, to show that the failure writes no text.
    const auto sentinel = reinterpret_cast<BSTR>(0x4321);
    BSTR text = sentinel;
    ULONG flag = 0;
    EXPECT_EQ(diagnostic->ResetEx(u"anything", 0, &flag, &text), E_FAIL);
    EXPECT_EQ(text, sentinel);
    EXPECT_EQ(threadsNamedSettled("qoswitch_sae::Worker", 0), 0) << "nothing of a failed construction keeps running";
    EXPECT_EQ(readConfig(), malformed);
    // The next operation tries again.
    writeTwoEntries();
    // Succeeds on the same component without another Initialize: the failed construction was not
    // remembered, and the corrected file is read.
    ASSERT_EQ(expert_->GetItemNames(&names), S_OK);
    names->Release();
}

TEST_F(ExpertComponent, ANotificationSinkIsHeldUntilCleared) {
    writeDevices("");
    create();
    // A minimal sink for counting references; its callback does nothing, since the test reports no
    // changes.
    struct Sink : IvkSysNotificationHandler, virtual CQOComObjectRootEx<CQOComMultiThreadModelNoCS> {
        static const InterfaceMapEntry* interfaceMap() {
            static const InterfaceMapEntry map[] = {
                interfaceEntry<Sink, IvkSysNotificationHandler>(IID_IvkSysNotificationHandler), kInterfaceMapTerminator};
            return map;
        }
        HRESULT STDMETHODCALLTYPE OnItemsChanged(void*, ULONG, IvkSysEnumStringList*) override { return S_OK; }
    };
    auto* sink = new CQOComObject<Sink>();
    // A new object starts with a count of 0, so this is the test's own reference. It keeps the
    // sink alive while the component takes and drops its own.
    sink->AddRef();
    const auto plugPlay = as<IvkSysExpertPlugPlay>(IID_IvkSysExpertPlugPlay);
    EXPECT_EQ(plugPlay->SetNotificationSink(sink), S_OK);
    // One reference is the test's and one the component's; passing null below drops the
    // component's.
    EXPECT_EQ(sink->referenceCount(), 2u);
    EXPECT_EQ(plugPlay->SetNotificationSink(nullptr), S_OK);
    EXPECT_EQ(sink->referenceCount(), 1u);
    // Set once more so that Uninitialize has a sink to let go of; the count must fall from 2 to 1
    // again.
    EXPECT_EQ(plugPlay->SetNotificationSink(sink), S_OK);
    EXPECT_EQ(expert_->Uninitialize(), S_OK);
    EXPECT_EQ(sink->referenceCount(), 1u) << "Uninitialize clears the sink";
    // Gives up the last reference, which destroys the sink.
    sink->Release();
}

}  // namespace
