// The error road end to end: an export's failure translated by the plug-in's translator copy,
// stored in the engine's error information and read back with GetError.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "hxivi/erroraccessor/ErrorAccessor.h"
#include "ivi_standin.h"
#include "plugin_test_support.h"
#include "qoerr/translate_exception.h"
#include "qovkl/vklate_with_session.h"

namespace {

using hxivi::ErrorAccessor;
using hxivi::IviWrapper;
using hxivitest::PluginSessionOwner;
using hxivitest::runExport;

// Follows failures from a throwing body to the text an IVI caller reads. runExport catches the
// exception and stores its translation in the engine, getError reads it back in two calls, and
// storedElaboration looks at the engine's part alone. Expected texts come from the source tables
// or from translating the same status directly with dynamicText. Tests use new sessions so that a
// stored error does not carry over, except the last one, which works on session 0.
class ErrorRoad : public hxivitest::PluginTest {};

constexpr auto kMissingAttribute = static_cast<std::int32_t>(0xBFFA000Cu);

// GetError as an IVI caller uses it: the size query, then a buffer of that size.
std::string getError(IviWrapper& facade, std::uint32_t language, std::int32_t* primary = nullptr) {
    // primary is written only when there is a text, so callers preset it.
    std::int32_t code = -1;
    const std::int32_t size = ErrorAccessor::instance().getError(language, facade, false, &code, 0, nullptr,
                                                                  hxivi::kErrorTextFlags);
    // A negative size is an error status and also ends up as an empty string here.
    if (size <= 0) return {};
    // The string includes the terminator's byte. Finding it in last place shows that the size
    // query was exact, and it is then dropped.
    std::string text(static_cast<std::size_t>(size), 'x');
    EXPECT_EQ(ErrorAccessor::instance().getError(language, facade, false, &code, size, text.data(),
                                                 hxivi::kErrorTextFlags),
              0);
    EXPECT_EQ(text.back(), '\0');
    text.pop_back();
    if (primary != nullptr) *primary = code;
    return text;
}

std::string storedElaboration(IviWrapper& facade) {
    // Reading the attribute does not take the error, so getError can still be called afterwards.
    // The buffer is larger than the 1023 characters at which texts are cut.
    ViChar buffer[2048] = {};
    EXPECT_EQ(facade.GetAttributeViString(nullptr, IVI_ATTR_ERROR_ELABORATION, 0, sizeof buffer, buffer, 1), 0);
    return buffer;
}

void readMissingAttribute(IviWrapper& facade) {
    ViInt32 value = 0;
    // The engine has no attribute 1234567. The last argument 0 lets the facade throw, which
    // runExport depends on to see the failure.
    facade.GetAttributeViInt32(nullptr, 1234567, 0, &value, 0);
}

// The status qozr9 reports when the relays do not settle in time.
[[noreturn]] void raiseSettleTimeout() {
    // The limit is given in microseconds: 5000 * 1000 is 5000000.
    qoerr::ErrorReport(static_cast<std::int32_t>(0xBFFA2016u), "vori_constants::ERR_MAX_TIME_EXCEEDED",
                       qoerr::kDefaultComponent, "RelayAPI", 138)
        .usage("sass_kUsageTypeTimeout", std::uint64_t{5000} * 1000u)
        .elaboration("sass_kAuxTermMicroseconds")
        .usage("kUsageTypeCurrentSettlingTime", std::uint64_t{300})
        .elaboration("sass_kAuxTermMicroseconds")
        .raise();
}

// The dynamic text of status in UTF-8, as the translator gives it.
std::string dynamicText(const qoerr::Status& status, std::uint32_t language) {
    qohtl::BasicString text;
    // Receives a failure of the translation itself, apart from the status being translated.
    qoerr::Status error;
    qovkl::vklateWithSession(status, language, 0x0A, &text, error);
    EXPECT_EQ(error.code, 0) << error.text();
    return text.c_str();
}

TEST_F(ErrorRoad, EngineFailureComposesTheStaticTextInTheSessionsCodePage) {
    struct Case {
        std::int32_t language;
        const char* table;
        const char* charset;
    } cases[] = {{3, "japanese", "CP932"}, {0, "english", "CP1252"}, {4, "korean", "CP949"}};
    for (const auto& c : cases) {
        // The session's language decides the code page of the stored text, so each case opens its
        // own session.
        PluginSessionOwner owner(c.language);
        IviWrapper facade(owner.vi());
        EXPECT_EQ(runExport(owner.vi(), readMissingAttribute), kMissingAttribute);

        const std::string expected = hxivitest::inCodePage(hxivitest::sourceText(c.table, "0xBFFA000C"), c.charset);
        std::int32_t code = 0;
        const std::int32_t size = ErrorAccessor::instance().getError(static_cast<std::uint32_t>(c.language), facade,
                                                                      false, &code, 0, nullptr, hxivi::kErrorTextFlags);
        // The size counts bytes in the code page, not characters or UTF-8 bytes.
        EXPECT_EQ(size, static_cast<std::int32_t>(expected.size() + 1)) << c.table;
        EXPECT_EQ(code, kMissingAttribute);
        // The size query leaves the information; the read with a buffer takes it.
        std::int32_t primary = 0;
        EXPECT_EQ(getError(facade, static_cast<std::uint32_t>(c.language), &primary), expected) << c.table;
        EXPECT_EQ(primary, kMissingAttribute);
        // Empty now, because the read above took the error.
        EXPECT_EQ(getError(facade, static_cast<std::uint32_t>(c.language)), "");
    }
}

TEST_F(ErrorRoad, SettleTimeoutInAKoreanSessionShowsTheItemsInCodePage949) {
    PluginSessionOwner owner(4);
    IviWrapper facade(owner.vi());
    EXPECT_EQ(runExport(owner.vi(), [](IviWrapper&) { raiseSettleTimeout(); }), static_cast<std::int32_t>(0xBFFA2016u));

    std::string items;
    try {
        // Raised a second time outside the export, to get the same status for translating directly
        // as the expected value.
        raiseSettleTimeout();
    } catch (const qoerr::Exception& exception) {
        items = dynamicText(exception.status(), 4);
    }
    ASSERT_NE(items.find("\xC2\xB5s"), std::string::npos) << items;  // the English term in UTF-8
    std::string shown = items;
    // Each two-byte micro sign becomes a single question mark, so "\xC2\xB5s" turns into "?s". The
    // loop ends because the replacement cannot match again.
    for (std::size_t at; (at = shown.find("\xC2\xB5")) != std::string::npos;) shown.replace(at, 2, "?");

    const std::string text = getError(facade, 4);
    // The items are joined without conversion, which holds only while the rest of them has the
    // same bytes in UTF-8 and code page 949.
    EXPECT_EQ(text, hxivitest::inCodePage(hxivitest::sourceText("korean", "0xBFFA2016"), "CP949") + "\n\n" + shown);
    EXPECT_EQ(text.find("Could not retrieve"), std::string::npos);
}

TEST_F(ErrorRoad, LongTranslationReachesTheEngineWithDotsWhereItIsCut) {
    // A report whose dynamic text has exactly the length asked for.
    const auto raiseWithText = [](std::size_t valueLength) {
        qoerr::ErrorReport(-52005, "qoapalerr_invalidParameter", "qoswitchZR9")
            .usage("kUsageTypeParameterName", std::string(valueLength, 'v'))
            .raise();
    };
    const auto translated = [&](std::size_t valueLength) {
        try {
            raiseWithText(valueLength);
        } catch (const qoerr::Exception& exception) {
            return dynamicText(exception.status(), 0);
        }
        return std::string();
    };
    // The characters around the value. With a frame of 20, for example, a text of 1500 needs a
    // value of 1480.
    const std::size_t frame = translated(100).size() - 100;
    // Above the limit, exactly at it, and one below.
    for (const std::size_t length : {std::size_t{1500}, std::size_t{1023}, std::size_t{1022}}) {
        const std::string full = translated(length - frame);
        ASSERT_EQ(full.size(), length);
        PluginSessionOwner owner(0);
        IviWrapper facade(owner.vi());
        runExport(owner.vi(), [&](IviWrapper&) { raiseWithText(length - frame); });
        const std::string stored = storedElaboration(facade);
        if (length >= 1023) {
            // 1020 characters and three dots make 1023. A text of exactly 1023 is marked too and
            // loses its last three characters.
            EXPECT_EQ(stored, full.substr(0, 1020) + "...") << length;
        } else {
            EXPECT_EQ(stored, full) << length;
        }
    }
}

TEST_F(ErrorRoad, EngineCutMarksOnlyTextsOfTheEnginesLengthOrMore) {
    for (const std::size_t length : {std::size_t{1500}, std::size_t{1023}, std::size_t{1022}, std::size_t{0}}) {
        std::string text(length, 'a');
        // Works in place and keeps the length: of 1500 characters only those at 1020 to 1022
        // become dots, and an empty text stays empty.
        hxivi::markEngineCut(text.data(), text.size());
        std::string expected(length, 'a');
        if (length >= 1023) expected.replace(1020, 3, "...");
        EXPECT_EQ(text, expected) << length;
    }
}

TEST_F(ErrorRoad, FailingTranslationGivesTheFallbackTexts) {
    PluginSessionOwner owner(0);
    IviWrapper facade(owner.vi());
    // A code without text in a status that names a translator nobody has.
    const auto raiseUntranslatable = [](IviWrapper&) {
        qoerr::Status status;
        // As a signed number the code is negative, so throwIfError below throws.
        status.setCodeIfMoreSevere(static_cast<std::int32_t>(0xBFFA7777u));
        status.setJson("{\"error_constant\":\"x\",\"translator\":\"no_such_translator\",\"translator_info\":{}}");
        qoerr::Status::throwIfError(status);
    };
    EXPECT_EQ(runExport(owner.vi(), raiseUntranslatable), static_cast<std::int32_t>(0xBFFA7777u));
    EXPECT_EQ(storedElaboration(facade), "Could not retrieve error description.");
    // The translator knows no language 7: the static text of the code cannot be had.
    EXPECT_EQ(getError(facade, 7), "Could not retrieve error description\n\nCould not retrieve error description.");
}

TEST_F(ErrorRoad, StandardExceptionsGetThePluginsCodesAndFixedLines) {
    struct Case {
        std::function<void()> raise;
        std::int32_t code;
        const char* json;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, static_cast<std::int32_t>(0xBFFA0056u),
         "{\"error_constant\":\"Errors::outOfMemoryError\",\"file\":\"atat/translateException\",\"line\":48,"
         "\"component\":\"qoswitchZR9\",\"std_exception_what\":\"std::bad_alloc\"}"},
        {[] { throw std::runtime_error("broken \"part\""); }, static_cast<std::int32_t>(0xBFFA0000u),
         "{\"error_constant\":\"Errors::internalSoftwareError\",\"file\":\"atat/translateException\",\"line\":57,"
         "\"component\":\"qoswitchZR9\",\"std_exception_what\":\"broken \\\"part\\\"\"}"},
    };
    for (const auto& c : cases) {
        // Into a clean status and over a warning: the code and details above.
        for (const std::int32_t stored : {0, 7}) {
            qoerr::Status status;
            status.setCodeIfMoreSevere(stored);
            try {
                c.raise();
            } catch (...) {
                // It is handed no exception, so it must run inside the handler, where the current
                // one can still be reached.
                atat::translateException(&status, atat::kPluginTranslation);
            }
            EXPECT_EQ(status.code, c.code);
            EXPECT_STREQ(status.text(), c.json);
        }
        // An error already stored is kept.
        qoerr::Status status;
        // A negative code is an error already, so neither it nor its JSON may change.
        status.setCodeIfMoreSevere(-9);
        status.setJson("{\"kept\":1}");
        try {
            c.raise();
        } catch (...) {
            atat::translateException(&status, atat::kPluginTranslation);
        }
        EXPECT_EQ(status.code, -9);
        EXPECT_STREQ(status.text(), "{\"kept\":1}");

        // On the road the code reaches the engine with a translated text.
        PluginSessionOwner owner(0);
        IviWrapper facade(owner.vi());
        // The same exception again, this time through runExport, to see that the code has a text
        // and does not end in the fallback.
        EXPECT_EQ(runExport(owner.vi(), [&](IviWrapper&) { c.raise(); }), c.code);
        std::int32_t primary = 0;
        const std::string text = getError(facade, 0, &primary);
        EXPECT_EQ(primary, c.code);
        EXPECT_EQ(text.find("Could not retrieve"), std::string::npos) << text;
    }
    // The core library's set keeps the catch site.
    qoerr::Status status;
    try {
        throw std::runtime_error("x");
    } catch (...) {
        // Unlike the plug-in's set with its fixed file and line, this one names the file of the
        // catch, and the same kind of exception gets 0xBFFA4019.
        atat::translateException(&status, atat::kInstrumentTranslation);
    }
    EXPECT_EQ(status.code, static_cast<std::int32_t>(0xBFFA4019u));
    EXPECT_NE(std::string(status.text()).find("error_road_test.cpp"), std::string::npos) << status.text();
}

TEST_F(ErrorRoad, ErrorsOfSessionZeroGoToTheNoSessionInformation) {
    // An export whose lock fails records for vi 0, in the process language.
    hxivitest::ProcessLanguageScope restore;
    // Process-wide state: the scope object above must exist before this call, so that the language
    // goes back to 0 however the test ends.
    hxivi::LanguageAccessor::instance().setLanguage(3);
    EXPECT_EQ(runExport(0, [](IviWrapper& facade) { facade.LockSession(nullptr, 0); }),
              static_cast<std::int32_t>(0xBFFA1190u));
    IviWrapper none(0);
    std::int32_t primary = 0;
    // Equality with the static text also shows that no elaboration follows it.
    EXPECT_EQ(getError(none, 3, &primary),
              hxivitest::inCodePage(hxivitest::sourceText("japanese", "0xBFFA1190"), "CP932"));
    EXPECT_EQ(primary, static_cast<std::int32_t>(0xBFFA1190u));
}

}  // namespace
