// The status-reporting string: growth rule, ranges of itself, erase and search, and failures
// that leave the string unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qohtl/basic_string.h"
#include "qohtl/err/allocator.h"

namespace {

using qohtl::BasicString;

// Copies by pointer range, so the length comes from size() and not from the terminator. For a
// string that never allocated, begin() and end() both point at the literal "" and the result is
// empty.
std::string textOf(const BasicString& s) { return std::string(s.begin(), s.end()); }

// Passes the length explicitly, so even an empty text goes through the counted overload. The
// status must hold no error, or the assignment does nothing.
void fill(BasicString& s, const std::string& text, qoerr::Status& status) {
    s.assign(text.data(), text.size(), status);
}

// The new capacity is the larger of the size needed and the old capacity plus half, with 127 as
// the floor for a first allocation. From 127, a need of 128 gives 127 + 63 = 190; from 200, a need
// of 201 gives 300, but a need of 500 beats 300 and is taken exactly. A need that already fits
// changes nothing.
TEST(HtlBasicString, GrowthRule) {
    struct Case {
        std::uint64_t startCapacity;  // 0: never allocated
        std::uint64_t need;
        std::uint64_t expected;
    } cases[] = {{0, 1, 127}, {0, 127, 127}, {0, 128, 128}, {127, 128, 190}, {200, 201, 300}, {200, 500, 500},
                 {200, 200, 200}};
    for (const auto& c : cases) {
        qoerr::Status status;
        BasicString s;
        // A nonzero start capacity must be at least 127, because a first allocation never gives
        // less; 200 lies above that floor and is taken exactly.
        if (c.startCapacity != 0) {
            s.reserve(c.startCapacity, status);
            ASSERT_EQ(s.capacity(), c.startCapacity);
        }
        s.reserve(c.need, status);
        EXPECT_EQ(s.capacity(), c.expected) << c.startCapacity << " " << c.need;
        EXPECT_EQ(status.code, 0);
    }
}

// Runs each operation on a fresh string and checks text, termination and capacity after it.
// Several rows pass pointers into the string being changed, where the source could be overwritten
// before it is read: inserting "ab" of "abcdef" at index 3 must give "abcabdef".
TEST(HtlBasicString, OperationsTable) {
    using Op = void (*)(BasicString&, qoerr::Status&);
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // type.
    struct Case {
        const char* name;
        std::string start;
        Op op;
        std::string expected;
    } cases[] = {
        {"append one char to an empty string", "", [](BasicString& s, qoerr::Status& st) { s.push_back('x', st); }, "x"},
        {"append own second half", "abcdef",
         [](BasicString& s, qoerr::Status& st) { s.append(s.c_str() + 3, s.c_str() + 6, st); }, "abcdefdef"},
        {"insert own prefix in the middle", "abcdef",
         [](BasicString& s, qoerr::Status& st) { s.insert(s.c_str() + 3, s.c_str(), s.c_str() + 2, st); }, "abcabdef"},
        {"insert at end", "ab", [](BasicString& s, qoerr::Status& st) {
             // The array also holds a terminator; the range ends at t + 2 so that it is not
             // inserted.
             const char t[] = "cd";
             s.insert(s.end(), t, t + 2, st);
         }, "abcd"},
        {"insert empty range", "ab", [](BasicString& s, qoerr::Status& st) { s.insert(s.c_str(), s.c_str(), s.c_str(), st); }, "ab"},
        {"assign own tail", "abcdef", [](BasicString& s, qoerr::Status& st) { s.assign(s.c_str() + 2, 3, st); }, "cde"},
        {"assign empty", "abc", [](BasicString& s, qoerr::Status& st) { s.assign("", std::uint64_t{0}, st); }, ""},
        {"eraseAt inner", "abcdef", [](BasicString& s, qoerr::Status&) { s.eraseAt(1, 2); }, "adef"},
        {"eraseAt beyond", "abcdef", [](BasicString& s, qoerr::Status&) { s.eraseAt(4, 100); }, "abcd"},
        {"erase inner range", "abcdef", [](BasicString& s, qoerr::Status&) { s.erase(s.c_str() + 1, s.c_str() + 5); }, "af"},
        {"erase whole", "abcdef", [](BasicString& s, qoerr::Status&) { s.erase(s.begin(), s.end()); }, ""},
        {"erase empty range", "abc", [](BasicString& s, qoerr::Status&) { s.erase(s.c_str() + 1, s.c_str() + 1); }, "abc"},
    };
    for (const auto& c : cases) {
        qoerr::Status status;
        BasicString s;
        fill(s, c.start, status);
        // Taken after the fill, so the comparison at the end covers only what the operation itself
        // did to the capacity.
        const std::uint64_t capacity = s.capacity();
        c.op(s, status);
        EXPECT_EQ(status.code, 0) << c.name;
        EXPECT_EQ(textOf(s), c.expected) << c.name;
        // This holds only while no row puts a zero character in its text, since strlen would stop
        // there.
        EXPECT_EQ(std::strlen(s.c_str()), s.size()) << c.name;  // always terminated at its length
        EXPECT_GE(s.capacity(), capacity) << c.name;             // never shrinks
    }
}

// The 127 characters fill the first allocation exactly, so appending 63 of them needs 190 and
// forces a new buffer while the source range still lies in the old one. The old text has to be
// copied before its buffer is freed.
TEST(HtlBasicString, OwnHalfAppendedWhileTheBufferMoves) {
    qoerr::Status status;
    BasicString s;
    std::string text(127, 'a');
    text += std::string(0, 'b');
    // Makes the appended part differ from the leading run of 'a' and from its own neighbours:
    // index 64 gives 'A' + 12, which is 'M', and the letters repeat only after 26. A copy taken
    // from a wrong offset therefore shows up.
    for (std::size_t i = 64; i < 127; ++i) text[i] = static_cast<char>('A' + i % 26);
    fill(s, text, status);
    ASSERT_EQ(s.capacity(), 127u);
    const char* before = s.c_str();
    s.append(s.c_str() + 64, s.c_str() + 127, status);
    EXPECT_NE(s.c_str(), before);  // the buffer moved
    EXPECT_EQ(textOf(s), text + text.substr(64));
}

// Both searches must also work on a string that never allocated. In the filled text the indexes
// are 0 to 3 for "line", 4 and 6 for '\r', 5 and 7 for '\n', and the length is 8.
TEST(HtlBasicString, Search) {
    qoerr::Status status;
    BasicString s;
    EXPECT_EQ(s.find('a'), BasicString::npos);
    EXPECT_EQ(s.findLastNotOf("\r\n"), BasicString::npos);
    fill(s, "line\r\n\r\n", status);
    EXPECT_EQ(s.find('\r'), 4u);
    EXPECT_EQ(s.find('\r', 5), 6u);
    EXPECT_EQ(s.find('x'), BasicString::npos);
    // A start equal to the length, or far beyond it, finds nothing and must not read past the
    // text.
    EXPECT_EQ(s.find('l', 8), BasicString::npos);
    EXPECT_EQ(s.find('l', 100), BasicString::npos);
    EXPECT_EQ(s.findLastNotOf("\r\n"), 3u);
    fill(s, "\r\n\n", status);
    // With every character in the set there is no index to return, so the result is npos and not
    // 0.
    EXPECT_EQ(s.findLastNotOf("\r\n"), BasicString::npos);
}

// Refuses every allocation while set.
bool refuseAll(std::uint64_t) { return false; }

// A failed growth must leave text, buffer address and capacity alone and put the memory error with
// its details into the status. The first five operations fail through the refusing hook, the last
// one because its size cannot be represented.
TEST(HtlBasicString, FailuresLeaveTheStringAndReportOnce) {
    using Op = void (*)(BasicString&, qoerr::Status&);
    // A temporary std::string lives until the end of the full expression, so its c_str() stays
    // valid during the call.
    const Op ops[] = {
        [](BasicString& s, qoerr::Status& st) { s.append(std::string(300, 'x').c_str(), st); },
        [](BasicString& s, qoerr::Status& st) { s.assign(std::string(300, 'x').c_str(), st); },
        [](BasicString& s, qoerr::Status& st) {
            // Named because the range needs two pointers into the same string; two temporaries
            // would give unrelated addresses.
            const std::string t(300, 'x');
            s.insert(s.c_str(), t.data(), t.data() + t.size(), st);
        },
        [](BasicString& s, qoerr::Status& st) { s.insert(s.c_str(), s.c_str(), s.end(), st); },
        [](BasicString& s, qoerr::Status& st) { s.reserve(1000, st); },
        [](BasicString& s, qoerr::Status& st) { s.reserve(~std::uint64_t{0}, st); },  // capacity + 1 overflows
    };
    for (std::size_t i = 0; i < std::size(ops); ++i) {
        const bool injected = i < 5;
        qoerr::Status status;
        BasicString s;
        // Fills the capacity of 127 exactly, so that every operation has to grow: the append needs
        // 427 characters, the insertion of the string into itself 254.
        fill(s, std::string(127, 'k'), status);
        const char* buffer = s.c_str();
        if (injected) qohtl::err::Allocator::setHookForTesting(&refuseAll);
        ops[i](s, status);
        // The hook is static and outlives this case; left in place, it would refuse the allocation
        // made by the next round's fill.
        qohtl::err::Allocator::setHookForTesting(nullptr);
        EXPECT_EQ(status.code, -52000) << i;
        // text() is checked first because a std::string must not be built from a null pointer.
        const std::string details = status.text() == nullptr ? "" : status.text();
        EXPECT_NE(details.find("\"error_constant\":\"qoapalerr_memoryFull\""), std::string::npos) << details;
        EXPECT_NE(details.find("\"file\":\"qohtl/err/Allocator\""), std::string::npos) << details;
        // Adjacent literals are joined at compile time, so the macro has to expand to a string
        // literal.
        EXPECT_NE(details.find("\"component\":\"" ZR9_EXPECTED_COMPONENT "\""), std::string::npos) << details;
        EXPECT_EQ(textOf(s), std::string(127, 'k')) << i;
        // The same address shows that the operation did not swap in another buffer with equal
        // text.
        EXPECT_EQ(s.c_str(), buffer) << i;
        EXPECT_EQ(s.capacity(), 127u) << i;
    }
}

// No hook is set here, so memory would be available; the error already in the status is the only
// thing that stops the five calls.
TEST(HtlBasicString, ErrorStatusChangesNothing) {
    qoerr::Status status;
    BasicString s;
    fill(s, "abc", status);
    status.setCodeIfMoreSevere(-1);
    s.append("def", status);
    s.assign("xyz", status);
    s.insert(s.c_str(), s.c_str(), s.end(), status);
    s.reserve(1000, status);
    s.push_back('q', status);
    EXPECT_EQ(textOf(s), "abc");
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(status.json, nullptr);  // the first error keeps its (empty) details

    // A warning is replaced by the memory report.
    qoerr::Status warning;
    // A positive code is a warning and not an error, so the report is not suppressed and the
    // negative code takes its place.
    warning.setCodeIfMoreSevere(3);
    qohtl::err::Allocator::reportMemoryFull(warning);
    EXPECT_EQ(warning.code, -52000);
}

// The sink only points at the string and the status, so both must outlive it. Each write appends,
// which is why the second call continues the text of the first.
TEST(HtlBasicString, SinkAndReset) {
    qoerr::Status status;
    BasicString s;
    qohtl::StringSink sink{&s, &status};
    qohtl::StringSink::write("hello", 5, sink);
    qohtl::StringSink::write(" world", 6, sink);
    EXPECT_STREQ(s.c_str(), "hello world");
    // The move hands over the text and leaves the source empty but usable, which the size check on
    // s relies on.
    BasicString moved(std::move(s));
    EXPECT_STREQ(moved.c_str(), "hello world");
    EXPECT_EQ(s.size(), 0u);
    moved.reset();
    EXPECT_EQ(moved.data(), nullptr);
    EXPECT_EQ(moved.capacity(), 0u);
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_STREQ(moved.c_str(), "");
    // The array must come from new[], because the owner releases it with delete[].
    qohtl::ScopedArray<int> array(new int[3]{1, 2, 3});
    EXPECT_EQ(array[2], 3);
}

}  // namespace
