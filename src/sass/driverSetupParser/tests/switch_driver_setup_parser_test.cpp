// The switch's DriverSetup values: strict tags, the language table, and the option-string helper.
#include <gtest/gtest.h>

#include <string>

#include "qoerr/exception.h"
#include "qoslid/driver_setup_string.h"
#include "sass/switch_driver_setup_parser.h"

namespace {

using sass::SwitchDriverSetupParser;

// Grammar and tag errors are expected with this code, an unknown language with kInvalidValue, so a
// row also shows which stage refused the text.
constexpr std::int32_t kBadOptionValue = static_cast<std::int32_t>(0xBFFA004C);
constexpr std::int32_t kInvalidValue = static_cast<std::int32_t>(0xBFFA0010);

// Holds either result of a call: code 0 with the parsed values, or an error code and its details
// with the values left at their defaults.
struct Outcome {
    std::int32_t code = 0;
    std::string details;
    SwitchDriverSetupParser::Result result;
};

// Turns a thrown error into data, so accepted and refused texts can share one table and one loop.
Outcome parse(const char* value) {
    Outcome outcome;
    try {
        outcome.result = SwitchDriverSetupParser::parse(value);
    } catch (const qoerr::Exception& e) {
        outcome.code = e.status().code;
        // text() is tested for null first, because a std::string cannot be built from a null
        // pointer.
        outcome.details = e.status().text() == nullptr ? "" : e.status().text();
    }
    return outcome;
}

// The rows show that tag names ignore case, that spaces around names and values are dropped, and
// that a trailing ';' is harmless. "topology:x;Topology:y" counts as a repeat for the same reason
// that "Topology" is accepted at all.
TEST(SwitchDriverSetup, ParsesTheSwitchTagsStrictly) {
    // inDetails is a fragment of the error text and is read only in rows with a nonzero code, so
    // the accepted rows can leave it null.
    struct {
        const char* value;
        std::int32_t code;
        const char* inDetails;
        const char* topology;
        const char* resourceType;
        std::int32_t language;
    } const cases[] = {
        {"topology:TK21/2-Wire 4x64 Matrix;language:JP", 0, nullptr, "TK21/2-Wire 4x64 Matrix", "", 3},
        {"  Topology : TK27/1-Wire 2x32 Matrix ;  ", 0, nullptr, "TK27/1-Wire 2x32 Matrix", "", 0},
        {"ResourceType:anything at all", 0, nullptr, "", "anything at all", 0},
        {"language:Ch;resourcetype:x;topology:y", 0, nullptr, "y", "x", 5},
        {"", 0, nullptr, "", "", 0},
        {"\t ", 0, nullptr, "", "", 0},
        {nullptr, 0, nullptr, "", "", 0},
        {"language:english", kInvalidValue, "\"english\"", "", "", 0},
        {"simulate:1", kBadOptionValue, "\"kSidlInvalidTag\"", "", "", 0},
        {"topology:x;Topology:y", kBadOptionValue, "\"kSidlRepeatedTag\"", "", "", 0},
        {"topology:x=y", kBadOptionValue, "\"kSidlSetupContainsEqual\"", "", "", 0},
        {"topology", kBadOptionValue, "\"kSidlSetupNotParsed\"", "", "", 0},
    };
    for (const auto& c : cases) {
        // Names the failing row in the test output; the null input needs a printable label.
        SCOPED_TRACE(c.value == nullptr ? "(null)" : c.value);
        const Outcome outcome = parse(c.value);
        EXPECT_EQ(outcome.code, c.code) << outcome.details;
        if (c.code != 0) {
            EXPECT_NE(outcome.details.find(c.inDetails), std::string::npos) << outcome.details;
            // Errors found by the general parser must name the switch component too, just as
            // language errors do.
            EXPECT_NE(outcome.details.find("\"component\":\"qoswitchZR9\""), std::string::npos) << outcome.details;
            // A refused text has no values to compare.
            continue;
        }
        EXPECT_EQ(outcome.result.topology, c.topology);
        EXPECT_EQ(outcome.result.resourceType, c.resourceType);
        EXPECT_EQ(outcome.result.language, c.language);
    }
}

TEST(SwitchDriverSetup, LanguageTable) {
    struct {
        const char* text;
        std::int32_t language;
    } const known[] = {{"", 0}, {"en", 0}, {"FR", 1}, {"De", 2}, {"jp", 3}, {"kO", 4}, {"ch", 5}};
    // Empty text and "en" both give 0, and mixed case such as "kO" is accepted.
    for (const auto& c : known) EXPECT_EQ(SwitchDriverSetupParser::languageFromString(c.text), c.language) << c.text;

    // "english" and "e" rule out prefix matching, and "en " shows that this function does not
    // trim. The table uses "jp" and "ch", so "ja" and "zh" are unknown.
    for (const char* text : {"english", "ja", "e", "en ", "zh"}) {
        SCOPED_TRACE(text);
        try {
            SwitchDriverSetupParser::languageFromString(text);
            // Reached only if nothing was thrown; without it an accepted text would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const qoerr::Exception& e) {
            const std::string details = e.status().text();
            EXPECT_EQ(e.status().code, kInvalidValue);
            EXPECT_NE(details.find("\"vori_constants::ERR_INVALID_VALUE\""), std::string::npos) << details;
            EXPECT_NE(details.find("\"usage\":\"kUsageTypeInvalidString\""), std::string::npos) << details;
            // The refused text must appear unchanged in the report, even the trailing space of "en
            // ".
            EXPECT_NE(details.find(std::string("\"value\":\"") + text + "\""), std::string::npos) << details;
        }
    }
}

TEST(SwitchDriverSetup, TheOptionStringHelperGivesTheDriverSetupValue) {
    // Only a comma ends the value, so the ';', ':' and spaces inside it are kept.
    EXPECT_EQ(qoslid::getDriverSetupString("Simulate=True,DriverSetup=Topology:TK21/2-Wire 4x64 Matrix;Language:fr"),
              "Topology:TK21/2-Wire 4x64 Matrix;Language:fr");
    // A text that holds '=' but no DriverSetup gives an empty value, as null does below.
    EXPECT_EQ(qoslid::getDriverSetupString("Simulate=True"), "");
    EXPECT_EQ(qoslid::getDriverSetupString(nullptr), "");
    // Joins helper and parser as a caller would, with a space after the comma and the tags in the
    // other order. The temporary string lives until the whole expression ends, so the pointer
    // stays valid during parse.
    const auto values = SwitchDriverSetupParser::parse(
        qoslid::getDriverSetupString("Simulate=False, DriverSetup=Language:fr;Topology:TK21/2-Wire 4x64 Matrix").c_str());
    EXPECT_EQ(values.language, 1);
    EXPECT_EQ(values.topology, "TK21/2-Wire 4x64 Matrix");
}

}  // namespace
