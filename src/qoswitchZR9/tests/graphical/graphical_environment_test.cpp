// The exports by device name in a graphical-environment process: the run time stand-in is loaded,
// its user-interface language is set by the test, and its string handles receive values and
// error texts.
#include <gtest/gtest.h>
#include <standin/sysapi_control.h>

#include <string>

#include "gwrt.h"
#include "hxivi/session/LanguageAccessor.h"
#include "qoSwitchZR9.h"
#include "qoswitchzr9/Sessionless.h"
#include "qoswitchzr9/process_language.h"
#include "recording_doubles.h"
#include "sysapicpp/com_object.h"
#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/framework.h"
#include "sysapicpp/property_bag_handle.h"
#include "zr9test/error_texts_install.h"
#include "zr9test/topology_install.h"

namespace {

// Drives the device-name exports and the Sessionless handle path with real string handles from
// gwrt.dll, then reads the handles back as text. RunTime looks its functions up by name; textOf
// and isUtf8 judge what came back, and addItem registers a device for a name lookup to find. Two
// language settings are in play, the one reported by the run time and the one held by
// LanguageAccessor, and both outlive a single test. The fixture therefore puts them and the item
// store back around every test.
constexpr int32_t kNoSuchDevice = static_cast<int32_t>(0xBFFA4002u);
constexpr const char16_t* kExpert = u"ru-vezava";

// The run time's functions, as the graphical environment's own code calls them.
struct RunTime {
    // Loading happens while the fixture object is built; a failed load leaves null here, which
    // SetUp checks before a test body runs.
    HMODULE module = LoadLibraryA("gwrt.dll");
    template <typename F>
    F function(const char* name) const {
        // The cast is unchecked, so the F a caller names must match the export's real signature
        // and calling convention.
        return reinterpret_cast<F>(GetProcAddress(module, name));
    }
    void setLanguage(const char* name) const { function<void (*)(const char*)>("GWRTStandinSetLanguage")(name); }
    LStrHandle newString(const std::string& text) const {
        LStrHandle handle = nullptr;
        // The length is passed explicitly, so the text needs no terminator and may hold zero
        // bytes. The caller owns the new handle and gives it to dispose.
        function<MgErr (*)(LStrHandle*, int32_t, const char*)>("LStrFromPtr")(
            &handle, static_cast<int32_t>(text.size()), text.data());
        return handle;
    }
    void dispose(LStrHandle handle) const { function<MgErr (*)(void*)>("DSDisposeHandle")(handle); }
};

// A handle is a pointer to a pointer to the block, hence the double dereference. The length comes
// from cnt, not from a terminator, and the handle must not be null.
std::string textOf(LStrHandle handle) {
    return std::string(reinterpret_cast<const char*>((*handle)->str), static_cast<std::size_t>((*handle)->cnt));
}

// Checks the byte structure only: overlong forms and surrogates pass, and so does an empty string,
// which is why callers test for emptiness separately. Shift-JIS bytes such as 83 58 fail at once,
// because 0x83 fits none of the lead patterns.
bool isUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (lead >= 0x80) {
            // The high bits of the lead byte give the number of bytes that follow: 0xE3 masked
            // with 0xF0 is 0xE0, so two more are expected.
            if ((lead & 0xE0) == 0xC0) extra = 1;
            else if ((lead & 0xF0) == 0xE0) extra = 2;
            else if ((lead & 0xF8) == 0xF0) extra = 3;
            else return false;
        }
        // Catches a sequence cut off by the end of the text, before the loop below indexes past
        // it: with 2 bytes, i = 0 and extra = 2, 2 >= 2 fails.
        if (i + extra >= text.size() && extra != 0) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// Returns void because the ASSERT macros need it; a fatal failure leaves only this function, not
// the calling test.
void addItem(const char16_t* userName, const char16_t* path) {
    IvkSysPropertyBag4* raw = nullptr;
    ASSERT_EQ(CvkDynamicPropertyBag::create(&raw), S_OK);
    const auto bag = sysapicpp::ComPtr<IvkSysPropertyBag4>::attach(raw);
    bag->SetString(sysapicpp::SystemAPIPropertyBagAccessor::kUserName, userName);
    bag->SetString(sysapicpp::HexalinePropertyBagAccessor::kDeviceInterfacePath, path);
    bag->SetString(sysapicpp::HexalinePropertyBagAccessor::kConfiguredTopology, u"TK21/2-Wire 4x64 Matrix");
    bag->SetI32(sysapicpp::SystemAPIPropertyBagAccessor::kPresent, 1);
    ASSERT_EQ(standin_sysapi_addItem(kExpert, bag.get(), nullptr), S_OK);
}

class GraphicalEnvironment : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zr9test::installTopologyData();
        zr9test::installErrorTexts();
    }
    // The store is emptied and the framework handle dropped before the test body runs, so items
    // added by an earlier test cannot be found by name.
    void SetUp() override {
        ASSERT_NE(runTime_.module, nullptr);
        standin_sysapi_reset();
        sysapicpp::testing::forgetFrameworkHandle();
        qoswitchzr9::probeProcessLanguageOnce();
    }
    // Both languages are process-wide, and a test may end with either one changed, so they are put
    // back here instead of in the test bodies.
    void TearDown() override {
        runTime_.setLanguage(nullptr);
        hxivi::LanguageAccessor::instance().setLanguage(0);
        sysapicpp::testing::forgetFrameworkHandle();
        standin_sysapi_reset();
    }

    RunTime runTime_;
};

TEST_F(GraphicalEnvironment, AValueGoesIntoTheHandleAndAnEmptyOneLeavesItAsItWas) {
    qoswitchzr9test::SessionlessRecorder device;
    qoswitchzr9::Sessionless sessionless(device);
    LStrHandle value = runTime_.newString("as it was");
    ASSERT_NE(value, nullptr);

    device.attribute = "";
    // The handle goes in by address. An empty value has a needed size of 1, so the log shows a
    // size query with 0 and then a read with 1, and the old text stays. The double space comes
    // from the empty channel name.
    sessionless.getAttributeStringToHandle(1151005, "", &value);
    EXPECT_EQ(textOf(value), "as it was");
    EXPECT_EQ(device.calls, (std::vector<std::string>{"getAttributeString  1151005 0", "getAttributeString  1151005 1"}));

    // The log only grows, so it is cleared before the second sequence is compared. The topology
    // name has 23 characters, which makes the second read ask for 24.
    device.calls.clear();
    device.attribute = "TK21/2-Wire 4x64 Matrix";
    sessionless.getAttributeStringToHandle(1151005, "c0", &value);
    EXPECT_EQ(textOf(value), "TK21/2-Wire 4x64 Matrix");
    EXPECT_EQ(device.calls, (std::vector<std::string>{"getAttributeString c0 1151005 0",
                                                      "getAttributeString c0 1151005 24"}));
    runTime_.dispose(value);
}

TEST_F(GraphicalEnvironment, ErrorsArriveAsTranslatedUtf8TextInTheProcessLanguage) {
    // Japanese texts stay UTF-8 (never code page 932), and differ from the English ones.
    std::string texts[2];
    const int32_t languages[2] = {0, 3};
    for (int i = 0; i < 2; ++i) {
        // The language is set in the accessor here, not in the run time: 0 is English and 3 is
        // Japanese.
        hxivi::LanguageAccessor::instance().setLanguage(languages[i]);
        LStrHandle errorText = runTime_.newString("");
        // The handle is passed by value, so the export can change only the block behind it, and
        // the same handle remains valid for reading and disposal.
        EXPECT_EQ(GW_qoSwitchZR9_DisconnectAll("Nobody", 0, errorText), kNoSuchDevice);
        texts[i] = textOf(errorText);
        runTime_.dispose(errorText);
        EXPECT_FALSE(texts[i].empty());
        EXPECT_TRUE(isUtf8(texts[i])) << texts[i];
    }
    EXPECT_NE(texts[0], texts[1]);
    // Either byte is enough to show non-ASCII text: 0xE3 leads the UTF-8 form of kana, as in E3 82
    // B9 for U+30B9.
    EXPECT_NE(texts[1].find_first_of("\x80\xE3"), std::string::npos) << texts[1];

    // A success leaves the error handle alone.
    LStrHandle value = runTime_.newString("unchanged");
    LStrHandle errorText = runTime_.newString("unchanged");
    // The device does not exist, so this read fails: the value handle must keep its text while the
    // error handle gets a new one.
    EXPECT_EQ(GW_qoSwitchZR9_GetAttributeString("Nobody", 1151005, "", value, errorText), kNoSuchDevice);
    EXPECT_EQ(textOf(value), "unchanged");
    EXPECT_NE(textOf(errorText), "unchanged");
    runTime_.dispose(value);
    runTime_.dispose(errorText);
}

TEST_F(GraphicalEnvironment, TheDeviceNameIsReadInTheCodePageOfTheInterfaceLanguage) {
    addItem(u"スイッチ", u"\\\\?\\pci#ven_1234&dev_7001#gone");
    // The item's name as code page 932 bytes, two per character. Both calls below pass these same
    // bytes, so only the interface language can change the outcome.
    const char* const shiftJisName = "\x83\x58\x83\x43\x83\x62\x83\x60";
    // Uses EXPECT throughout, since ASSERT cannot be used in a lambda that returns a string. The
    // code is the same under both languages, so the text has to tell the two failures apart.
    const auto errorUnder = [&](const char* language) {
        runTime_.setLanguage(language);
        LStrHandle errorText = runTime_.newString("");
        const ViStatus code = GW_qoSwitchZR9_DisconnectAll(shiftJisName, 0, errorText);
        std::string text = textOf(errorText);
        runTime_.dispose(errorText);
        EXPECT_EQ(code, kNoSuchDevice) << language;
        return text;
    };
    // Under English the bytes are code page 1252 and name no item; under Japanese they name the
    // item, whose interface path then leads to no module (qozr9's report of the same code).
    const std::string english = errorUnder("English");
    const std::string japanese = errorUnder("Japanese");
    // Read as code page 1252, each 0x83 becomes U+0192 and the byte after it stays ASCII, so the
    // error quotes the misread name.
    EXPECT_NE(english.find("\u0192X\u0192C\u0192b\u0192`"), std::string::npos) << english;
    EXPECT_NE(japanese.find("pci#ven_1234&dev_7001#gone"), std::string::npos) << japanese;
}

}  // namespace
