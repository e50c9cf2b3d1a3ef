// Exceptions with their locations, safe integers, task-memory strings and vectors, and the
// exact-size UTF conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dsc/exceptions.h"
#include "dsc/fold_case.h"
#include "dsc/safe_integer.h"
#include "dsc/task_memory.h"
#include "dsc/utf_conversion.h"
#include "dsc/vector.h"

namespace {

using namespace qo::dsc;

// The defaults stand for a call that threw nothing: a line of 0 means success, which the UTF-8
// table below relies on.
struct Thrown {
    std::uint32_t code = 0;
    std::string what;
    std::string file;
    std::uint32_t line = 0;
};

// Runs call and copies what the exception carries, since the exception object is gone once the
// handler ends. An exception outside the exception::Exception family is not caught here and fails
// the test. A null file becomes "", because a std::string cannot be built from a null pointer.
Thrown thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const exception::Exception& e) {
        return {e.errorCode(), e.what(), e.file() == nullptr ? "" : e.file(), e.line()};
    }
    return {};
}

// Each case is thrown and captured while the array is initialised; the loop only compares. The
// first case throws without a location, so its file reads as "" and its line as 0.
TEST(DscExceptions, FamilyCodesTextsAndLocatedCopies) {
    struct Case {
        Thrown thrown;
        Thrown expected;
    } cases[] = {
        {thrownBy([] { throw exception::Exception(); }), {0xFFFFFFFFu, "unspecified exception", "", 0}},
        {thrownBy([] { exception::throwAt<exception::InvalidArgument>("f", 1); }),
         {0x8ABC700Fu, "Invalid argument(s)", "f", 1}},
        {thrownBy([] { exception::throwAt<exception::OutOfRange>("g", 2); }), {0x8ABC7007u, "Out of range", "g", 2}},
        {thrownBy([] { exception::throwAt<exception::BufferOverflow>("h", 3); }),
         {0x8ABC7017u, "Buffer overflowed", "h", 3}},
        {thrownBy([] { exception::throwAt<exception::InvalidSequence>("i", 4); }),
         {0x8ABC7030u, "Invalid UTF8 encoding sequence", "i", 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.thrown.code, c.expected.code);
        EXPECT_EQ(c.thrown.what, c.expected.what);
        EXPECT_EQ(c.thrown.file, c.expected.file);
        EXPECT_EQ(c.thrown.line, c.expected.line);
    }
    // A located copy of a located exception takes the new location.
    const exception::OutOfRange original(exception::OutOfRange(), "a", 7);
    // The original already carries "a" and 7, so this shows that the new location replaces the old
    // one instead of being ignored.
    const exception::OutOfRange relocated(original, "b", 9);
    EXPECT_STREQ(relocated.file(), "b");
    EXPECT_EQ(relocated.line(), 9u);
    EXPECT_TRUE(dynamic_cast<const std::exception*>(&relocated) != nullptr);
}

// The expected lines and file names are fixed values carried by the exceptions, so they are part
// of the behaviour that callers can observe.
TEST(DscSafeInteger, OverflowsThrowWithTheirLines) {
    std::uint32_t value = 0xFFFFFFFEu;
    SafeInteger::add(value, 1);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(thrownBy([&] { SafeInteger::add(value, 1); }).line, 125u);
    EXPECT_EQ(value, 0xFFFFFFFFu);  // unchanged by the failed step

    // 0x7FFFFFFF is the largest value that can be doubled: it gives 0xFFFFFFFE, while 0x80000000
    // would give 2^32, one past the range.
    std::uint32_t half = 0x7FFFFFFFu;
    SafeInteger::doubled(half);
    EXPECT_EQ(half, 0xFFFFFFFEu);
    std::uint32_t big = 0x80000000u;
    const Thrown doubled = thrownBy([&] { SafeInteger::doubled(big); });
    EXPECT_EQ(doubled.line, 194u);
    EXPECT_EQ(doubled.file, "qo/dsc/SafeInteger");
    EXPECT_EQ(doubled.code, 0x8ABC7007u);

    // 0x10000 * 0x10000 is exactly 2^32 and throws. The next step depends on product still being
    // 0x10000 after that failure: 0x10000 * 0xFFFF = 0xFFFF0000 fits.
    std::uint32_t product = 0x10000u;
    EXPECT_EQ(thrownBy([&] { SafeInteger::multiply(product, 0x10000u); }).code, 0x8ABC7007u);
    SafeInteger::multiply(product, 0xFFFFu);
    EXPECT_EQ(product, 0xFFFF0000u);

    EXPECT_EQ(numericCastU32(0xFFFFFFFFull), 0xFFFFFFFFu);
    const Thrown cast = thrownBy([] { numericCastU32(0x100000000ull); });
    EXPECT_EQ(cast.file, "qo/dsc/NumericCast");
    EXPECT_EQ(cast.line, 67u);

    // The sum saturates. The first call reaches the 64-bit maximum exactly and reports no
    // overflow; the second would wrap to 4, but stays at the maximum and sets the flag.
    bool overflow = false;
    EXPECT_EQ(addWithOverflow(~0ull - 1, 1, overflow), ~0ull);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(addWithOverflow(~0ull, 5, overflow), ~0ull);
    EXPECT_TRUE(overflow);
}

// Each pass adds a net 1, so four threads of 10000 passes add 40000 to the initial 10, giving
// 40010. An update lost between threads would change that total.
TEST(DscSafeInteger, CountersAreInterlocked) {
    std::uint32_t counter = 0;
    atomicStore(&counter, 10);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                atomicIncrement(&counter);
                atomicDecrement(&counter);
                atomicIncrement(&counter);
            }
        });
    }
    // All threads must have finished before counter is read below without an atomic operation.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 40010u);
    // The returned value is the one after the decrement, not the one before it.
    EXPECT_EQ(atomicDecrement(&counter), 40009u);
}

// A null source gives an empty, terminated string instead of a null pointer. Two empty strings
// must have different addresses, so they cannot share one static empty block.
TEST(DscStringBase, CopiesIntoItsOwnTaskMemoryBlock) {
    const StringBase empty(static_cast<const char16_t*>(nullptr));
    ASSERT_NE(empty.data(), nullptr);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.data()[0], u'\0');
    const StringBase other(static_cast<const char16_t*>(nullptr));
    EXPECT_NE(other.data(), empty.data());

    const StringBase name(u"Module1");
    StringBase copy(name);
    EXPECT_NE(copy.data(), name.data());
    EXPECT_EQ(std::u16string(copy.data()), u"Module1");
    EXPECT_EQ(copy.size(), 7u);
    // The temporary is destroyed at the end of this statement, so the check below also shows that
    // copy does not point into the temporary's block.
    copy = StringBase(u"x");
    EXPECT_EQ(std::u16string(copy.data()), u"x");
}

// A full vector grows from n to 2n + 1, so the capacities run 0, 1, 3, 7, 15. The ninth push finds
// 7 already passed and 15 in place, hence the final pair of 15s.
TEST(DscVector, GrowsByTwiceAndOneAndNeverWraps) {
    Vector<StringBase> names;
    std::vector<std::uint32_t> capacities;
    for (int i = 0; i < 9; ++i) {
        names.push_back(StringBase(std::u16string(1, static_cast<char16_t>(u'a' + i)).c_str()));
        capacities.push_back(names.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<std::uint32_t>{1, 3, 3, 7, 7, 7, 7, 15, 15}));
    // These elements have lived through up to three moves to a larger block, so their text must
    // have survived each growth.
    for (std::uint32_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i].data()[0], static_cast<char16_t>(u'a' + i));

    // Growth whose byte size or capacity would pass 32 bits throws and keeps the vector.
    for (std::uint32_t capacity : {0x0AAAAAAAu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        // 0x7FFFFFFF would grow to 0xFFFFFFFF, which still fits as a count but not as a byte size;
        // from 0x80000000 on, the doubling itself passes 32 bits.
        Vector<StringBase> huge;
        huge.pretendCapacityForTesting(capacity);
        const Thrown thrown = thrownBy([&] { huge.push_back(StringBase(u"n")); });
        EXPECT_EQ(thrown.code, 0x8ABC7007u) << capacity;
        EXPECT_EQ(huge.size(), 0u);
        EXPECT_EQ(huge.capacity(), capacity);
    }
}

// Each UTF-16 unit is encoded alone, so the two halves of a surrogate pair take 3 bytes each, 6 in
// all, where standard UTF-8 would use 4 for the pair.
TEST(DscUtfConversion, WideToUtf8EncodesUnitByUnit) {
    const char16_t text[] = u"a\u00E9\u20AC\xD83D\xDE00";  // last two: one surrogate pair
    const std::size_t length = Utf8LengthOfWide(text);
    EXPECT_EQ(length, 1u + 2u + 3u + 6u);
    std::string out(length, '\0');
    // The output has exactly the counted size, so a length that disagreed with the conversion
    // would either throw or leave end short of the buffer's end.
    char* end = WideToUtf8(text, text + 5, out.data(), out.data() + out.size());
    EXPECT_EQ(end, out.data() + out.size());
    EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80");

    char buffer[2] = {'x', 'x'};
    EXPECT_EQ(WideToUtf8(text, text, buffer, buffer), buffer);  // empty into empty
    const char16_t euro[] = u"\u20AC";
    // The euro sign needs 3 bytes and only 2 are free, so conversion stops before its first byte.
    EXPECT_EQ(thrownBy([&] { WideToUtf8(euro, euro + 1, buffer, buffer + 2); }).line, 262u);
    EXPECT_EQ(buffer[0], 'x');  // nothing written
    EXPECT_EQ(thrownBy([&] { WideToUtf8(euro, euro + 1, nullptr, nullptr); }).line, 230u);
    EXPECT_EQ(thrownBy([&] { WideToUtf8(euro, euro + 1, buffer + 1, buffer); }).line, 230u);
    // A null first skips the loop but still differs from last, so it ends as an overflow and not
    // as an invalid argument.
    EXPECT_EQ(thrownBy([&] { WideToUtf8(nullptr, euro + 1, buffer, buffer + 2); }).line, 262u);
}

TEST(DscUtfConversion, Utf8ToWideIsStrictAndStaysInItsRange) {
    // Line tells the rejections apart: 61 for a bad lead or second byte of a short form, 75 for a
    // bad three-byte form, 150 for leads from 0xF0 up, 171 for input that ends too early. C0 80
    // and E0 80 80 are overlong forms of zero.
    struct Case {
        std::string bytes;
        std::uint32_t line;  // 0: converts
        std::u16string text;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC", 0, u"a\u00E9\u20AC"},
        {"\xE0\xA0\x80", 0, u"\u0800"},
        {"\xED\xA0\xBD", 0, u"\xD83D"},  // a surrogate's 3-byte form is one unit
        {"\xC0\x80", 61, u""},
        {"\x80", 61, u""},
        {"\xC3\x28", 61, u""},
        {"\xE0\x80\x80", 75, u""},
        {"\xE2\x28\xAC", 75, u""},
        {"\xF0\x9F\x98\x80", 150, u""},
        {"\xFF", 150, u""},
        {"a\xE2\x82", 171, u""},
        {"\xC3", 171, u""},
    };
    for (const auto& c : cases) {
        // The input is copied into a block of its own size, so ASan sees any read past last.
        std::vector<char> input(c.bytes.begin(), c.bytes.end());
        const char* first = input.data();
        const char* last = first + input.size();
        const Thrown counted = thrownBy([&] { Utf16LengthOfUtf8(first, last); });
        EXPECT_EQ(counted.line, c.line) << c.bytes;
        // One unit per input byte is always enough, because a sequence of one to three bytes
        // yields a single unit.
        std::u16string out(input.size(), u'\0');
        char16_t* end = nullptr;
        const Thrown converted = thrownBy([&] { end = Utf8ToWide(first, last, out.data(), out.data() + out.size()); });
        EXPECT_EQ(converted.line, c.line) << c.bytes;
        if (c.line == 0) {
            EXPECT_EQ(Utf16LengthOfUtf8(first, last), c.text.size());
            EXPECT_EQ(std::u16string(out.data(), end), c.text);
        } else {
            EXPECT_EQ(counted.file, "qo\\dsc\\Utf8ToWide");
        }
    }
    EXPECT_EQ(Utf16LengthOfUtf8(nullptr, nullptr), 0u);
    char16_t one[1];
    const char text[] = "ab";
    // 'a' fills the only slot and 'b' is left over, which reports 298; a null output is refused
    // with 272 before any input is read.
    EXPECT_EQ(thrownBy([&] { Utf8ToWide(text, text + 2, one, one + 1); }).line, 298u);
    EXPECT_EQ(thrownBy([&] { Utf8ToWide(text, text + 2, nullptr, one); }).line, 272u);
}

// The table covers folds to one, two and three code points, and 0x1E9E, which this rule leaves as
// it is.
TEST(DscFoldCase, ExamplesOfTheFoldingRule) {
    struct Case {
        std::uint32_t codePoint;
        std::vector<std::uint32_t> folded;
    } cases[] = {{0x00DF, {0x73, 0x73}}, {0x0130, {0x69, 0x307}}, {0x0149, {0x2BC, 0x6E}},
                 {0xFB03, {0x66, 0x66, 0x69}}, {0x00B5, {0x3BC}}, {0x017F, {0x73}},
                 {0x2160, {0x2170}}, {0xFF21, {0xFF41}}, {0x1E9E, {0x1E9E}}, {0x0041, {0x61}}};
    for (const auto& c : cases) {
        // The buffer has room for the longest fold; only the first count entries are compared.
        std::uint32_t out[kMaxFoldedCodePoints] = {};
        const std::uint32_t count = foldCase(c.codePoint, out);
        EXPECT_EQ(std::vector<std::uint32_t>(out, out + count), c.folded) << std::hex << c.codePoint;
    }
}

}  // namespace
