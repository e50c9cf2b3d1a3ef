/*
 * Checks the ini reader and the strict decimal u16 parser, using real files written below the test
 * machine's root. A test writes its file with writeIni and opens it by the returned Windows path,
 * so the write must come before the reader is constructed. Calls that should fail go through
 * raised, which turns the exception into a code and a JSON text, and member then cuts single
 * fields out of that text. The fixture's tests share one sample file, but each constructs its own
 * reader.
 */
#include "sass/ini_reader.h"

#include <gtest/gtest.h>
#include <qoerr/exception.h>
#include <qoerr/json_details.h>
#include <zr9test/machine_root.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <string>

namespace {

// Writes a file under the machine root and returns its Windows path ("C:\ini\<name>").
std::string writeIni(const std::string& name, const std::string& content) {
    const auto folder = zr9test::machineRoot() / "C" / "ini";
    // An existing folder is no error here, so repeated calls can share it.
    std::filesystem::create_directories(folder);
    // Binary mode keeps the "\r\n" pairs, the BOM and zero bytes exactly as given. The stream is a
    // temporary, so the file is flushed and closed at the end of this statement, before a reader
    // opens it.
    std::ofstream(folder / name, std::ios::binary) << content;
    return "C:\\ini\\" + name;
}

// Runs f, expects a qoerr::Exception and returns its code and JSON text.
template <typename F>
std::pair<std::int32_t, std::string> raised(F&& f) {
    // An exception of another type is not caught here and leaves through the calling test.
    try {
        f();
    } catch (const qoerr::Exception& e) {
        return {e.status().code, e.what()};
    }
    // This records a failure without stopping the test, so a placeholder result must still be
    // returned.
    ADD_FAILURE() << "no qoerr::Exception";
    return {0, ""};
}

// Returns the raw JSON text of a value, so a string keeps its quotes and callers compare with
// "\"qozr9\"", for example. The two markers in angle brackets have no quotes, so they cannot equal
// an expected string value.
std::string member(const std::string& json, const char* key) {
    const char* value = qoerr::jsonFindKey(json.c_str(), key);
    if (value == nullptr) return "<absent>";
    qoerr::JsonValue parsed;
    if (qoerr::jsonParseValue(value, &parsed) == nullptr) return "<invalid>";
    return std::string(parsed.begin, parsed.end);
}

// Exception codes are signed, while the tests write them as unsigned hex: 0xBFFA5007 becomes
// -1074114553.
constexpr std::int32_t code(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// The sample mixes a UTF-8 BOM, a comment, CRLF and LF line ends, a quoted empty value beside a
// blank one, a value spread over two numbered lines, and a section without items. The tests rely
// on the order and count of these items.
const char* const kSample =
    "\xEF\xBB\xBF; sample\r\n"
    "[Relays]\r\n"
    "K0 = 3\r\n"
    "K1 = 7\r\n"
    "Empty = \"\"\r\n"
    "Dropped =   \r\n"
    "[Other]\r\n"
    "Names Line1 = a, b,\r\n"
    "Names Line2 = c\r\n"
    "[Nothing]\r\n"
    "[Ids]\n"
    "K0 = 5\n"
    "K1 = +65535\n"
    "K0 = 3\n";  // a repeated key replaces the earlier value in place

class IniReaderTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this initializer rewrites the sample
    // before every test body.
    std::string path = writeIni("sample.ini", kSample);
};

TEST_F(IniReaderTest, AnswersSectionsItemsAndValues) {
    sass::IniReader reader(path.c_str());
    EXPECT_TRUE(reader.sectionExists("Relays"));
    EXPECT_FALSE(reader.sectionExists("relays"));  // names are case-sensitive
    EXPECT_FALSE(reader.sectionExists("Missing"));
    EXPECT_EQ(reader.getItemCount("Relays"), 3u);  // the blank value is dropped
    EXPECT_EQ(reader.getItemName("Relays", 0), "K0");
    EXPECT_EQ(reader.getItemName("Relays", 2), "Empty");
    EXPECT_TRUE(reader.itemExists("Relays", "K1"));
    EXPECT_FALSE(reader.itemExists("Relays", "k1"));
    EXPECT_FALSE(reader.itemExists("Relays", "Dropped"));
    EXPECT_EQ(reader.getRawValue("Relays", "Empty"), "");
    // The two numbered lines are read as one item, "Names". Their values "a, b," and "c" are
    // joined with nothing in between.
    EXPECT_EQ(reader.getItem<std::string>("Other", "Names"), "a, b,c");
    EXPECT_EQ(reader.getItem<std::uint16_t>("Relays", "K1"), 7);

    // "K0" was first 5 and then 3: the pair keeps its first position but has the later value.
    // 65535 is the largest u16, and its plus sign is accepted.
    const auto ids = reader.getSection<std::uint16_t>("Ids");
    EXPECT_EQ(ids, (std::vector<std::pair<std::string, std::uint16_t>>{{"K0", 3}, {"K1", 65535}}));
    const auto texts = reader.getSection<std::string>("Relays");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], (std::pair<std::string, std::string>{"K1", "7"}));
    // A section without items gives an empty list, whereas a section that does not exist raises.
    EXPECT_TRUE(reader.getSection<std::string>("Nothing").empty());
}

// "K0" and "K1" would convert to 3 and 7, but one bad value makes the whole call throw instead of
// returning a partial list.
TEST_F(IniReaderTest, SectionOfIdsFailsOnTheFirstValueThatIsNoNumber) {
    sass::IniReader reader(path.c_str());
    // "Empty" holds "", which is no u16.
    EXPECT_THROW(reader.getSection<std::uint16_t>("Relays"), sass::BadCast);
}

TEST_F(IniReaderTest, ReportsMissingSectionsItemsAndIndices) {
    sass::IniReader reader(path.c_str());
    struct Case {
        const char* label;
        std::function<void()> call;
        std::uint32_t code;
        const char* constant;
        const char* comment;
    };
    // A missing key makes itemExists return false, but a missing section makes it raise. "Relays"
    // holds three items, so index 3 is the first one out of range. Null and empty names have
    // separate codes, and the comment tells which argument was at fault.
    const Case cases[] = {
        {"count of missing section", [&] { reader.getItemCount("Missing"); }, 0xBFFA5007,
         "sass::errorIniSectionNameDoesNotExist", "Section does not exist."},
        {"itemExists on missing section", [&] { reader.itemExists("Missing", "K0"); }, 0xBFFA5007,
         "sass::errorIniSectionNameDoesNotExist", "Section does not exist."},
        {"section of missing section", [&] { reader.getSection<std::string>("Missing"); }, 0xBFFA5007,
         "sass::errorIniSectionNameDoesNotExist", "Section does not exist."},
        {"index equal to the count", [&] { reader.getItemName("Relays", 3); }, 0xBFFA5008,
         "sass::errorIniItemNotFoundByIndex", "Item not found for given section at given index."},
        {"raw value of missing key", [&] { reader.getRawValue("Relays", "K9"); }, 0xBFFA5009,
         "(returnCode == 0 ? sass::errorIniSectionInvalidFormat : returnCode)", "Section is not properly formatted."},
        {"item of missing key", [&] { reader.getItem<std::string>("Relays", "K9"); }, 0xBFFA5009,
         "(returnCode == 0 ? sass::errorIniSectionInvalidFormat : returnCode)", "Section is not properly formatted."},
        {"null section", [&] { reader.sectionExists(nullptr); }, 0xBFFA5001, "errorNullPointer",
         "Variable name: sectionName"},
        {"empty section", [&] { reader.getItemCount(""); }, 0xBFFA5004, "errorEmptyString",
         "Variable name: sectionName"},
        {"null item", [&] { reader.itemExists("Relays", nullptr); }, 0xBFFA5001, "errorNullPointer",
         "Variable name: itemName"},
        {"empty item", [&] { reader.getItem<std::string>("Relays", ""); }, 0xBFFA5004, "errorEmptyString",
         "Variable name: itemName"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [got, json] = raised(c.call);
        EXPECT_EQ(got, code(c.code));
        EXPECT_EQ(member(json, "error_constant"), std::string("\"") + c.constant + "\"");
        EXPECT_EQ(member(json, "component"), "\"qozr9\"");
        // The search text includes the key and both quotes, so the whole comment must match and
        // not just a part of it.
        EXPECT_NE(json.find(std::string("\"comment\":\"") + c.comment + "\""), std::string::npos) << json;
    }
}

TEST(IniReaderOpen, ReportsFilesThatCannotBeRead) {
    const auto missing = raised([] { sass::IniReader reader("C:\\ini\\does-not-exist.ini"); });
    EXPECT_EQ(missing.first, -22);
    EXPECT_EQ(member(missing.second, "error_constant"), "\"errorCode\"");
    EXPECT_NE(missing.second.find("IniReadFromFile failed."), std::string::npos);

    // The length is passed explicitly because the text contains zero bytes, at which a plain C
    // string would end. The first two bytes are the UTF-16 little-endian BOM.
    const std::string utf16 = writeIni("utf16.ini", std::string("\xFF\xFE[\0A\0]\0", 8));
    EXPECT_EQ(raised([&] { sass::IniReader reader(utf16.c_str()); }).first, -3);

    EXPECT_EQ(raised([] { sass::IniReader reader(nullptr); }).first, code(0xBFFA5001));
    EXPECT_EQ(raised([] { sass::IniReader reader(""); }).first, code(0xBFFA5004));
}

// 0xC3 starts a two-byte UTF-8 sequence, but the path ends there. The test accepts any
// std::exception.
TEST(IniReaderOpen, MalformedUtf8PathRaisesTheConversionError) {
    EXPECT_THROW(sass::IniReader reader("C:\\ini\\\xC3"), std::exception);
}

TEST(IniReaderOpen, NonAsciiPathIsOpened) {
    // The name has two-byte letters and a four-byte character, which needs a surrogate pair in
    // UTF-16, so a conversion that handles just single units would miss the file.
    const std::string path = writeIni("\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x8C.ini", "[A]\nx = 1\n");
    sass::IniReader reader(path.c_str());
    EXPECT_EQ(reader.getRawValue("A", "x"), "1");
}

// One leading sign and leading zeros are allowed. A minus sign passes for zero alone, since no
// other negative value fits the field.
TEST(ParseDecimalU16, FollowsTheHardwareIdRules) {
    EXPECT_EQ(sass::parseDecimalU16("0"), 0);
    EXPECT_EQ(sass::parseDecimalU16("+42"), 42);
    EXPECT_EQ(sass::parseDecimalU16("65535"), 65535);
    EXPECT_EQ(sass::parseDecimalU16("-0"), 0);
    EXPECT_EQ(sass::parseDecimalU16("000123"), 123);
    // Numbers the field cannot hold are refused, never wrapped ("-65236" would read as 300).
    for (const char* bad : {"", "+", "-", "65536", "99999999999999999999", "0x10", "1 ", " 1", "+-1", "1.0", "a",
                            "-1", "-65236", "-65535", "-65536"}) {
        SCOPED_TRACE(bad);
        try {
            sass::parseDecimalU16(bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::bad_cast& e) {
            EXPECT_STREQ(e.what(), "bad cast");
        }
    }
}

}  // namespace
