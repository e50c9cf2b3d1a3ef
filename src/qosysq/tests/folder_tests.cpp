/*
 * Checks the standard folders, temporary files and directory creation, both through the
 * status-style functions and through SysqWrapper. The functions return Windows paths, so hostPath
 * maps them to the host file system before std::filesystem looks at what was really created.
 * Failure cases compare the numeric code and the JSON details, which member returns as raw text.
 */
#include <gtest/gtest.h>
#include <qoerr/exception.h>
#include <shlobj.h>
#include <standin/machine_root.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qosysq/qosysq.h"
#include "qosysq/sysq_wrapper.h"
#include "qosysq/utf.h"
#include "registry_fixture.h"
#include "zr9test/machine_root.h"

namespace {

using qosysqtest::member;

// A path that cannot be mapped fails the test without stopping it, and host is then returned as
// the mapping left it.
std::filesystem::path hostPath(const std::string& windowsPath) {
    std::filesystem::path host;
    DWORD error = 0;
    EXPECT_TRUE(standin::hostPathOf(qosysq::utf8ToUtf16(windowsPath), host, error)) << windowsPath;
    return host;
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The size test comes first, because a tail longer than the text would make the subtraction
    // wrap around.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Folders, StandardFoldersEndInTheMakerFolderWithoutBackslash) {
    qoerr::Status status;
    const std::string common = qosysq::getCommonAppDataDirectory(status);
    const std::string temp = qosysq::getTempDirectory(status);
    ASSERT_EQ(status.code, 0);
    EXPECT_TRUE(endsWith(common, "\\Tarvek")) << common;
    EXPECT_FALSE(endsWith(common, "\\\\Tarvek")) << common;
    EXPECT_FALSE(temp.empty());
    EXPECT_NE(temp.back(), '\\');

    std::u16string raw;
    qosysq::getFolderPath(CSIDL_COMMON_APPDATA, raw, status);
    // getFolderPath returns its result uncleaned, so going through c_str() cuts it at the first
    // NUL.
    const std::string rawText = qosysq::utf16ToUtf8(raw.c_str());
    // Either form of the raw folder must give one separator: "C:\ProgramData" and
    // "C:\ProgramData\" both lead to "C:\ProgramData\Tarvek".
    EXPECT_EQ(common, (rawText.back() == '\\' ? rawText.substr(0, rawText.size() - 1) : rawText) + "\\Tarvek");

    qosysq::SysqWrapper sysq;
    EXPECT_EQ(sysq.getCommonAppDataDirectory(), common);
    EXPECT_EQ(sysq.getCommonAppDataMakerDirectory(), common);
}

TEST(Folders, UnknownFolderReportsTheHresult) {
    qoerr::Status status;
    std::u16string raw;
    qosysq::getFolderPath(0x7777, raw, status);
    EXPECT_EQ(status.code, -52006);
    EXPECT_EQ(member(status, "qosysq_debug"), "{\"desc\":\"SHGetFolderPathW failed\"}");
    // rfind with position 0 tests for a prefix, which leaves the HRESULT's own value open.
    EXPECT_EQ(member(status, "internal_error").rfind("{\"api\":\"hresult\",\"code\":", 0), 0u);
}

TEST(Folders, MakerFolderIsCreatedOnlyWhenAsked) {
    const zr9test::OwnTestRoot root("folders-");  // no maker folder another test made
    qosysq::SysqWrapper sysq;
    // The query without creation has to come first, since the later call with true makes the
    // folder.
    const std::string folder = sysq.getMakerFolder(false);
    EXPECT_TRUE(endsWith(folder, "\\Tarvek"));
    EXPECT_FALSE(std::filesystem::exists(hostPath(folder)));
    EXPECT_EQ(sysq.getMakerFolder(true), folder);
    EXPECT_TRUE(std::filesystem::is_directory(hostPath(folder)));
}

TEST(Folders, TempFileNamesAreCreatedAndDistinct) {
    qosysq::SysqWrapper sysq;
    const std::string first = sysq.getTempFileName();
    const std::string second = sysq.getTempFileName();
    EXPECT_NE(first, second);
    // The temporary directory comes without a trailing backslash, so the separator is added for
    // the comparison.
    EXPECT_EQ(first.rfind(sysq.getTempDirectory() + "\\", 0), 0u) << first;
    EXPECT_TRUE(std::filesystem::is_regular_file(hostPath(first)));
    EXPECT_TRUE(std::filesystem::is_regular_file(hostPath(second)));
}

TEST(CreateDirectory, ExistingDirectoryFileAndMissingParent) {
    qoerr::Status status;
    qosysq::createDirectory("C:\\QosysqDirs", status);
    ASSERT_EQ(status.code, 0);
    // The temporary stream is destroyed at the end of the statement, so the marker is written and
    // closed before the next call.
    std::ofstream(hostPath("C:\\QosysqDirs") / "marker") << "x";
    qosysq::createDirectory("C:\\QosysqDirs", status);  // exists: success, contents untouched
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(std::filesystem::exists(hostPath("C:\\QosysqDirs") / "marker"));

    // A fresh status for each failure, since a function given one that already holds an error
    // would do nothing.
    qoerr::Status onFile;
    qosysq::createDirectory("C:\\QosysqDirs\\marker", onFile);
    EXPECT_EQ(onFile.code, -52013);
    EXPECT_EQ(member(onFile, "error_constant"), "\"qoapalerr_objectNameCollision\"");
    // member does not unescape, so each backslash of the path appears doubled as in the JSON text,
    // and doubled again in this literal.
    EXPECT_EQ(member(onFile, "qosysq_debug"),
              "{\"desc\":\"path exist but not a dir\",\"path\":\"C:\\\\QosysqDirs\\\\marker\"}");

    qoerr::Status noParent;
    qosysq::createDirectory("C:\\QosysqMissing\\child", noParent);
    EXPECT_EQ(noParent.code, -52006);
    EXPECT_EQ(member(noParent, "qosysq_debug"), "{\"desc\":\"parent not found\"}");
    // Win32 code 3 is ERROR_PATH_NOT_FOUND, the result when a parent directory does not exist.
    EXPECT_EQ(member(noParent, "internal_error").rfind("{\"api\":\"win32\",\"code\":3", 0), 0u);
}

}  // namespace
