// The DriverSetup value of an IVI option string, and its "Language" entry taken out of it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "driver_setup_test_support.h"
#include "qoslid/DriverSetupParser.h"

namespace {

using qoslid::DriverSetupParser;
using qoslid::test::detailsOf;

// Checks the status here, so the callers compare only the value; an option string without a
// DriverSetup is a success with an empty value, not an error.
std::string extract(const char* options) {
    DriverSetupParser parser;
    qoerr::Status status;
    // The old content must be gone afterwards, also for null and empty input, where the expected
    // value is "".
    std::string value = "stale";
    parser.extractDriverSetup(options, value, status);
    EXPECT_EQ(status.code, 0);
    return value;
}

// An '=' in the text decides how it is read. "Topology:x, and more" has none, so the comma is part
// of the value, while in "Simulate=1,driversetup =  Topology:x ,Cache=0" the name matches in any
// case, blanks may stand before the '=', and the value runs from there to the next comma with its
// blanks kept.
TEST(DriverSetupExtraction, FindsTheValueInAnOptionString) {
    struct {
        const char* options;
        const char* value;
    } const cases[] = {
        {"Simulate=1,DriverSetup=Topology:TK21/2-Wire 4x64 Matrix;Language:jp",
         "Topology:TK21/2-Wire 4x64 Matrix;Language:jp"},
        {"  Topology:TK21/2-Wire 4x64 Matrix ; Language:jp  ", "Topology:TK21/2-Wire 4x64 Matrix ; Language:jp"},
        {"Topology:x, and more", "Topology:x, and more"},  // a bare value is taken whole
        {"Simulate=1,RangeCheck=0", ""},                   // '=' without DriverSetup
        {"Simulate=1,driversetup =  Topology:x ,Cache=0", "  Topology:x "},  // untrimmed up to the ','
        {"DriverSetup=Topology:x,Simulate=1", "Topology:x"},
        {"Simulate=1,DriverSetup", ""},                    // the word without a following '='
        {"DriverSetup=", ""},
        {",,,,", ""},                                      // separators alone hold no option at all
        {" , ,\t,", ""},
        {",Topology:x", ",Topology:x"},                    // but a bare value keeps what stands with it
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options == nullptr ? "(null)" : c.options);
        EXPECT_EQ(extract(c.options), c.value);
    }
}

// Joins the two steps a caller takes: the empty value from the extraction goes into the strict
// parse, which accepts it and leaves the declared tag without a value.
TEST(DriverSetupExtraction, AnOptionStringWithoutDriverSetupParsesToNoValues) {
    DriverSetupParser parser;
    qoerr::Status status;
    parser.addTag("topology", status);
    std::string value;
    parser.extractDriverSetup("Simulate=True", value, status);
    parser.parse(value.c_str(), status);
    ASSERT_EQ(status.code, 0) << detailsOf(status);
    // Starts as true so that the getter has to clear it.
    bool found = true;
    // A return of 0 means absent; a present value asked for with no buffer would return its length
    // plus 1.
    EXPECT_EQ(parser.getString("topology", nullptr, 0, found, status), 0u);
    EXPECT_FALSE(found);
}

// Copies both output buffers into strings, so that a failed comparison prints text and the arrays
// need not outlive the helper.
struct Language {
    std::string language;
    std::string options;
};

Language extractLanguage(const char* options) {
    DriverSetupParser parser;
    qoerr::Status status;
    std::array<char, qoslid::kLanguageBufferSize> language;
    std::array<char, qoslid::kOptionStringBufferSize> rewritten;
    // The fill holds no NUL, so reading both arrays as C strings below relies on extractLanguage
    // ending each of them itself, also when there is no language to report.
    language.fill('#');
    rewritten.fill('#');
    parser.extractLanguage(options, language, &rewritten, status);
    EXPECT_EQ(status.code, 0);
    return {language.data(), rewritten.data()};
}

// The entry is removed together with the ';' after it, not the one before:
// "Language:fr;Topology:x" leaves "Topology:x", but "Topology:x;Language:jp" leaves "Topology:x;".
// When nothing else is in the value, the DriverSetup option goes too, and a comma before it stays,
// as in "Simulate=1,". The 26-letter language is cut to its first 15 letters, which with the NUL
// fill the 16-byte buffer.
TEST(DriverSetupLanguage, TakesTheLanguageEntryOutOfTheOptionString) {
    struct {
        const char* options;
        const char* language;
        const char* rewritten;
    } const cases[] = {
        {"Simulate=1,DriverSetup=Topology:TK21/2-Wire 4x64 Matrix;Language:jp", "jp",
         "Simulate=1,DriverSetup=Topology:TK21/2-Wire 4x64 Matrix;"},
        {"Simulate=1,DriverSetup=Language:fr;Topology:x", "fr", "Simulate=1,DriverSetup=Topology:x"},
        {"DriverSetup=Topology:x; LANGUAGE : de ;ResourceType:y, Simulate=1", "de",
         "DriverSetup=Topology:x; ResourceType:y, Simulate=1"},
        // The entry alone: the whole DriverSetup option goes, with its ','; later options stay.
        {"Simulate=1,DriverSetup=Language:fr,Cache=0", "fr", "Simulate=1,Cache=0"},
        {"  Simulate=1,DriverSetup= Language : ko ;  ", "ko", "Simulate=1,"},
        {"Language:ch", "ch", ""},  // a bare value
        {"Topology:x;Language:jp", "jp", "Topology:x;"},
        // Not a tag: the first "Language" stands inside a value, or is a longer word.
        {"Simulate=1,DriverSetup=Topology:MyLanguage:x", "", "Simulate=1,DriverSetup=Topology:MyLanguage:x"},
        {"DriverSetup=Languages:fr", "", "DriverSetup=Languages:fr"},
        {"  Simulate=0  ", "", "Simulate=0"},
        {"DriverSetup=Language:abcdefghijklmnopqrstuvwxyz", "abcdefghijklmno", ""},
        {"DriverSetup=Language:", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const Language result = extractLanguage(c.options);
        EXPECT_EQ(result.language, c.language);
        EXPECT_EQ(result.options, c.rewritten);
    }
}

TEST(DriverSetupLanguage, BuffersAreBoundedAndOptional) {
    // The text is 644 characters long and 632 without its 12-character "Language:fr;" entry, so it
    // exceeds the 512-byte buffer either way.
    const std::string longOptions = "Simulate=1,DriverSetup=Language:fr;Topology:" + std::string(600, 'x');
    const Language result = extractLanguage(longOptions.c_str());
    EXPECT_EQ(result.language, "fr");
    // The entry comes out before the cut: 32 characters of prefix and 479 of 'x' make 511. Cutting
    // first and removing afterwards would leave only 499.
    EXPECT_EQ(result.options, ("Simulate=1,DriverSetup=Topology:" + std::string(600, 'x')).substr(0, 511));

    DriverSetupParser parser;
    qoerr::Status status;
    std::array<char, qoslid::kLanguageBufferSize> language;
    language.fill('#');
    // Null options asks for the language alone, with no rewritten string.
    parser.extractLanguage("DriverSetup=Language:de", language, nullptr, status);
    EXPECT_STREQ(language.data(), "de");

    std::array<char, qoslid::kOptionStringBufferSize> options;
    options.fill('#');
    // The language buffer still holds "de" from the call before, so an empty result shows that
    // null input clears it. The status is shared by both calls, which lets the one check at the
    // end cover them.
    parser.extractLanguage(nullptr, language, &options, status);
    EXPECT_STREQ(language.data(), "");
    EXPECT_STREQ(options.data(), "");
    EXPECT_EQ(status.code, 0);
}

}  // namespace
