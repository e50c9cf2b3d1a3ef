/*
 * Checks how an error travels from a Win32 code into the fixed-size platform record, from there
 * into a qoerr::Status with JSON details, and on into an exception. The rule behind all of it is
 * that a warning may replace success and an error may replace a warning, but whatever is of equal
 * rank and already there stays. The record's size field decides which parts beyond the code may be
 * touched. The last tests cover the helpers that act at scope end: the status that throws and the
 * guard that releases.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qoapal/status.h"
#include "qoapal/throwing_status.h"
#include "qoapal/win32_status.h"
#include "qoerr/exception.h"

namespace {

using nQOAPALS100::tStatus;

TEST(PlatformStatus, FreshRecord) {
    tStatus status;
    // The record states its own size, and the other side relies on it to know which fields exist;
    // the tests below lower it to 8 to leave only the code part.
    EXPECT_EQ(status.size, 208u);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.component[0], 0);
    EXPECT_EQ(status.file[0], 0);
    EXPECT_EQ(status.line, 0u);
    EXPECT_EQ(status.extension[0], 0u);
}

TEST(PlatformStatus, LocationIsShortened) {
    // 150 characters do not fit the 100 kept, so the middle goes: 49 from the front, two dots and
    // 49 from the end. A path of exactly 100 is stored whole.
    const std::string path150 = std::string(60, 'a') + std::string(30, 'm') + std::string(60, 'z');
    const std::string path100(100, 'p');
    struct Case {
        std::string file;
        std::string stored;
    };
    for (const Case& c : {Case{path150, std::string(49, 'a') + ".." + std::string(49, 'z')}, Case{path100, path100},
                          Case{"short.cpp", "short.cpp"}}) {
        tStatus status;
        ASSERT_TRUE(status.setCodeIfMoreSevere(-1, "abcdefghijkl", c.file.c_str(), 12));
        EXPECT_EQ(std::string(status.file), c.stored);
        // The terminator sits behind the 100 characters even when they are all used.
        EXPECT_EQ(status.file[100], 0);
        // Of the 12 characters given, the first 9 are kept.
        EXPECT_STREQ(status.component, "abcdefghi");
        EXPECT_EQ(status.line, 12u);
    }
}

// Positive codes are warnings and negative ones errors; the number itself does not rank. 6 does
// not replace 5 and -3 does not replace -2, but -2 replaces 5.
TEST(PlatformStatus, RuleAndSmallRecords) {
    tStatus status;
    EXPECT_TRUE(status.setCodeIfMoreSevere(5, "w", "w.cpp", 1));
    EXPECT_FALSE(status.setCodeIfMoreSevere(6, "x", "x.cpp", 2));
    EXPECT_TRUE(status.setCodeIfMoreSevere(-2, "e", "e.cpp", 3));
    EXPECT_FALSE(status.setCodeIfMoreSevere(-3, "f", "f.cpp", 4));
    EXPECT_EQ(status.code, -2);
    EXPECT_STREQ(status.file, "e.cpp");

    tStatus small;
    small.size = 8;  // a caller that built only the code part
    // The call still succeeds and stores the code; file and line lie outside the stated 8 bytes
    // and keep their initial values.
    EXPECT_TRUE(small.setCodeIfMoreSevere(-1, "qozr9", "f.cpp", 3));
    EXPECT_EQ(small.code, -1);
    EXPECT_EQ(small.file[0], 0);
    EXPECT_EQ(small.line, 0u);
}

// The words 7 and 9 are copied and the zero ends the copy, so the 5 behind it never reaches the
// target and its own 42 stays.
TEST(PlatformStatus, MergeCopiesExtensionWordsUpToTheFirstZero) {
    tStatus source;
    source.setCodeIfMoreSevere(-52006, "qozr9", "f", 7);
    const uint64_t words[] = {7, 9, 0, 5};
    std::memcpy(source.extension, words, sizeof words);
    tStatus target;
    target.extension[3] = 42;
    EXPECT_TRUE(target.merge(source));
    EXPECT_EQ(target.code, -52006);
    EXPECT_STREQ(target.file, "f");
    EXPECT_EQ(target.line, 7u);
    EXPECT_EQ(target.extension[0], 7u);
    EXPECT_EQ(target.extension[1], 9u);
    EXPECT_EQ(target.extension[2], 0u);
    EXPECT_EQ(target.extension[3], 42u);
    // The target now holds an error, so merging the same one again is refused.
    EXPECT_FALSE(target.merge(source));

    tStatus smallSource;
    smallSource.size = 8;
    smallSource.code = -4;
    std::memset(smallSource.file, 'x', sizeof smallSource.file);  // never read
    tStatus fresh;
    EXPECT_TRUE(fresh.merge(smallSource));
    EXPECT_EQ(fresh.code, -4);
    EXPECT_EQ(fresh.file[0], 0);
}

TEST(Win32Map, AllPairsAndUnlistedErrors) {
    struct Case {
        uint32_t error;
        int32_t code;
    };
    // Each nonzero entry of the map appears once; the last two errors, 6 and 3, are not in it and
    // get the fallback -52003. 997 alone maps to a positive code, a warning.
    const Case cases[] = {{997, 52011},   {8, -52000},    {1450, -52000},       {50, -52002},  {1, -52002},
                          {31, -52003},   {1117, -52003}, {87, -52005},         {2, -52006},   {121, -52007},
                          {1359, -52008}, {5, -52009},    {21, -52010},         {1617, -52020}, {38, -52012},
                          {122, -52019},  {639, -52021},  {183, -52013},        {0xE0000204u, -52006},
                          {258, -52007},  {170, -52031},  {6, -52003},          {3, -52003}};
    for (const Case& c : cases) {
        EXPECT_EQ(nQOAPAL000::platformCodeFromWin32Error(c.error), c.code) << c.error;
        // A fresh record for each case, because an error left from the case before would block the
        // next one.
        tStatus status;
        nQOAPAL000::setStatusFromWin32Error(c.error, status, "src/x.cpp", 9);
        EXPECT_EQ(status.code, c.code) << c.error;
        EXPECT_STREQ(status.component, "qozr9");
        EXPECT_STREQ(status.file, "src/x.cpp");
    }
    // Win32 error 0 is success and writes nothing, not even the location.
    tStatus untouched;
    nQOAPAL000::setStatusFromWin32Error(0, untouched, "x", 1);
    EXPECT_EQ(untouched.code, 0);
    EXPECT_EQ(untouched.file[0], 0);
    // A mapped error obeys the same rule: the first error keeps its code and its location.
    tStatus error;
    error.setCodeIfMoreSevere(-1, "first", "first.cpp", 1);
    nQOAPAL000::setStatusFromWin32Error(6, error, "x", 2);
    EXPECT_EQ(error.code, -1);
    EXPECT_STREQ(error.file, "first.cpp");
}

TEST(Win32Map, MessageTextIsUtf8OrEmpty) {
    EXPECT_FALSE(nQOAPAL000::win32ErrorMessage(ERROR_ACCESS_DENIED).empty());
    const std::string text = nQOAPAL000::win32ErrorMessage(ERROR_ACCESS_DENIED);
    // The details carry the system's text unchanged, line break included.
    EXPECT_EQ(text, "Access is denied.\r\n");
    // A number the system has no message for gives an empty text, not a failure.
    EXPECT_EQ(nQOAPAL000::win32ErrorMessage(0x12345678u), "");
}

TEST(MergeFromApal, WritesFileLineComponent) {
    tStatus platform;
    platform.setCodeIfMoreSevere(-52006, "qozr9", "f", 7);
    qoerr::Status status;
    EXPECT_TRUE(qoerr::Status::mergeFromApal(platform, status));
    EXPECT_EQ(status.code, -52006);
    EXPECT_STREQ(status.json, R"({"file":"f","line":7,"component":"qozr9"})");

    qoerr::Status holdsError;
    holdsError.code = -1;
    // The result is true although the target keeps its own error and gets no details, so it does
    // not tell whether anything was taken over.
    EXPECT_TRUE(qoerr::Status::mergeFromApal(platform, holdsError));
    EXPECT_EQ(holdsError.code, -1);
    EXPECT_EQ(holdsError.json, nullptr);

    // With only the code part present there is no location to report, and no JSON text is made.
    tStatus small;
    small.size = 8;
    small.code = -3;
    qoerr::Status codeOnly;
    EXPECT_TRUE(qoerr::Status::mergeFromApal(small, codeOnly));
    EXPECT_EQ(codeOnly.code, -3);
    EXPECT_EQ(codeOnly.json, nullptr);
}

// The whole path at once: error 2 becomes -52006, the status turns it into JSON, and the
// exception's what() is that JSON. The backslash of the path is doubled by the JSON escaping.
TEST(MergeFromApal, Win32ErrorReachesStatusWithLocation) {
    tStatus platform;
    nQOAPAL000::setStatusFromWin32Error(ERROR_FILE_NOT_FOUND, platform, "dir\\device.cpp", 120);
    try {
        qoerr::throwIfApalError(platform);
        FAIL();
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52006);
        EXPECT_STREQ(e.what(), R"({"file":"dir\\device.cpp","line":120,"component":"qozr9"})");
    }
    // A warning is not an error and does not throw.
    tStatus warning;
    warning.setCodeIfMoreSevere(52011, "qozr9", "w", 1);
    EXPECT_NO_THROW(qoerr::throwIfApalError(warning));
}

// The destructor throws for an error, but not while another exception is on its way: a second one
// leaving a destructor during unwinding would end the process through std::terminate. The first
// exception therefore arrives, and the status's own error is not thrown.
TEST(ThrowingApalStatus, ThrowsAtScopeEndUnlessUnwinding) {
    EXPECT_THROW(
        {
            qoerr::ThrowingApalStatus status;
            status.setCodeIfMoreSevere(-52005, "qozr9", "t.cpp", 1);
        },
        qoerr::Exception);
    EXPECT_THROW(
        {
            qoerr::ThrowingApalStatus status;
            status.setCodeIfMoreSevere(-52005, "qozr9", "t.cpp", 1);
            throw std::runtime_error("first");
        },
        std::runtime_error);
    EXPECT_NO_THROW({
        qoerr::ThrowingApalStatus status;
        status.setCodeIfMoreSevere(52011, "qozr9", "t.cpp", 1);
    });
}

// A resource that counts its locks and unlocks and can be told to fail its release through
// releaseCode.
struct Window {
    int acquired = 0;
    int released = 0;
    int32_t releaseCode = 0;
    void lock(tStatus&) { ++acquired; }
    void unlock(tStatus& status) {
        ++released;
        // The guard must not hand over the caller's record here, or an earlier error there would
        // hide what the release reports.
        EXPECT_EQ(status.code, 0);  // always a fresh record
        status.setCodeIfMoreSevere(releaseCode, "qozr9", "window.cpp", 5);
    }
};
using WindowGuard = nQOAPAL000::tScopedRelease<Window, &Window::lock, &Window::unlock>;

// The release runs when the guard's block ends, so the counts and the caller's record are checked
// after it.
TEST(ScopedRelease, ReleasesOnceAndMergesIntoCallerRecord) {
    Window window;
    window.releaseCode = -52008;
    tStatus caller;
    {
        WindowGuard guard(window, caller);
        EXPECT_TRUE(guard.acquire());
    }
    EXPECT_EQ(window.released, 1);
    EXPECT_EQ(caller.code, -52008);
    EXPECT_STREQ(caller.file, "window.cpp");

    Window other;
    tStatus failed;
    // With an error already in the caller's record acquire() refuses without locking, and what was
    // not acquired is not released.
    failed.code = -1;
    {
        WindowGuard guard(other, failed);
        EXPECT_FALSE(guard.acquire());
    }
    EXPECT_EQ(other.acquired, 0);
    EXPECT_EQ(other.released, 0);

    // The release also happens when an exception leaves the block.
    Window unwinding;
    tStatus ok;
    try {
        WindowGuard guard(unwinding, ok);
        guard.acquire();
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(unwinding.released, 1);
}

}  // namespace
