// Source-location writer, merge with copy, and exceptions that copy their status.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wcatch-value"
#endif
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foreign_record.h"
#include "qoerr/exception.h"
#include "qoerr/json_details.h"

namespace {

using qoerr::ElaborationCursor;
using qoerr::Status;

// Refuses every growth beyond its limit.
uint32_t gLimit = 0;
// Stands in for a callback that runs out of memory. The limit is a global, so each test sets it
// before the calls it should affect; allowed requests go on to exactRealloc.
bool limitedRealloc(Status* record, uint32_t n) {
    if (n > gLimit) return false;
    return qoerrtest::exactRealloc(record, n);
}

// Starts from a buffer without slack: {"a":1} is 7 characters, plus terminator and sentinel makes
// 9. Each member then has to trigger growth, and the cursor must stay usable although the buffer
// may move. A null component leaves its member out, and the single backslash in the file name is
// written escaped.
TEST(StatusSourceLocation, GrowsUntilEveryMemberFits) {
    struct Case {
        const char* component;
        const char* expected;
    } cases[] = {
        {"qoswitch_sae", R"({"a":1,"file":"qodynlib\\dynload","line":94,"component":"qoswitch_sae"})"},
        {nullptr, R"({"a":1,"file":"qodynlib\\dynload","line":94})"},
    };
    for (const auto& c : cases) {
        Status status;
        qoerrtest::makeForeign(status);
        ASSERT_TRUE(status.setJson("{\"a\":1}"));
        ASSERT_EQ(status.capacity, 9u);  // full: no byte to spare
        ElaborationCursor cursor = ElaborationCursor::open(status);
        cursor = ElaborationCursor::addSourceLocation(cursor, {"qodynlib\\dynload", 94, c.component});
        ASSERT_TRUE(cursor.valid());
        EXPECT_STREQ(status.json, c.expected);
        EXPECT_EQ(*cursor.position, '}');  // behind the members, at the end of the root
        EXPECT_GT(qoerrtest::foreignRequests().size(), 2u);  // grown several times
    }
}

// Stops the growth at different limits and checks that the text stays well formed each time. The
// file member alone brings the text to 7 + 8 + 25 = 40 characters, or 42 bytes with terminator and
// sentinel, so even a limit of 40 is too small.
TEST(StatusSourceLocation, RefusedGrowthLeavesANullCursor) {
    for (uint32_t limit : {9u, 20u, 40u}) {
        Status status;
        qoerrtest::makeForeign(status);
        status.realloc = &limitedRealloc;
        // The starting text is stored under a roomy limit; only then is the limit lowered, so that
        // the refusal hits the location writer and not setJson.
        gLimit = 64;
        ASSERT_TRUE(status.setJson("{\"a\":1}"));
        gLimit = limit;
        ElaborationCursor cursor = ElaborationCursor::open(status);
        cursor = ElaborationCursor::addSourceLocation(cursor, {"some/long/file/name.cpp", 1234, "qoswitchZR9"});
        EXPECT_FALSE(cursor.valid()) << limit;
        EXPECT_TRUE(status.hasValidText());
        EXPECT_NE(qoerr::jsonFindEnd(status.json), nullptr);  // still well formed
        // Later writers do nothing.
        EXPECT_FALSE(ElaborationCursor::addKeyValue(cursor, {"k", "v"}).valid());
    }
    // Here the record has no buffer and can't get one, so there is nothing to open and the writer
    // has to accept the unusable cursor.
    Status status;
    status.realloc = &limitedRealloc;
    gLimit = 0;
    EXPECT_FALSE(ElaborationCursor::addSourceLocation(ElaborationCursor::open(status), {"f", 1, "c"}).valid());
}

// Unlike takeFrom, mergeFrom copies even when both records share a callback, so one source can be
// merged into several targets. The severity rule is the same: 0 and the warning 5 give way to
// -52006, the stored error -1 does not.
TEST(StatusMerge, CopiesTheTextWhenTheCodeIsTaken) {
    Status source;
    source.code = -52006;
    ASSERT_TRUE(source.setJson("{\"x\":1}"));
    struct Case {
        int32_t stored;
        bool taken;
    } cases[] = {{0, true}, {5, true}, {-1, false}};
    for (const auto& c : cases) {
        Status target;
        target.code = c.stored;
        ASSERT_TRUE(target.setJson("{\"old\":0}"));
        EXPECT_EQ(target.mergeFrom(source), c.taken);
        EXPECT_STREQ(target.json, c.taken ? "{\"x\":1}" : "{\"old\":0}");
        EXPECT_STREQ(source.json, "{\"x\":1}");  // the source keeps its text
        // Different pointers prove a real copy; a shared buffer would have two owners.
        EXPECT_NE(target.json, source.json);
    }
    // A target with its own callback gets the text through that callback and keeps it installed.
    Status foreign;
    qoerrtest::makeForeign(foreign);
    EXPECT_TRUE(foreign.mergeFrom(source));
    EXPECT_STREQ(foreign.json, "{\"x\":1}");
    EXPECT_EQ(foreign.realloc, &qoerrtest::exactRealloc);
}

// Copying an exception or throwing from a status must not empty the source, although records can
// hand over their buffers.
TEST(StatusExceptions, CopiesAndThrowsKeepTheOriginalText) {
    // throwIfError leaves the caller's status as it was.
    Status status;
    status.code = -52005;
    ASSERT_TRUE(status.setJson("{\"k\":\"v\"}"));
    try {
        Status::throwIfError(status);
        FAIL() << "no throw";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52005);
        EXPECT_STREQ(e.what(), "{\"k\":\"v\"}");
    }
    EXPECT_EQ(status.code, -52005);
    EXPECT_STREQ(status.text(), "{\"k\":\"v\"}");

    // A handler that catches by value and rethrows the original still passes the details on.
    try {
        try {
            qoerr::raiseError(-52000, "qoapalerr_memoryFull", "qoswitch_sae");
        } catch (qoerr::Exception copy) {  // NOLINT: the by-value catch is the case under test
            EXPECT_NE(std::string(copy.what()).find("qoapalerr_memoryFull"), std::string::npos);
            // A bare throw passes on the original exception object, not the local copy. The outer
            // handler sees the details only if making the copy left the original's text in place.
            throw;
        }
    } catch (const qoerr::Exception& original) {
        EXPECT_EQ(original.status().code, -52000);
        EXPECT_NE(std::string(original.what()).find("\"component\":\"qoswitch_sae\""), std::string::npos);
    }
}

// The first call writes the name, the info object with the initialiser's members, and an empty
// array. Repeating it finds that array and adds nothing. A report belongs to one translator, so a
// different name gets an invalid cursor and the text stays the same.
TEST(StatusTranslatorBlock, SwitchOrderedDataAppendsOrRefuses) {
    Status status;
    ASSERT_TRUE(status.setJson("{\"a\":1}"));
    ElaborationCursor cursor = qoerr::getOrderedData(status, "vklator_qoSwitch", qoerr::initTranslatorInfo);
    ASSERT_TRUE(cursor.valid());
    EXPECT_STREQ(status.json, R"({"a":1,"translator":"vklator_qoSwitch","translator_info":{"is_debug":"0","version":1,"ordered_data":[]}})");
    // The same translator again: the existing array.
    EXPECT_TRUE(qoerr::getOrderedData(status, "vklator_qoSwitch", qoerr::initTranslatorInfo).valid());
    // Another translator: nothing written.
    const std::string before = status.json;
    EXPECT_FALSE(qoerr::getOrderedData(status, "errors", qoerr::initTranslatorInfo).valid());
    EXPECT_EQ(before, status.json);
}

}  // namespace
