// Every installed code, read back through the translator's reader and converted from its code
// page, equals the source table's text, in each of the six languages.
#include <gtest/gtest.h>
#include <zr9test/error_texts_install.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qosstutf8/code_pages.h"
#include "qovkl/vklate.h"
#include "qoxlator/error_texts.h"

namespace {

// The position in kLanguages is the language index the reader takes, so the array's order matters.
// The table field picks the source file, while folder only labels failure messages.
struct Language {
    const char* table;
    const char* folder;
};
constexpr Language kLanguages[] = {{"english", "English"},   {"french", "French"}, {"german", "German"},
                                   {"japanese", "Japanese"}, {"korean", "Korean"}, {"chinese_s", "ChineseS"}};

// code text -> text of one source table (the last column).
std::map<std::string, std::string> sourceTexts(const std::string& table) {
    std::ifstream in(std::string(ZR9_ERROR_TEXT_SOURCES) + "/" + table + ".tsv");
    std::map<std::string, std::string> texts;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and # lines carry no code and are skipped.
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        // The code ends at the first tab and the text starts after the last one, so columns in
        // between are ignored. If a code occurs twice, the later row wins.
        texts[line.substr(0, tab)] = line.substr(line.rfind('\t') + 1);
    }
    return texts;
}

std::int32_t codeOf(const std::string& text) {
    // Base 0 accepts both hex and signed decimal. 0xBFFA4001 is 3220848641, too large for 32
    // signed bits, so it is parsed as 64 bits and cut to 32, giving -1074118655; "-52006" comes
    // through unchanged.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoll(text, nullptr, 0)));
}

class InstalledErrorTexts : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; the tests share the installed files and only
    // read them.
    static void SetUpTestSuite() { shared_ = zr9test::installErrorTexts(); }
    static inline std::string shared_;
};

TEST_F(InstalledErrorTexts, EveryCodeReadsBackInEachLanguage) {
    const std::string errors = shared_ + "\\Errors";
    const std::string switchErrors = shared_ + "\\HXerrors\\qoSwitch";
    for (std::uint32_t index = 0; index < 6; ++index) {
        const auto texts = sourceTexts(kLanguages[index].table);
        // A source file that cannot be opened yields an empty map, and the loop below would then
        // pass without checking anything.
        ASSERT_GT(texts.size(), 190u) << kLanguages[index].table;
        int switchCodes = 0;
        for (const auto& [codeText, expected] : texts) {
            const std::int32_t code = codeOf(codeText);
            qoerr::Status status;
            qohtl::BasicString description;
            qoxlator::findErrorDescriptionFromErrorsDir(errors.c_str(), code, index, description, status);
            qohtl::BasicString utf8;
            // The converter's language number is one above the reader's index: English is 0 in the
            // lookup and 1 here.
            qosstutf8::mbsToUtf8(description.c_str(), index + 1, utf8, status);
            ASSERT_EQ(status.code, 0) << codeText << " " << status.text();
            EXPECT_EQ(std::string(utf8.c_str()), expected) << kLanguages[index].folder << " " << codeText;

            const auto value = static_cast<std::uint32_t>(code);
            // The range is compared unsigned, since these codes are negative as int32. 0xBFFA4001
            // lies inside it; -52006 is 0xFFFF34DA and lies outside.
            const bool switchFamily = (value >= 0xBFFA2000u && value <= 0xBFFAFFFFu) || code == 3023 ||
                                      code == 3024 || code == 3025 || code == 3040;
            qoxlator::findErrorDescriptionFromErrorsDir(switchErrors.c_str(), code, index, description, status);
            EXPECT_EQ(status.code, 0);
            if (switchFamily) {
                ++switchCodes;
                EXPECT_STREQ(description.c_str(), [&] {
                    qoerr::Status s;
                    qohtl::BasicString again;
                    qoxlator::findErrorDescriptionFromErrorsDir(errors.c_str(), code, index, again, s);
                    return std::string(again.c_str());
                }().c_str()) << codeText;
            } else {
                // A code the switch file lacks is no error: the status stays 0, and the
                // description left from the first lookup must have been emptied.
                EXPECT_STREQ(description.c_str(), "") << codeText;
            }
        }
        EXPECT_GT(switchCodes, 0);
    }
}

TEST_F(InstalledErrorTexts, EntryPointTranslatesInstalledCodes) {
    const auto english = sourceTexts("english");
    const auto korean = sourceTexts("korean");
    for (const char* codeText : {"0xBFFA4001", "-52006", "3040"}) {
        ASSERT_EQ(english.count(codeText), 1u) << codeText;
        qoerr::Status status;
        status.setCodeIfMoreSevere(codeOf(codeText));
        std::string text;
        // 4 is Korean's index in kLanguages and 0 is English's; the second call must replace the
        // text of the first.
        qovkl::vklateToString(status, 4, 0, text);
        EXPECT_EQ(text, korean.at(codeText)) << codeText;
        qovkl::vklateToString(status, 0, 0, text);
        EXPECT_EQ(text, english.at(codeText)) << codeText;
    }
}

}  // namespace
