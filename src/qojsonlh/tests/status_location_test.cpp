/*
 * Checks the exact JSON text of location reports and the rule that decides whether a new code is
 * taken. The cases cover a new status, an earlier error, an earlier warning, code 0 and a buffer
 * that cannot grow. The last test follows a report through a thrown exception.
 */
#include "qojsonlh/status_location.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qoerr/exception.h"

namespace {

using qojsonlh::Location;
using qojsonlh::setStatusWithLocation;

// A status without details has a null pointer, shown here as an empty object so that it can be
// compared.
std::string details(const qoerr::Status& s) {
    return s.json != nullptr ? std::string(s.json) : std::string("{}");
}

TEST(SetStatusWithLocation, WritesFileLineComponent) {
    // The last case holds a backslash, a quote and a tab, which must come out as the escapes \\,
    // \" and \t. A null component leaves the member out, and a negative line is written as it is.
    struct Case {
        Location where;
        const char* expected;
    } const cases[] = {
        {{"src/a.cpp", 12, "qozr9"}, R"({"file":"src/a.cpp","line":12,"component":"qozr9"})"},
        {{"b.cpp", -3, nullptr}, R"({"file":"b.cpp","line":-3})"},
        {{"c:\\x\"y.cpp", 0, "qo\tx"}, R"({"file":"c:\\x\"y.cpp","line":0,"component":"qo\tx"})"},
    };
    for (const Case& c : cases) {
        qoerr::Status status;
        EXPECT_TRUE(setStatusWithLocation(status, -52005, c.where));
        EXPECT_EQ(status.code, -52005);
        EXPECT_EQ(details(status), c.expected);
    }
}

TEST(SetStatusWithLocation, FollowsTheSetCodeRule) {
    const Location where{"f.cpp", 1, "qozr9"};
    {
        qoerr::Status status;  // an error stays, with its details
        ASSERT_TRUE(setStatusWithLocation(status, -1, where));
        const std::string before = details(status);
        // The first error wins: -52004 does not displace -1, and its location is not appended
        // either.
        EXPECT_FALSE(setStatusWithLocation(status, -52004, {"g.cpp", 2, nullptr}));
        EXPECT_EQ(status.code, -1);
        EXPECT_EQ(details(status), before);
    }
    {
        qoerr::Status status;  // a warning is replaced and its details reset
        // A positive code is a warning, which an error may replace.
        status.setCodeIfMoreSevere(5);
        ASSERT_TRUE(status.setJson(R"({"old":1})"));
        EXPECT_TRUE(setStatusWithLocation(status, -52004, where));
        EXPECT_EQ(status.code, -52004);
        // The old member is gone, so the details were restarted and not extended.
        EXPECT_EQ(details(status), R"({"file":"f.cpp","line":1,"component":"qozr9"})");
    }
    {
        qoerr::Status status;  // code 0 takes nothing
        EXPECT_FALSE(setStatusWithLocation(status, 0, where));
        EXPECT_EQ(status.code, 0);
        // A refused code leaves the details untouched, so no buffer exists.
        EXPECT_EQ(status.json, nullptr);
    }
}

// A buffer manager that never gives more than it has: the code is still recorded.
bool refuseGrowth(qoerr::Status* record, std::uint32_t capacity) {
    // Capacity 0 asks for the buffer to be released, which has to succeed.
    if (capacity == 0) {
        std::free(record->json);
        record->json = nullptr;
        record->capacity = 0;
        return true;
    }
    return capacity <= record->capacity;
}

TEST(SetStatusWithLocation, RefusedBufferStillSetsTheCode) {
    qoerr::Status status;
    // Installed before the first report, so the status has no buffer yet when growth is refused.
    status.realloc = &refuseGrowth;
    EXPECT_TRUE(setStatusWithLocation(status, -52005, {"f.cpp", 1, "qozr9"}));
    EXPECT_EQ(status.code, -52005);
    // The return value speaks for the code alone; it is true although no details were stored.
    EXPECT_EQ(status.json, nullptr);
}

TEST(RaiseWithLocation, ThrowsTheReport) {
    try {
        qojsonlh::raiseWithLocation(-52004, {"h.cpp", 7, "qozr9"});
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        // what() returns the JSON details themselves.
        EXPECT_STREQ(e.what(), R"({"file":"h.cpp","line":7,"component":"qozr9"})");
        // The catch by std::exception shows that general handlers work; the cast then reaches the
        // code and would throw for another type.
        EXPECT_EQ(dynamic_cast<const qoerr::Exception&>(e).status().code, -52004);
    }
}

}  // namespace
