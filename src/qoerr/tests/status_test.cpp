/*
 * Checks that a Status keeps its code, its JSON text and its buffer in step. The cases build on
 * one another: first the default growth callback and the buffer layout, then the rules for
 * replacing a code or text, then handing a record to another one, and last the exceptions made
 * from it. Two rules run through them: a buffer counts as text only with a terminator inside and
 * the sentinel 'J' in its last byte, and a buffer changes owner only between records with the same
 * realloc callback.
 */
#include "qoerr/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foreign_record.h"
#include "qoerr/exception.h"

namespace {

using qoerr::Status;

TEST(StatusLayout, FreshRecordHasNoBuffer) {
    Status status;
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.capacity, 0u);
    EXPECT_EQ(status.realloc, &Status::defaultRealloc);
    EXPECT_EQ(status.json, nullptr);
    EXPECT_EQ(status.text(), nullptr);
}

// Capacities are powers of two with a floor of 512: a request for 513 bytes gives 1024, 1025 gives
// 2048, and an exact power such as 65536 stays as it is. A new buffer starts as "{}" and carries
// the sentinel in its last byte.
TEST(StatusDefaultRealloc, AllocationSizes) {
    struct Case {
        uint32_t request;
        uint32_t expected;
    };
    for (const Case c : {Case{1, 512}, Case{100, 512}, Case{512, 512}, Case{513, 1024}, Case{1025, 2048},
                         Case{65536, 65536}}) {
        Status status;
        ASSERT_TRUE(Status::defaultRealloc(&status, c.request)) << c.request;
        EXPECT_EQ(status.capacity, c.expected) << c.request;
        EXPECT_STREQ(status.json, "{}");
        EXPECT_EQ(status.json[status.capacity - 1], 'J');
    }
}

// 0x80000000 is the largest power of two that a 32-bit capacity can hold. A request for 0x7FFFFFFF
// rounds up to it, while a request for 0x80000000 itself is refused and leaves the record without
// a buffer.
TEST(StatusDefaultRealloc, LargestRequestsAndRefusals) {
    Status status;
    EXPECT_FALSE(Status::defaultRealloc(&status, 0x80000000u));
    EXPECT_EQ(status.json, nullptr);
    if (Status::defaultRealloc(&status, 0x7FFFFFFFu)) {  // 2 GiB may be unavailable under sanitizers
        EXPECT_EQ(status.capacity, 0x80000000u);
        EXPECT_EQ(status.json[status.capacity - 1], 'J');
    }
}

TEST(StatusDefaultRealloc, NeverShrinksAndKeepsText) {
    Status status;
    ASSERT_TRUE(status.setJson("{\"a\":1}"));
    ASSERT_TRUE(Status::defaultRealloc(&status, 2000));
    EXPECT_EQ(status.capacity, 2048u);
    EXPECT_STREQ(status.json, "{\"a\":1}");
    // The pointer is kept to show that a smaller request succeeds without moving or trimming the
    // buffer.
    char* before = status.json;
    EXPECT_TRUE(Status::defaultRealloc(&status, 10));
    EXPECT_EQ(status.json, before);
    EXPECT_EQ(status.capacity, 2048u);
    // A request for zero bytes is the way to release the buffer; it succeeds and leaves a null
    // pointer with capacity 0.
    EXPECT_TRUE(Status::defaultRealloc(&status, 0));
    EXPECT_EQ(status.json, nullptr);
    EXPECT_EQ(status.capacity, 0u);
}

// Negative codes are errors and positive ones warnings. A stored error stays whatever comes in, a
// stored warning gives way only to an error, and 0 gives way to any other code. Equal severity
// keeps the first code, so 5 stays when 7 arrives.
TEST(StatusSetCode, RuleTable) {
    struct Case {
        int32_t stored;
        int32_t incoming;
        int32_t result;
        bool taken;
    };
    for (const Case c : {Case{0, 5, 5, true}, Case{5, 7, 5, false}, Case{5, -1, -1, true}, Case{-1, -2, -1, false},
                         Case{-1, 0, -1, false}, Case{0, 0, 0, false}, Case{0, -3, -3, true}, Case{-1, 4, -1, false}}) {
        Status status;
        status.code = c.stored;
        EXPECT_EQ(status.setCodeIfMoreSevere(c.incoming), c.taken) << c.stored << " " << c.incoming;
        EXPECT_EQ(status.code, c.result) << c.stored << " " << c.incoming;
        // The free function must give the same answer as the method, since both express one rule.
        EXPECT_EQ(qoerr::codeIsMoreSevere(c.stored, c.incoming), c.taken);
    }
}

// Taking a code allocates nothing when the record has no buffer yet, so an error can be recorded
// without memory. clear() does create the buffer.
TEST(StatusSetCode, FreshRecordKeepsNoBufferAndClearCreatesOne) {
    Status status;
    EXPECT_TRUE(status.setCodeIfMoreSevere(-52000));
    EXPECT_EQ(status.json, nullptr);
    status.clear();
    EXPECT_EQ(status.code, 0);
    ASSERT_EQ(status.capacity, 512u);
    EXPECT_STREQ(status.json, "{}");
    EXPECT_EQ(status.json[511], 'J');
    // Bytes 0 and 1 hold "{}" and byte 511 the sentinel; everything between them must be zero, not
    // just the terminator at 2.
    for (int i = 2; i <= 510; ++i) {
        ASSERT_EQ(status.json[i], 0) << i;
    }
}

// With a buffer present, a taken code resets the text to "{}", because the old details belonged to
// the replaced code. Details therefore have to be written after the code is set.
TEST(StatusSetCode, TakenCodeResetsDetails) {
    Status status;
    ASSERT_TRUE(status.setJson("{\"old\":true}"));
    status.code = 3;
    EXPECT_TRUE(status.setCodeIfMoreSevere(-9));
    EXPECT_STREQ(status.json, "{}");
    EXPECT_FALSE(status.setCodeIfMoreSevere(-10));
}

TEST(StatusSetJson, CopiesAndGrows) {
    Status status;
    EXPECT_TRUE(status.setJson(nullptr));
    EXPECT_STREQ(status.json, "{}");
    // The text is 6 + 600 + 2 = 608 characters. With terminator and sentinel it needs 610 bytes,
    // more than the 512 from the first call, so the capacity becomes 1024.
    const std::string big = "{\"k\":\"" + std::string(600, 'x') + "\"}";
    EXPECT_TRUE(status.setJson(big.c_str()));
    EXPECT_EQ(status.capacity, 1024u);
    EXPECT_EQ(std::string(status.json), big);
}

// "{}" needs four bytes: two characters, the terminator and the sentinel. With three the function
// must refuse before it writes anything.
TEST(JsonInitBuffer, RefusesWhenNoRoomForTerminatorAndSentinel) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(qoerr::jsonInitBuffer(buffer, 3, "{}"));
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_TRUE(qoerr::jsonInitBuffer(buffer, 4, "{}"));
    // memcmp is used because a string comparison would stop at the terminator and miss the
    // sentinel behind it.
    EXPECT_EQ(std::memcmp(buffer, "{}\0J", 4), 0);
}

// With equal callbacks the buffer itself changes hands. The source ends without text or capacity
// but keeps its code, so it still reads as an error.
TEST(StatusTakeFrom, SameCallbackMovesText) {
    Status source;
    source.code = -52006;
    ASSERT_TRUE(source.setJson("{\"a\":1}"));
    Status target;
    ASSERT_TRUE(target.setJson("{\"mine\":1}"));
    EXPECT_TRUE(target.takeFrom(source));
    EXPECT_EQ(target.code, -52006);
    EXPECT_STREQ(target.json, "{\"a\":1}");
    EXPECT_EQ(source.json, nullptr);
    EXPECT_EQ(source.capacity, 0u);
    EXPECT_EQ(source.code, -52006);
}

// A buffer may only be resized or freed by the callback it came from. With different callbacks the
// target therefore copies the text through its own, and the source keeps its buffer.
TEST(StatusTakeFrom, OtherCallbackCopiesText) {
    Status source;
    source.code = -1;
    ASSERT_TRUE(source.setJson("{\"a\":1}"));
    Status target;
    qoerrtest::makeForeign(target);
    EXPECT_TRUE(target.takeFrom(source));
    EXPECT_EQ(target.realloc, &qoerrtest::exactRealloc);
    EXPECT_STREQ(target.json, "{\"a\":1}");
    EXPECT_STREQ(source.json, "{\"a\":1}");
}

// A refused transfer must leave both texts alone: -1 is stored, so -2 is not taken, and neither is
// the 0 of a fresh record.
TEST(StatusTakeFrom, NotTakenChangesNothing) {
    Status source;
    source.code = -2;
    ASSERT_TRUE(source.setJson("{\"s\":1}"));
    Status target;
    target.code = -1;
    ASSERT_TRUE(target.setJson("{\"t\":1}"));
    EXPECT_FALSE(target.takeFrom(source));
    EXPECT_STREQ(target.json, "{\"t\":1}");
    EXPECT_STREQ(source.json, "{\"s\":1}");
    Status zero;
    EXPECT_FALSE(target.takeFrom(zero));
}

// Each buffer breaks one half of the layout rule: the first is terminated but ends in 'x', the
// second ends in 'J' but has no zero before it. In both cases text() is null and the cursor is
// invalid, while a transfer still passes the code on, with "{}" as details.
TEST(StatusForeignBuffer, TextWithoutSentinelOrTerminatorReadsAsNoDetails) {
    char noSentinel[8] = {'{', '}', 0, 0, 0, 0, 0, 'x'};
    char noTerminator[8] = {'{', '{', '{', '{', '{', '{', '{', 'J'};
    for (char* buffer : {noSentinel, noTerminator}) {
        Status status;
        status.realloc = nullptr;  // the buffer is not ours to free
        status.json = buffer;
        status.capacity = sizeof noSentinel;
        EXPECT_EQ(status.text(), nullptr);
        auto cursor = qoerr::ElaborationCursor::open(status);
        EXPECT_FALSE(cursor.valid());
        Status copy;
        copy.code = 0;
        status.code = -5;
        EXPECT_TRUE(copy.takeFrom(status));
        EXPECT_EQ(copy.code, -5);
        EXPECT_STREQ(copy.json, "{}");
        // The record lets go of the stack array before it is destroyed.
        status.json = nullptr;
        status.capacity = 0;
    }
}

// The throw comes when the ThrowingStatus leaves its scope, so the code and text set just before
// are what the handler sees. A positive code passes silently.
TEST(ThrowingStatus, ThrowsOnErrorOnly) {
    EXPECT_NO_THROW({
        qoerr::ThrowingStatus status;
        status.code = 3;
    });
    try {
        qoerr::ThrowingStatus status;
        status.code = -7;
        ASSERT_TRUE(status.setJson("{\"x\":1}"));
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -7);
        EXPECT_STREQ(e.what(), "{\"x\":1}");
        return;
    }
    FAIL() << "no exception";
}

// The status is destroyed while "first" is already unwinding the stack. A second exception leaving
// a destructor then would end in std::terminate, so the error in the status gives way to the one
// in flight.
TEST(ThrowingStatus, DoesNotThrowWhileUnwinding) {
    try {
        qoerr::ThrowingStatus status;
        status.code = -7;
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
        return;
    }
    FAIL() << "wrong exception";
}

TEST(StatusThrowIfError, WarningsPassErrorsThrow) {
    Status warning;
    warning.code = 3;
    EXPECT_NO_THROW(Status::throwIfError(warning));
    Status error;
    error.code = -5;
    ASSERT_TRUE(error.setJson("{\"e\":5}"));
    try {
        Status::throwIfError(error);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "{\"e\":5}");
    }
    EXPECT_EQ(error.code, -5);
    EXPECT_STREQ(error.text(), "{\"e\":5}");  // the caller's status keeps its text
}

}  // namespace
