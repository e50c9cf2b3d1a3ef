// GetError's size protocol, its null parameters and composition, error_message, and the
// bounded text builder under both.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hxivi/erroraccessor/ErrorAccessor.h"
#include "ivi_standin.h"
#include "plugin_test_support.h"

namespace {

using hxivi::ErrorAccessor;
using hxivi::IviWrapper;
using hxivi::TextCursor;
using hxivitest::PluginSessionOwner;

// Exercises the shared ErrorAccessor against an engine session, and TextCursor on plain buffers.
// Each fixture test gets a new session: store puts an error into the engine, sizeNeeded measures
// the composed text, and composed reads it into a large buffer. A size query leaves the stored
// error in place while a read with a buffer takes it, so the tests measure first and store again
// before the next read.
class ErrorAccessorTest : public hxivitest::PluginTest {
protected:
    ErrorAccessor& accessor = ErrorAccessor::instance();
    PluginSessionOwner owner{0};
    // Members are initialized in the order they are declared, so owner must stay above facade,
    // which needs its session handle.
    IviWrapper facade{owner.vi()};

    // A failed ASSERT only leaves this helper, and the calling test goes on.
    void store(ViStatus primary, ViStatus secondary, const char* elaboration) {
        ASSERT_EQ(facade.SetErrorInfo(VI_TRUE, primary, secondary, elaboration, 1), 0);
    }
    // A size of zero with no buffer asks for the bytes needed, terminator included. The result is
    // 0 when there is no text.
    std::int32_t sizeNeeded(bool omit = false, std::int32_t* code = nullptr) {
        return accessor.getError(0, facade, omit, code, 0, nullptr, hxivi::kErrorTextFlags);
    }
    std::string composed(bool omit = false) {
        // With the buffer full of x, an empty result can only come from a terminator that getError
        // wrote.
        std::vector<char> buffer(4096, 'x');
        std::int32_t code = 0;
        EXPECT_EQ(accessor.getError(0, facade, omit, &code, static_cast<std::int32_t>(buffer.size()), buffer.data(),
                                    hxivi::kErrorTextFlags),
                  0);
        return buffer.data();
    }
};

// These 44 characters are the static text of 0xBFFA000C in language 0, and the sizes expected
// below are built on them.
const std::string kInvalidAttribute = "The attribute is not valid for this session.";

// Line of the accessor's source that holds text (the check that refuses the null parameter).
int sourceLine(const char* text) {
    // Looking the line up keeps the expected JSON right when the accessor's source shifts. The
    // first match counts, so the text has to be distinctive and spelled exactly as in the source.
    std::ifstream source(HXIVI_ERROR_ACCESSOR_SOURCE);
    std::string line;
    for (int number = 1; std::getline(source, line); ++number) {
        if (line.find(text) != std::string::npos) return number;
    }
    // Also reached when the source cannot be opened, as the loop then never runs.
    ADD_FAILURE() << "no line with " << text;
    return 0;
}

TEST_F(ErrorAccessorTest, SizeQueryGivesTheSizeAndTheCodeAndZeroForNothing) {
    std::int32_t code = -1;
    // Without a stored error the code is still written: -1 becomes 0.
    EXPECT_EQ(sizeNeeded(false, &code), 0);
    EXPECT_EQ(code, 0);
    store(0, 0, "");
    EXPECT_EQ(composed(), "");

    store(static_cast<ViStatus>(0xBFFA000Cu), 0, "more");
    // 44 characters, then 6 for the two newlines and "more", then the terminator: 51.
    EXPECT_EQ(sizeNeeded(false, &code), static_cast<std::int32_t>(kInvalidAttribute.size() + 6 + 1));
    EXPECT_EQ(code, static_cast<std::int32_t>(0xBFFA000Cu));
    EXPECT_EQ(sizeNeeded(false, nullptr), static_cast<std::int32_t>(kInvalidAttribute.size() + 7));
    EXPECT_EQ(composed(), kInvalidAttribute + "\n\nmore");

    // An elaboration alone counts, without a primary error.
    store(0, 0, "only this");
    // Nine characters and the terminator, with no separator in front because no text comes before
    // it.
    EXPECT_EQ(sizeNeeded(), 10);
}

TEST_F(ErrorAccessorTest, SmallAndUnboundedBuffers) {
    store(static_cast<ViStatus>(0xBFFA000Cu), 0, "");
    char five[8] = "zzzzzzz";
    std::int32_t code = 0;
    EXPECT_EQ(accessor.getError(0, facade, false, &code, 5, five, hxivi::kErrorTextFlags), 0);
    // Size 5 leaves room for "The " and a terminator at index 4. Comparing all 8 bytes shows that
    // the z at 5 and 6 were not touched.
    EXPECT_EQ(std::string(five, 8), std::string("The \0zz\0", 8));
    EXPECT_EQ(code, static_cast<std::int32_t>(0xBFFA000Cu));

    // A negative size writes exactly what the size query measured: an exact block is not overrun.
    store(static_cast<ViStatus>(0xBFFA000Cu), static_cast<ViStatus>(0xBFFA000Cu), std::string(1023, 'e').c_str());
    // 44 + 2 + 44 + 2 + 1023 characters and the terminator make 1116 bytes. This has to be
    // measured before the read, which takes the error.
    const std::int32_t size = sizeNeeded();
    std::vector<char> exact(static_cast<std::size_t>(size));
    EXPECT_EQ(accessor.getError(0, facade, false, &code, -1, exact.data(), hxivi::kErrorTextFlags), 0);
    EXPECT_EQ(std::string(exact.data()), kInvalidAttribute + "\n\n" + kInvalidAttribute + "\n\n" + std::string(1023, 'e'));
}

TEST_F(ErrorAccessorTest, NullPointersWithABufferSizeAreRefused) {
    store(static_cast<ViStatus>(0xBFFA000Cu), 0, "");
    const auto expected = [](int line) {
        // The constant adds up to the code checked below: 0x80000000 + 0x3FFA0000 + 0x58 is
        // 0xBFFA0058.
        return "{\"error_constant\":\"(((-2147483647L-1) + 0x3FFA0000L) + 0x58)\","
               "\"file\":\"src/hxivi/erroraccessor/ErrorAccessor.cpp\",\"line\":" +
               std::to_string(line) +
               ",\"component\":\"qoswitchZR9\",\"translator\":\"vklator_qoSwitch\","
                                 "\"translator_info\":{\"is_debug\":\"0\",\"version\":1,\"ordered_data\":"
                                 "[{\"type\":\"comment\",\"comment\":\"Null parameter received.\"}]}}";
    };
    // Rewording either check in ErrorAccessor.cpp, even its spacing, makes the lookup fail here.
    const int getErrorLine = sourceLine("(code == nullptr || description == nullptr)) raiseNullParameter();");
    const int errorMessageLine = sourceLine("if (buffer == nullptr) raiseNullParameter();");
    char buffer[16];
    std::int32_t code = 0;
    // Gives false when the call returns normally. An exception of another type is not caught and
    // fails the test by itself.
    const auto refused = [&](int line, auto call) {
        try {
            call();
        } catch (const qoerr::Exception& exception) {
            EXPECT_EQ(exception.status().code, static_cast<std::int32_t>(0xBFFA0058u));
            EXPECT_EQ(exception.status().text(), expected(line));
            return true;
        }
        return false;
    };
    EXPECT_TRUE(refused(getErrorLine,
                        [&] { accessor.getError(0, facade, false, nullptr, 10, buffer, hxivi::kErrorTextFlags); }));
    // A negative size counts as having a buffer, so a null description is refused here as well.
    EXPECT_TRUE(refused(getErrorLine,
                        [&] { accessor.getError(0, facade, false, &code, -1, nullptr, hxivi::kErrorTextFlags); }));
    EXPECT_TRUE(refused(errorMessageLine, [&] { accessor.errorMessage(0, 3040, nullptr, hxivi::kErrorTextFlags); }));
    // Nothing was read: the error is still there, and the size query needs no code pointer.
    EXPECT_EQ(accessor.getError(0, facade, false, nullptr, 0, nullptr, hxivi::kErrorTextFlags),
              static_cast<std::int32_t>(kInvalidAttribute.size() + 1));
}

TEST_F(ErrorAccessorTest, ParameterPositionSecondaryIsLeftOutOnlyWithTheOption) {
    // Taken from the source table, so the wording can change without touching this test.
    const std::string position3 = hxivitest::sourceText("english", "0xBFFB0003");
    struct Case {
        ViStatus primary;
        ViStatus secondary;
        bool omit;
        std::string text;
    } cases[] = {
        {0, IVI_STANDIN_PARAMETER_POSITION(3), false, position3},  // no leading empty line
        {0, IVI_STANDIN_PARAMETER_POSITION(3), true, ""},
        {static_cast<ViStatus>(0xBFFA000Cu), IVI_STANDIN_PARAMETER_POSITION(9), true, kInvalidAttribute},
        {static_cast<ViStatus>(0xBFFA000Cu), IVI_STANDIN_PARAMETER_POSITION(3), false,
         kInvalidAttribute + "\n\n" + position3},
        // A secondary that is no parameter position stays.
        {static_cast<ViStatus>(0xBFFA000Cu), static_cast<ViStatus>(0xBFFA000Cu), true,
         kInvalidAttribute + "\n\n" + kInvalidAttribute},
    };
    for (const auto& c : cases) {
        store(c.primary, c.secondary, "");
        // No text measures 0, not 1 for a lone terminator.
        EXPECT_EQ(sizeNeeded(c.omit), c.text.empty() ? 0 : static_cast<std::int32_t>(c.text.size() + 1)) << c.text;
        EXPECT_EQ(composed(c.omit), c.text);
    }
}

TEST_F(ErrorAccessorTest, FailedEngineReadsAreReturnedAndWriteNothing) {
    const ViSession gone = hxivitest::openEngineSession();
    IviWrapper disposed(gone);
    // The facade keeps the handle of the disposed session, so the engine's refusal comes back as
    // getError's return value instead of an exception.
    disposed.Dispose(0);
    char buffer[8] = "keep";
    std::int32_t code = 77;
    EXPECT_EQ(accessor.getError(0, disposed, false, &code, sizeof buffer, buffer, hxivi::kErrorTextFlags),
              static_cast<std::int32_t>(0xBFFA1190u));
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(code, 77);
}

TEST_F(ErrorAccessorTest, ErrorMessageWritesAtMost255Characters) {
    struct Case {
        std::uint32_t language;
        std::int32_t code;
        std::string text;
    } cases[] = {
        {0, 0, ""},  // success has no text
        {0, 3040, "Not available"},
        {3, 3040, hxivitest::inCodePage(hxivitest::sourceText("japanese", "3040"), "CP932")},
        {7, static_cast<std::int32_t>(0xBFFA7777u), "Could not retrieve error description"},
    };
    for (const auto& c : cases) {
        // errorMessage is told no size. 256 bytes hold 255 characters and the terminator.
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        accessor.errorMessage(c.language, c.code, buffer, hxivi::kErrorTextFlags);
        EXPECT_EQ(std::string(buffer), c.text) << c.code;
    }
}

TEST(TextCursor, AppendsWhatFitsAndKeepsTheTextTerminated) {
    struct Case {
        // Capacity counts the terminator: with 8, "abc" and "defg" just fit, while "defgh" loses
        // its last character and append returns false.
        std::uint64_t capacity;
        const char* first;
        const char* second;
        bool secondFit;
        std::string text;
    } cases[] = {
        {8, "abc", "def", true, "abcdef"},
        {8, "abc", "defg", true, "abcdefg"},
        {8, "abc", "defgh", false, "abcdefg"},
        {4, "abcdef", "", true, "abc"},     // an empty text always fits
        {4, "abc", "d", false, "abc"},      // no room left: nothing written
        {1, "a", nullptr, true, ""},
    };
    for (const auto& c : cases) {
        // The byte past the capacity must still be # at the end, which shows that no terminator
        // was written beyond the limit.
        std::vector<char> buffer(c.capacity + 1, '#');  // one guard byte
        TextCursor cursor(buffer.data(), c.capacity);
        cursor.append(c.first);
        EXPECT_EQ(cursor.append(c.second), c.secondFit) << c.text;
        EXPECT_EQ(std::string(buffer.data()), c.text);
        EXPECT_EQ(cursor.length(), c.text.size());
        EXPECT_EQ(buffer[c.capacity], '#');
    }
    // With no buffer there is not even room for a terminator, yet an empty text still counts as
    // fitting.
    TextCursor none(nullptr, 0);
    EXPECT_FALSE(none.append("x"));
    EXPECT_TRUE(none.append(""));
}

}  // namespace
