// The translator's folder values and its 32-bit registry read, in each deliverable's copy.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "qosysq/qosysq.h"
#include "registry_fixture.h"
#include "zr9test/machine_root.h"

namespace {

using qosysqtest::member;
using qosysqtest::setString;

const std::u16string kInstaller = u"SOFTWARE\\Tarvek\\Common\\Installer";

// Copies by range rather than from a C string, so a NUL left inside the text would show up in a
// comparison.
std::string textOf(const qohtl::BasicString& s) { return std::string(s.begin(), s.end()); }

// Each test on a registry of its own: no value another test wrote is read, none it writes stays.
class FolderValues : public ::testing::Test {
    zr9test::OwnTestRoot root_{"folder-values-"};
};

TEST_F(FolderValues, SharedFoldersAreTrimmed) {
    // Backslashes and white space alternate at the end, so trimming one kind and then the other
    // once would not be enough. The two views hold different paths, so a read from the wrong view
    // fails the test.
    setString(kInstaller, u"QOSHAREDDIR", u"  C:\\Program Files (x86)\\Tarvek\\Shared\\ \\\t ", KEY_WOW64_32KEY);
    setString(kInstaller, u"QOSHAREDDIR64", u"C:\\Program Files\\Tarvek\\Shared\\\\", KEY_WOW64_64KEY);
    struct Case {
        // This pointer type selects the overload that fills a BasicString; the functions of the
        // same name returning std::string do not match it.
        void (*query)(qohtl::BasicString&, qoerr::Status&);
        std::string expected;
    } cases[] = {
        {&qosysq::getSharedDirectory, "C:\\Program Files (x86)\\Tarvek\\Shared"},
        {&qosysq::getSharedDirectory64, "C:\\Program Files\\Tarvek\\Shared"},
    };
    for (const auto& c : cases) {
        qoerr::Status status;
        qohtl::BasicString out;
        // Old content shows that the query replaces the text instead of appending to it.
        out.assign("old", status);
        c.query(out, status);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(textOf(out), c.expected);
    }
}

TEST_F(FolderValues, MissingValueReportsAndLeavesTheOutput) {
    // The key exists without the value, so the failure comes from the value query and not from
    // opening the key.
    qosysqtest::createKey(kInstaller, KEY_WOW64_64KEY);
    qoerr::Status status;
    qohtl::BasicString out;
    out.assign("kept", status);
    qosysq::getSharedDirectory64(out, status);
    EXPECT_EQ(status.code, -52006);
    EXPECT_EQ(member(status, "error_constant"), "\"qoapalerr_resourceNotFound\"");
    // The macro is a string literal joined to the quotes around it, so the build sets the
    // component name expected here.
    EXPECT_EQ(member(status, "component"), "\"" ZR9_EXPECTED_COMPONENT "\"");
    EXPECT_EQ(member(status, "qosysq_debug"), "{\"desc\":\"RegQueryValue failed\"}");
    EXPECT_EQ(textOf(out), "kept");
    // Nothing under an error status.
    qosysq::getTempDirectory(out, status);
    EXPECT_EQ(textOf(out), "kept");
}

TEST_F(FolderValues, CommonAppDataHasOneSeparatorBeforeTheMaker) {
    qoerr::Status status;
    qohtl::BasicString out;
    qosysq::getCommonAppDataDirectory(out, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(textOf(out), "C:\\ProgramData\\Tarvek");
}

TEST_F(FolderValues, LongTemporaryPathIsReadWhole) {
    // The start has 7 characters and each segment adds 39, so the loop stops after eight segments
    // at 319.
    std::string longPath = "C:\\Temp";
    while (longPath.size() < 300) longPath += "\\segment_of_forty_characters_for_length";
    ::setenv("STANDIN_TEMP_PATH", longPath.c_str(), 1);
    qoerr::Status status;
    qohtl::BasicString out;
    qosysq::getTempDirectory(out, status);
    ::unsetenv("STANDIN_TEMP_PATH");
    ASSERT_EQ(status.code, 0);
    EXPECT_GT(out.size(), 256u);
    EXPECT_EQ(textOf(out), longPath);  // the trailing backslash is trimmed
}

TEST_F(FolderValues, RegistryReadUsesThe32BitView) {
    setString(u"SOFTWARE\\Tarvek\\Translators", u"path", u"C:\\x\u00E9", KEY_WOW64_32KEY);
    // Stored only in the 64-bit view, so the second read below must fail even though the value
    // exists.
    setString(u"SOFTWARE\\Tarvek\\Translators", u"native", u"only here", KEY_WOW64_64KEY);
    qoerr::Status status;
    qohtl::BasicString out;
    qosysq::readRegistryStringUtf8("SOFTWARE\\Tarvek\\Translators", "path", 0, out, status);
    EXPECT_EQ(status.code, 0);
    // U+00E9 becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(textOf(out), "C:\\x\xC3\xA9");
    qosysq::readRegistryStringUtf8("SOFTWARE\\Tarvek\\Translators", "native", 0, out, status);
    EXPECT_EQ(status.code, -52006);
    EXPECT_EQ(member(status, "qosysq_debug"), "{\"desc\":\"RegQueryValue failed\"}");
    // The failed read leaves the text of the first one in place.
    EXPECT_EQ(textOf(out), "C:\\x\xC3\xA9");
}

TEST_F(FolderValues, TrimDirectoryString) {
    // The second case passes a length of 6, four characters and two NULs, because a plain literal
    // would end at the first NUL. Text of backslashes alone trims to nothing, and a space inside
    // the path stays.
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {{"  C:\\a \\\\ ", "C:\\a"}, {std::string("C:\\b\0\0", 6), "C:\\b"}, {"\\\\", ""}, {"", ""},
                 {" \tC:\\c d", "C:\\c d"}};
    for (const auto& c : cases) {
        qoerr::Status status;
        qohtl::BasicString s;
        s.assign(c.text.data(), c.text.size(), status);
        qosysq::trimDirectoryString(s);
        EXPECT_EQ(textOf(s), c.expected);
    }
}

}  // namespace
