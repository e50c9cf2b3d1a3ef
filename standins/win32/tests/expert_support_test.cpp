// BSTRs, change notifications, byte-range locks, descriptor handles and the 64-bit local time.
#include <crt_time.h>
#include <fileapi.h>
#include <io.h>
#include <share.h>
#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "standin/machine_root.h"

namespace {

namespace fs = std::filesystem;

// Checks Win32 and C run-time calls against the host's file system and clock rules. Folder gives a
// test an empty directory under two names, a Windows path for the calls under test and a host path
// for changing files behind their back. ScopedTimeZone swaps the process's time zone while a local
// time test runs and puts the old one back. Both undo their work in the destructor, so a test that
// stops at a failed assertion still cleans up.
struct Folder {
    explicit Folder(const std::string& name) : windows(u"C:\\standin-tests\\" + toWide(name + "-" + std::to_string(::getpid()))) {
        DWORD error = 0;
        standin::hostPathOf(windows, host, error);
        // The name ends in the process id, which the host may hand out again, so leftovers of an
        // earlier run are removed before the directory is made.
        fs::remove_all(host);
        fs::create_directories(host);
    }
    ~Folder() {
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ignored;
        fs::remove_all(host, ignored);
    }
    // Widens byte by byte, which is right for ASCII alone.
    static std::u16string toWide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
    std::u16string windows;
    fs::path host;
};

// TZ belongs to the whole process, so no other thread should read local time while one of these
// objects is being set up or torn down.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The text is copied because the pointer from getenv may go stale once setenv replaces the
        // variable.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // No value means that TZ was not set at all, which the destructor restores with unsetenv; a TZ
    // set to an empty text is kept as such.
    std::optional<std::string> previous_;
};

TEST(Win32Bstr, LengthPrefixedAndNullSafe) {
    BSTR text = SysAllocString(u"zr9");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 3u);
    // The 32 bits before the text hold its length in bytes without the terminator: three units of
    // two bytes give 6.
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(text)[-1], 6u);
    EXPECT_EQ(text[3], 0);
    SysFreeString(text);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(IID_IUnknown.Data4[0], 0xC0);
    EXPECT_EQ(IID_IUnknown.Data4[7], 0x46);
}

TEST(Win32Bstr, LengthGivenKeepsEmbeddedNulsAndZeroesWithoutText) {
    const char16_t units[] = {u'a', 0, u'b', u'c'};
    BSTR text = SysAllocStringLen(units, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(text[1], 0);
    EXPECT_EQ(text[2], u'b');
    EXPECT_EQ(text[3], 0);  // the terminator, not the fourth unit
    SysFreeString(text);
    // Without a source text the length still counts, and the units come zeroed.
    BSTR blank = SysAllocStringLen(nullptr, 2);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(SysStringLen(blank), 2u);
    EXPECT_EQ(blank[0], 0);
    EXPECT_EQ(blank[1], 0);
    SysFreeString(blank);
    BSTR empty = SysAllocStringLen(u"", 0);
    ASSERT_NE(empty, nullptr);  // an empty text is not the null BSTR
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
    // Two bytes a unit make 0x100000000, which would wrap to 0 in the 32-bit prefix. The refusal
    // must also come before the text is read, since units holds just four.
    EXPECT_EQ(SysAllocStringLen(units, 0x80000000u), nullptr);  // byte length beyond 32 bits
}

TEST(Win32ChangeNotification, SignalsOncePerArmAndWaitsWithEvents) {
    const Folder folder("notify");
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE notification = FindFirstChangeNotificationW(folder.windows.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(notification, INVALID_HANDLE_VALUE);
    // The position in this array is what the wait returns: WAIT_OBJECT_0 for the event, one more
    // for the notification.
    const HANDLE both[] = {event, notification};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    std::ofstream(folder.host / "a") << "1";
    std::ofstream(folder.host / "b") << "2";
    // Two files were created but the notification is a state, not a count, so one re-arm below is
    // enough to quiet it.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    // Still signalled until re-armed; re-arming drops what came in meanwhile.
    EXPECT_EQ(WaitForSingleObject(notification, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(FindNextChangeNotification(notification));
    EXPECT_EQ(WaitForSingleObject(notification, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    // A write is not a name change under this filter; a subfolder's content is not watched.
    fs::create_directory(folder.host / "sub");
    // The new folder is an entry of the watched folder itself and counts as a name change here.
    // Its signal has to be taken and re-armed before the quiet check that follows.
    EXPECT_EQ(WaitForSingleObject(notification, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(FindNextChangeNotification(notification));
    std::ofstream(folder.host / "a", std::ios::app) << "more";
    std::ofstream(folder.host / "sub" / "inner") << "x";
    // That nothing arrives can only be shown by a bounded wait; with INFINITE the expected case
    // would hang.
    EXPECT_EQ(WaitForSingleObject(notification, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(FindCloseChangeNotification(notification));
    EXPECT_FALSE(FindNextChangeNotification(notification));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(event);
}

TEST(Win32ChangeNotification, DeletedFolderFailsTheReArmWithAccessDenied) {
    const Folder parent("notify-deleted");
    fs::create_directory(parent.host / "gone");
    const std::u16string gone = parent.windows + u"\\gone";
    HANDLE notification = FindFirstChangeNotificationW(gone.c_str(), FALSE, 0x11F);
    ASSERT_NE(notification, INVALID_HANDLE_VALUE);
    fs::remove(parent.host / "gone");
    // Removing the watched folder is itself a change that ends the wait; the loss of the folder
    // shows up at the re-arm.
    EXPECT_EQ(WaitForSingleObject(notification, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(FindNextChangeNotification(notification));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The failed re-arm leaves the handle valid, so it still has to be closed.
    EXPECT_TRUE(FindCloseChangeNotification(notification));
}

TEST(Win32ChangeNotification, RefusesWhatItCannotWatch) {
    const Folder folder("notify-refused");
    std::ofstream(folder.host / "file") << "x";
    struct Case {
        std::u16string path;
        BOOL subtree;
        DWORD filter;
        DWORD error;
    };
    // The rows cover a missing path, a path that is a file, a request for the whole subtree, and a
    // filter of 0, which would select no change to wait for.
    const Case cases[] = {
        {folder.windows + u"\\missing", FALSE, 1, ERROR_FILE_NOT_FOUND},
        {folder.windows + u"\\file", FALSE, 1, ERROR_DIRECTORY_NAME_INVALID},
        {folder.windows, TRUE, 1, ERROR_INVALID_PARAMETER},
        {folder.windows, FALSE, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindFirstChangeNotificationW(c.path.c_str(), c.subtree, c.filter), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(Win32FileLocks, TwoStreamsOfOneProcessExcludeEachOther) {
    const Folder folder("locks");
    const std::u16string path = folder.windows + u"\\locked";
    std::ofstream(folder.host / "locked") << "data";
    // Both streams deny nothing to others, so the second open succeeds and the byte-range lock
    // alone keeps them apart.
    std::FILE* first = _wfsopen(path.c_str(), u"r+b", _SH_DENYNO);
    std::FILE* second = _wfsopen(path.c_str(), u"r+b", _SH_DENYNO);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // Locks belong to the handle, not to the process. POSIX record locks, which belong to the
    // process, would let both streams through.
    const auto a = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(first)));
    const auto b = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(second)));
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_EQ(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(first))), a);  // one handle per descriptor
    // This event resets itself, so the wait below also uses up its signal.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    // The range starts at the offset in the zeroed OVERLAPPED and its length is given in two
    // halves, here 2^64 - 1 bytes. It may reach past the end of the file, which has four.
    ASSERT_TRUE(LockFileEx(a, LOCKFILE_EXCLUSIVE_LOCK, 0, 0xFFFFFFFF, 0xFFFFFFFF, &overlapped));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // completed before returning
    DWORD transferred = 7;
    EXPECT_TRUE(GetOverlappedResult(a, &overlapped, &transferred, TRUE));
    EXPECT_EQ(transferred, 0u);
    OVERLAPPED other{};
    // Without the immediate failure this call would wait for a lock that the same thread holds,
    // and the test would hang.
    EXPECT_FALSE(LockFileEx(b, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0xFFFFFFFF, &other));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_TRUE(UnlockFileEx(a, 0, 0xFFFFFFFF, 0xFFFFFFFF, &overlapped));
    EXPECT_TRUE(LockFileEx(b, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0xFFFFFFFF, &other));
    EXPECT_TRUE(UnlockFileEx(b, 0, 0xFFFFFFFF, 0xFFFFFFFF, &other));
    // Bad arguments.
    EXPECT_FALSE(LockFileEx(a, LOCKFILE_EXCLUSIVE_LOCK, 0, 0, 0, &overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The third argument is reserved and must be 0; the range of one byte is fine, so the refusal
    // is due to the 1 alone.
    EXPECT_FALSE(LockFileEx(a, LOCKFILE_EXCLUSIVE_LOCK, 1, 1, 0, &overlapped));
    EXPECT_FALSE(LockFileEx(event, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(event);
    // The handles a and b belong to their streams and go with them, so they get no CloseHandle of
    // their own.
    std::fclose(first);
    std::fclose(second);
}

TEST(Win32Descriptors, OnlyBinaryStreamsHaveOne) {
    const Folder folder("descriptors");
    const std::u16string path = folder.windows + u"\\text";
    std::FILE* text = _wfsopen(path.c_str(), u"w+t", _SH_DENYNO);
    ASSERT_NE(text, nullptr);
    errno = 0;
    EXPECT_EQ(_fileno(text), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(_get_osfhandle(-1), reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE));
    std::fclose(text);
    EXPECT_EQ(_fileno(nullptr), -1);
    // Opening with r+b needs an existing file, which the text stream above has left behind.
    std::FILE* binary = _wfsopen(path.c_str(), u"r+b", _SH_DENYNO);
    ASSERT_NE(binary, nullptr);
    const int fd = _fileno(binary);
    EXPECT_GE(fd, 0);
    EXPECT_NE(_get_osfhandle(fd), reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE));
    std::fclose(binary);
    EXPECT_EQ(_get_osfhandle(fd), reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE));  // closed with its stream
}

TEST(Win32LocalTime, WindowsLimitsBothWays) {
    // Five hours behind UTC in winter and four in summer, with summer time from the second Sunday
    // of March to the first Sunday of November.
    const ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    struct tm fields{};
    const __time64_t summer = 1'625'140'800;  // 2021-07-01 12:00:00 UTC
    ASSERT_EQ(_localtime64_s(&fields, &summer), 0);
    // 12:00 UTC less four hours of summer offset.
    EXPECT_EQ(fields.tm_hour, 8);
    EXPECT_EQ(fields.tm_isdst, 1);
    EXPECT_EQ(_mktime64(&fields), summer);

    struct Case {
        __time64_t time;
        int result;
    };
    // The range runs from the epoch to the last second of the year 3000 in UTC; one second to
    // either side is refused.
    const Case cases[] = {{-1, EINVAL}, {0, 0}, {32'535'215'999, 0}, {32'535'216'000, EINVAL}};
    for (const Case& c : cases) {
        EXPECT_EQ(_localtime64_s(&fields, &c.time), c.result) << c.time;
        if (c.result != 0) {
            // A refused time still writes the fields and marks them with -1, so values from an
            // earlier row do not survive.
            EXPECT_EQ(fields.tm_year, -1);
        }
    }
    EXPECT_EQ(_localtime64_s(&fields, nullptr), EINVAL);
    EXPECT_EQ(_localtime64_s(nullptr, &summer), EINVAL);

    // One hour before the epoch, so the result would be -3600; a negative time is refused even
    // though the local date is well formed.
    struct tm before{0, 0, 18, 31, 11, 69, 0, 0, 0};  // 1969-12-31 18:00 local is 23:00 UTC
    EXPECT_EQ(_mktime64(&before), -1);
    // The year counts from 1900, so 1101 is 3001. Local midnight is 05:00 UTC, or 32,535,320,400,
    // past the upper limit.
    struct tm beyond{0, 0, 0, 2, 0, 1101, 0, 0, 0};  // 3001-01-02
    EXPECT_EQ(_mktime64(&beyond), -1);
    EXPECT_EQ(beyond.tm_mday, 2);  // refused fields stay as given
}

TEST(Win32LocalTime, LocalFileTimeUsesTheRulesOfThatInstant) {
    // POSIX counts the offset westwards, so -1 means one hour ahead of UTC; summer time makes it
    // two.
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // FILETIME counts steps of 100 ns, ten million a second: 3600 seconds make 36,000,000,000.
    constexpr std::uint64_t kHour = 36'000'000'000ULL;
    // The distance from 1601, where FILETIME starts, to 1970: 11,644,473,600 seconds in steps of
    // 100 ns.
    constexpr std::uint64_t kUnixEpoch = 116'444'736'000'000'000ULL;
    struct Case {
        std::uint64_t utc;
        std::uint64_t local;
    };
    // The first instant lies in July 2021 and gets two hours, the second is the start of January
    // 2021 and gets one. The offset thus follows the converted time, not the day the test runs.
    const Case cases[] = {
        {kUnixEpoch + 1'625'140'800ULL * 10'000'000ULL, kUnixEpoch + 1'625'140'800ULL * 10'000'000ULL + 2 * kHour},
        {kUnixEpoch + 1'609'459'200ULL * 10'000'000ULL, kUnixEpoch + 1'609'459'200ULL * 10'000'000ULL + kHour},
        {0, kHour},  // 1601: before any C time, still converted
    };
    for (const Case& c : cases) {
        const FILETIME utc{static_cast<DWORD>(c.utc), static_cast<DWORD>(c.utc >> 32)};
        FILETIME local{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        EXPECT_EQ((static_cast<std::uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime, c.local);
    }
    // With the top bit set the 64-bit value is negative when read as signed, and such a time is
    // refused.
    const FILETIME invalid{0, 0x80000000u};
    FILETIME local{};
    EXPECT_FALSE(FileTimeToLocalFileTime(&invalid, &local));
}

}  // namespace
