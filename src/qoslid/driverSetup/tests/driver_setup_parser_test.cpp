// Declaring tags, the strict and the lenient parse, and the typed getters of a DriverSetup value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver_setup_test_support.h"
#include "qoslid/DriverSetupParser.h"

namespace {

using qoslid::DriverSetupParser;
using qoslid::test::detailsOf;
using qoslid::test::kBadOptionValue;
using qoslid::test::kSoftwareFault;
using qoslid::test::mentions;

// A parser with the switch's tags declared.
DriverSetupParser declared(qoerr::Status& status, std::initializer_list<const char*> tags = {"topology", "resourcetype",
                                                                                             "language"}) {
    // Errors from addTag stay in the caller's status, and a later operation given that status does
    // nothing, so a bad declaration shows up in the test's own status check.
    DriverSetupParser parser;
    for (const char* tag : tags) parser.addTag(tag, status);
    return parser;
}

// Usable only after a successful parse, since otherwise the getter's software fault fails the
// check below. The "<absent>" text keeps a tag without a value apart from one whose value is an
// empty string.
std::string valueOf(DriverSetupParser& parser, const char* tag) {
    qoerr::Status status;
    bool found = false;
    // Values of up to 255 characters fit; a longer one would not be copied and would read back as
    // an empty string from the zeroed buffer.
    char buffer[256] = {};
    parser.getString(tag, buffer, sizeof buffer, found, status);
    EXPECT_EQ(status.code, 0) << detailsOf(status);
    return found ? std::string(buffer) : std::string("<absent>");
}

// One row of the parse table. The values are compared only when code is 0, because a failed parse
// closes the getters.
struct ParseCase {
    const char* name;
    const char* value;
    bool strict;
    std::int32_t code;
    const char* term;  // expected in the details; nullptr: no DriverSetup term at all
    std::vector<std::pair<const char*, const char*>> values;  // read back after the parse
};

// Each entry needs its own colon: in "topology;language:fr" the second entry's colon does not help
// the first. One trailing ';' is accepted, as in "topology : x ;", while an empty entry between
// two others is refused. A text with no colon at all reports kSidlSetupNotParsed, whereas
// "topology:x;language", which has one elsewhere, fails without a term. In the last row the
// lenient parse takes in "simulate", and "Simulate" then repeats it.
TEST(DriverSetupParse, ParsesOrRefusesTheCasesOfTheFormat) {
    const std::vector<ParseCase> cases = {
        {"spaces around tag and value", "topology : x ;", true, 0, nullptr, {{"Topology", "x"}, {"language", "<absent>"}}},
        {"several entries, tags in any case", "TOPOLOGY:TK21/2-Wire 4x64 Matrix;Language:JP", true, 0, nullptr,
         {{"topology", "TK21/2-Wire 4x64 Matrix"}, {"language", "JP"}, {"resourcetype", "<absent>"}}},
        {"values keep their case", "resourcetype:PxiE", true, 0, nullptr, {{"resourceType", "PxiE"}}},
        {"empty value: defaults", "", true, 0, nullptr, {{"topology", "<absent>"}}},
        {"blank value: defaults", " \t\r\n", true, 0, nullptr, {{"topology", "<absent>"}}},
        {"repeated tag", "Topology:x;TOPOLOGY:y", true, kBadOptionValue, "kSidlRepeatedTag", {{"topology", "x"}}},
        {"equals sign", "Topology:x=y", true, kBadOptionValue, "kSidlSetupContainsEqual", {}},
        {"no colon", "Topology x", true, kBadOptionValue, "kSidlSetupNotParsed", {}},
        {"empty tag", ":x", true, kBadOptionValue, nullptr, {}},
        {"empty value", "topology: ;language:fr", true, kBadOptionValue, nullptr, {}},
        {"entry without colon", "topology:x;language", true, kBadOptionValue, nullptr, {}},
        {"colon of the next entry", "topology;language:fr", true, kBadOptionValue, nullptr, {}},
        {"empty entry", "topology:x;;language:fr", true, kBadOptionValue, nullptr, {}},
        {"undeclared tag, strict", "topology:x;simulate:1", true, kBadOptionValue, "kSidlInvalidTag", {{"topology", "x"}}},
        {"undeclared tag, lenient", "topology:x;simulate:1", false, 0, nullptr, {{"topology", "x"}, {"SIMULATE", "1"}}},
        {"undeclared tag repeated, lenient", "simulate:1;Simulate:0", false, kBadOptionValue, "kSidlRepeatedTag", {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        qoerr::Status status;
        // A new parser for each row, because declared tags and parsed values stay in the object
        // and would leak into the next case.
        DriverSetupParser parser = declared(status);
        parser.parse(c.value, c.strict, status);
        EXPECT_EQ(status.code, c.code) << detailsOf(status);
        if (c.term != nullptr) {
            // The quotes are part of the search text, so a longer word that merely contains the
            // term does not match.
            EXPECT_TRUE(mentions(status, std::string("\"") + c.term + "\"")) << detailsOf(status);
            EXPECT_TRUE(mentions(status, "\"ivierrors::ERR_BAD_OPTION_VALUE\"")) << detailsOf(status);
        } else if (c.code != 0) {
            // A refusal without a term of its own must not carry one either, so the common prefix
            // is searched for.
            EXPECT_FALSE(mentions(status, "kSidl")) << detailsOf(status);
        }
        if (c.code != 0) {
            // Values stored before the failure stay, but nothing can be read until a parse succeeds.
            bool found = true;
            // A separate status is needed: the failed one would make the getter return at once,
            // and its own software fault would never show.
            qoerr::Status read;
            parser.getString("topology", nullptr, 0, found, read);
            EXPECT_EQ(read.code, kSoftwareFault);
            continue;
        }
        // Some rows ask for the tag in another case than the one declared or parsed, "SIMULATE"
        // for "simulate" for example, which checks the lookup as well as the value.
        for (const auto& [tag, expected] : c.values) EXPECT_EQ(valueOf(parser, tag), expected) << tag;
    }
}

TEST(DriverSetupParse, TheInvalidTagErrorNamesTheTag) {
    qoerr::Status status;
    DriverSetupParser parser = declared(status);
    // The overload without a strict argument is the strict parse, so the undeclared tag is refused
    // here; the details then quote it in the case it was written in, "Simulate".
    parser.parse("Simulate:1", status);
    ASSERT_EQ(status.code, kBadOptionValue);
    EXPECT_TRUE(mentions(status, "\"usage\":\"kSidlInvalidTag\"")) << detailsOf(status);
    EXPECT_TRUE(mentions(status, "\"Simulate\"")) << detailsOf(status);
    EXPECT_TRUE(mentions(status, "\"component\":\"qoswitchZR9\"")) << detailsOf(status);
}

// A software fault marks a mistake in the calling code, in contrast to kBadOptionValue, which is
// the answer to bad text in the value.
TEST(DriverSetupParse, MisuseIsASoftwareFault) {
    {
        SCOPED_TRACE("strict parse without declared tags");
        qoerr::Status status;
        DriverSetupParser parser;
        // With no tags declared at all, the result is the software fault and not the
        // kSidlInvalidTag refusal that an unknown tag gets once there are declarations.
        parser.parse("topology:x", status);
        EXPECT_EQ(status.code, kSoftwareFault);
        EXPECT_TRUE(mentions(status, "qoapalerr_softwareFaultAPALInternalUseOnly"));
    }
    {
        SCOPED_TRACE("an empty value needs no declarations");
        qoerr::Status status;
        DriverSetupParser parser;
        // A blank value has no tag to check, so the missing declarations do not matter.
        parser.parse("  ", status);
        EXPECT_EQ(status.code, 0);
    }
    // Tags are compared after trimming and without regard to case, so the first two repeat
    // "topology"; the last two are empty once trimmed.
    for (const char* second : {"TOPOLOGY", " topology ", "", "  "}) {
        SCOPED_TRACE(std::string("declaring '") + second + "' after 'topology'");
        qoerr::Status status;
        DriverSetupParser parser;
        parser.addTag("topology", status);
        ASSERT_EQ(status.code, 0);
        parser.addTag(second, status);
        EXPECT_EQ(status.code, kSoftwareFault);
    }
    {
        SCOPED_TRACE("a getter before any parse, and for an undeclared tag");
        qoerr::Status status;
        DriverSetupParser parser = declared(status);
        // Both outputs start with values the getter must overwrite, which shows that they are
        // reset even when the call fails.
        std::int32_t value = 5;
        bool found = true;
        parser.getInt32("topology", value, found, status);
        EXPECT_EQ(status.code, kSoftwareFault);
        EXPECT_EQ(value, 0);
        EXPECT_FALSE(found);
        qoerr::Status second;
        // Uses a second status because the first now holds the fault and would turn the parse into
        // a no-op.
        parser.parse("topology:x", second);
        ASSERT_EQ(second.code, 0);
        // A successful parse does not open undeclared tags: asking for one is a fault, not a plain
        // "not found".
        parser.getInt32("simulate", value, found, second);
        EXPECT_EQ(second.code, kSoftwareFault);
    }
}

TEST(DriverSetupParse, AnOperationOnAFailedStatusDoesNothing) {
    qoerr::Status status;
    // A negative code is an error, so the two calls that follow must leave the parser as it was.
    status.setCodeIfMoreSevere(-1);
    DriverSetupParser parser;
    parser.addTag("topology", status);
    parser.parse("topology:x", false, status);
    EXPECT_EQ(status.code, -1);
    qoerr::Status fresh;
    // A strict parse reveals the state: had addTag taken effect, "topology" would be an accepted
    // tag here.
    parser.parse("topology:x", fresh);
    EXPECT_EQ(fresh.code, kSoftwareFault) << "the tag was not declared";
}

// One getter call on the value of tag "v"; the result as text.
using Getter = std::function<std::string(DriverSetupParser&, qoerr::Status&, bool&)>;

// Wraps a typed getter so that the table can hold getters of different types. T is deduced from
// the output parameter: the integer types, bool, and std::int32_t again for the auto-close mode.
template <typename T>
Getter numeric(void (DriverSetupParser::*get)(const char*, T&, bool&, qoerr::Status&)) {
    // The member pointer is captured by value, since the returned closure is called after this
    // function has ended.
    return [get](DriverSetupParser& parser, qoerr::Status& status, bool& found) {
        // Starts as 7, or true for bool, so a "0" or "false" in the result proves that the getter
        // wrote it.
        T value = T(7);
        (parser.*get)("v", value, found, status);
        // std::to_string would turn a bool into "1" or "0"; words keep the expected texts
        // readable.
        if constexpr (std::is_same_v<T, bool>) {
            return std::string(value ? "true" : "false");
        } else {
            return std::to_string(value);
        }
    };
}

// A row whose expected is null must set term, because the test appends it to a string. An unknown
// auto-close word is refused without a term and so has a test of its own.
struct GetterCase {
    const char* getterName;
    Getter getter;
    const char* value;
    const char* expected;  // nullptr: refused with term
    const char* term;
};

TEST(DriverSetupGetters, ConvertOrRefuseTheValue) {
    const Getter i32 = numeric(&DriverSetupParser::getInt32);
    const Getter u32 = numeric(&DriverSetupParser::getUInt32);
    const Getter i64 = numeric(&DriverSetupParser::getInt64);
    const Getter u64 = numeric(&DriverSetupParser::getUInt64);
    const Getter boolean = numeric(&DriverSetupParser::getBoolean);
    const Getter autoClose = numeric(&DriverSetupParser::getAutoCloseMode);
    // The integer limits are tested from both sides. The 32-bit range goes down to -2147483648,
    // but the 64-bit one ends at -9223372036854775807, one above the smallest value of the type.
    // 36893488147419103233 is twice 2^64 plus 1 and would wrap to 1. The 26-digit text for 1 shows
    // that overflow is judged by value, not by the number of digits, and "+5" that a plus sign is
    // refused.
    const std::vector<GetterCase> cases = {
        {"i32", i32, "-5", "-5", nullptr},
        {"i32", i32, "+5", nullptr, "kSidlNotInteger"},
        {"i32", i32, "   42", "42", nullptr},
        {"i32", i32, "2147483647", "2147483647", nullptr},
        {"i32", i32, "-2147483648", "-2147483648", nullptr},
        {"i32", i32, "2147483648", nullptr, "kSidlNotInteger"},
        {"i32", i32, "-2147483649", nullptr, "kSidlNotInteger"},
        {"i32", i32, "-", nullptr, "kSidlNotInteger"},
        {"i32", i32, "--1", nullptr, "kSidlNotInteger"},
        {"i32", i32, "1 2", nullptr, "kSidlNotInteger"},
        {"i32", i32, "0x10", nullptr, "kSidlNotInteger"},
        {"u32", u32, "4294967295", "4294967295", nullptr},
        {"u32", u32, "4294967296", nullptr, "kSidlNotInteger"},
        {"u32", u32, "-1", nullptr, "kSidlNotInteger"},
        {"u32", u32, "007", "7", nullptr},
        {"i64", i64, "9223372036854775807", "9223372036854775807", nullptr},
        {"i64", i64, "-9223372036854775807", "-9223372036854775807", nullptr},
        {"i64", i64, "9223372036854775808", nullptr, "kSidlNotInteger"},
        {"i64", i64, "-9223372036854775808", nullptr, "kSidlNotInteger"},
        {"u64", u64, "18446744073709551615", "18446744073709551615", nullptr},
        // One past the largest u64, and a value that would wrap to a small number.
        {"u64", u64, "18446744073709551616", nullptr, "kSidlNotInteger"},
        {"u64", u64, "36893488147419103233", nullptr, "kSidlNotInteger"},
        {"u64", u64, "00000000000000000000000001", "1", nullptr},
        {"u64", u64, "1e3", nullptr, "kSidlNotInteger"},
        {"bool", boolean, "TRUE", "true", nullptr},
        {"bool", boolean, "Vi_False", "false", nullptr},
        {"bool", boolean, "vi_true", "true", nullptr},
        {"bool", boolean, "1", "true", nullptr},
        {"bool", boolean, "0", "false", nullptr},
        {"bool", boolean, "False", "false", nullptr},
        {"bool", boolean, "yes", nullptr, "kSidlNotBoolean"},
        {"bool", boolean, "2", nullptr, "kSidlNotBoolean"},
        {"bool", boolean, "true1", nullptr, "kSidlNotBoolean"},
        {"auto-close", autoClose, "never", "0", nullptr},
        {"auto-close", autoClose, "SAMEPROCESS", "1", nullptr},
        {"auto-close", autoClose, "AnyProcess", "2", nullptr},
    };
    for (const GetterCase& c : cases) {
        SCOPED_TRACE(std::string(c.getterName) + " of '" + c.value + "'");
        qoerr::Status status;
        DriverSetupParser parser = declared(status, {"v"});
        // The tag must be "v", which the wrapped getters ask for. The parse trims the value, so "
        // 42" reaches the getter as "42".
        parser.parse((std::string("v:") + c.value).c_str(), status);
        ASSERT_EQ(status.code, 0) << detailsOf(status);
        bool found = false;
        const std::string result = c.getter(parser, status, found);
        // Holds for refused values too: found says that the tag has a value, not that it could be
        // converted.
        EXPECT_TRUE(found);
        if (c.expected != nullptr) {
            EXPECT_EQ(status.code, 0) << detailsOf(status);
            EXPECT_EQ(result, c.expected);
        } else {
            EXPECT_EQ(status.code, kBadOptionValue);
            EXPECT_TRUE(mentions(status, std::string("\"usage\":\"") + c.term + "\"")) << detailsOf(status);
            // The offending value as it was stored (trimmed).
            EXPECT_TRUE(mentions(status, std::string("\"") + c.value + "\"")) << detailsOf(status);
            // getterName is more than a label: "bool" selects the expected reset value here, so
            // renaming those rows changes the check.
            EXPECT_EQ(result, std::string(c.getterName) == "bool" ? "false" : "0");
        }
    }
}

TEST(DriverSetupGetters, AConversionErrorReplacesAWarning) {
    qoerr::Status status;
    DriverSetupParser parser = declared(status, {"v"});
    parser.parse("v:x", status);
    // A positive code is a warning, not an error, so the getter still runs; its negative error
    // code must then take the warning's place.
    status.setCodeIfMoreSevere(5);
    std::uint32_t value = 1;
    bool found = false;
    parser.getUInt32("v", value, found, status);
    EXPECT_EQ(status.code, kBadOptionValue);
}

// Unlike the numeric getters, which fall back to 0, this one leaves 1, both for an unknown word
// and for an absent value.
TEST(DriverSetupGetters, AnUnknownAutoCloseWordIsRefusedAndLeavesSameProcess) {
    qoerr::Status status;
    DriverSetupParser parser = declared(status, {"autoclose", "other"});
    parser.parse("autoclose:Sometimes", status);
    // Starts as 0, which is itself a valid mode, so the 1 expected below must have been written by
    // the getter.
    std::int32_t mode = 0;
    bool found = false;
    parser.getAutoCloseMode("AutoClose", mode, found, status);
    EXPECT_EQ(status.code, kBadOptionValue);
    EXPECT_FALSE(mentions(status, "kSidl")) << detailsOf(status);
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(found);

    // The refusal is still in the first status, and with it the next getter would do nothing.
    qoerr::Status absent;
    parser.getAutoCloseMode("other", mode, found, absent);
    EXPECT_EQ(absent.code, 0);
    EXPECT_EQ(mode, 1);
    EXPECT_FALSE(found);
}

// "b" is declared but missing from the text: that is no error, and the outputs are set to zero or
// false.
TEST(DriverSetupGetters, AnAbsentValueIsNotFoundAndZero) {
    qoerr::Status status;
    DriverSetupParser parser = declared(status, {"a", "b"});
    parser.parse("a:1", status);
    ASSERT_EQ(status.code, 0);
    bool found = true;
    std::int64_t i64 = 9;
    parser.getInt64("b", i64, found, status);
    EXPECT_EQ(i64, 0);
    EXPECT_FALSE(found);
    bool flag = true;
    // Set to true again before each call, because the getter before has cleared it.
    found = true;
    parser.getBoolean("b", flag, found, status);
    EXPECT_FALSE(flag);
    EXPECT_FALSE(found);
    char buffer[4] = "xyz";
    found = true;
    EXPECT_EQ(parser.getString("b", buffer, sizeof buffer, found, status), 0u);
    EXPECT_FALSE(found);
    // Nothing is written for an absent value, not even a NUL, so a caller must look at found or
    // the returned 0 before reading the buffer.
    EXPECT_STREQ(buffer, "xyz");
    EXPECT_EQ(status.code, 0);
}

// With a real buffer, a result below the size means that the value was copied: 11 for size 12, but
// 12 for size 11. With a null buffer that test misleads, since size 40 also returns 12 although
// nothing was copied.
TEST(DriverSetupGetters, GetStringFollowsTheSizeProtocol) {
    qoerr::Status status;
    DriverSetupParser parser = declared(status);
    parser.parse("topology:TK21/Matrix", status);  // 11 characters
    ASSERT_EQ(status.code, 0);
    struct {
        std::size_t size;
        bool nullBuffer;
        std::size_t result;
        const char* buffer;
    } const cases[] = {
        {0, true, 12, "########"},           // asking for the size
        {11, false, 12, "########"},         // exactly the length: no room for the NUL, nothing copied
        {12, false, 11, "TK21/Matrix"},      // length + 1
        {40, false, 11, "TK21/Matrix"},
        {40, true, 12, "########"},          // no buffer: nothing copied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Larger than the biggest size in the table, 40, so the size passed in never exceeds the
        // real array.
        char buffer[48];
        std::memset(buffer, '#', sizeof buffer);
        // Ends the fill after eight characters, so an untouched buffer reads as "########"; a
        // copied value overwrites this NUL and ends at index 11.
        buffer[8] = '\0';
        bool found = false;
        EXPECT_EQ(parser.getString("TOPOLOGY", c.nullBuffer ? nullptr : buffer, c.size, found, status), c.result);
        EXPECT_TRUE(found);
        EXPECT_STREQ(buffer, c.buffer);
        EXPECT_EQ(status.code, 0);
    }
}

}  // namespace
