// The plug-in's translation call: flags, delivery in UTF-8 or the language's code page, and a
// failure's JSON after the delivered text.
#include <gtest/gtest.h>

#include <string>

#include "plugin_test_support.h"
#include "qovkl/vklate_with_session.h"

namespace {

class VklateWithSession : public hxivitest::PluginTest {};

struct Result {
    std::string text;
    qoerr::Status error;
};

void translate(const qoerr::Status& status, std::uint32_t language, std::uint32_t flags, Result& result,
               const char* before = "") {
    qohtl::BasicString text;
    text.append(before, result.error);
    qovkl::vklateWithSession(status, language, flags, &text, result.error);
    result.text = text.c_str();
}

void statusOf(std::int32_t code, const char* json, qoerr::Status& status) {
    status.setCodeIfMoreSevere(code);
    status.setJson(json);
}

TEST_F(VklateWithSession, DeliversInUtf8OrTheCodePage) {
    qoerr::Status status;
    statusOf(static_cast<std::int32_t>(0xBFFA000Cu), "{\"translator\":\"vklator_qoSwitch\"}", status);
    const std::string japanese = hxivitest::sourceText("japanese", "0xBFFA000C");
    struct Case {
        std::uint32_t language;
        std::uint32_t flags;
        std::string text;
    } cases[] = {
        {3, 0x40000001, hxivitest::inCodePage(japanese, "CP932")},
        {3, 1, japanese},
        {3, 11, japanese},
        {0, 0x40000001, hxivitest::sourceText("english", "0xBFFA000C")},
    };
    for (const auto& c : cases) {
        Result result;
        translate(status, c.language, c.flags, result);
        EXPECT_EQ(result.error.code, 0);
        EXPECT_EQ(result.text, c.text) << c.flags;
    }

    // Code 0 translates to nothing and leaves the text.
    qoerr::Status success;
    Result result;
    translate(success, 0, 11, result, "before");
    EXPECT_EQ(result.text, "before");
    EXPECT_EQ(result.error.code, 0);
}

TEST_F(VklateWithSession, FailedTranslationAppendsItsJsonAfterTheText) {
    qoerr::Status status;
    statusOf(-5, "{\"translator\":\"no_such_translator\",\"translator_info\":{}}", status);
    Result result;
    translate(status, 3, 0x4000000A, result, "before");
    // No translator of that name is registered, and the system's translator library, asked next,
    // is not installed: its load fails.
    EXPECT_EQ(result.error.code, -52005) << result.error.text();
    EXPECT_NE(std::string(result.error.text()).find("qoxlator.dll"), std::string::npos) << result.error.text();
    EXPECT_EQ(result.text, "before\n\n" + std::string(result.error.text()));

    // An error already present: nothing happens.
    Result held;
    qohtl::BasicString text;
    text.append("x", held.error);
    held.error.setCodeIfMoreSevere(-1);
    qovkl::vklateWithSession(status, 3, 0x4000000A, &text, held.error);
    held.text = text.c_str();
    EXPECT_EQ(held.text, "x");
    EXPECT_EQ(held.error.code, -1);
}

TEST_F(VklateWithSession, LanguageWithoutACodePageKeepsAsciiAndRefusesTheRest) {
    qoerr::Status status;
    statusOf(static_cast<std::int32_t>(0xBFFA000Cu), "{\"translator\":\"vklator_qoSwitch\"}", status);
    // Language 7: its dynamic text is English; 0xBFFA000C has none, so only the ASCII fallback
    // attempts would show. The text is empty and delivered as it is.
    Result result;
    translate(status, 7, 0x4000000A, result);
    EXPECT_EQ(result.error.code, 0);
    EXPECT_EQ(result.text, "");
}

}  // namespace
