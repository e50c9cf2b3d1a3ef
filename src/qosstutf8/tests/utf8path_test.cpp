// UTF-8 file names on the system's wide file calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qosstutf8/utf8path.h"
#include "standin/machine_root.h"

namespace {

// Gives the host's path for a Windows path, so that a test can create a file directly and then
// reach it through the functions under test.
std::filesystem::path host(const char16_t* windowsPath) {
    std::filesystem::path result;
    DWORD error = 0;
    EXPECT_TRUE(standin::hostPathOf(windowsPath, result, error));
    return result;
}

// The name holds two-, three- and four-byte sequences, the last becoming a surrogate pair. Each
// direction returns its own malloc'd buffer, so both are freed.
TEST(Utf8Path, ConversionsRoundTrip) {
    const char* name = "C:\\Donn\xC3\xA9" "es\\\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80.txt";
    char16_t* wide = utf8path_toWide(name);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"C:\\Donn\u00E9es\\\u65E5\u672C\U0001F600.txt");
    char* back = utf8path_fromWide(wide);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, name);
    std::free(wide);
    std::free(back);
    EXPECT_EQ(utf8path_toWide(nullptr), nullptr);
    EXPECT_EQ(utf8path_fromWide(nullptr), nullptr);
}

TEST(Utf8Path, OpenAndStat) {
    const auto file = host(u"C:\\Donn\u00E9es\\crlf.txt");
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps the line ends as written: two lines of five bytes, 10 in all.
    std::ofstream(file, std::ios::binary) << "one\r\ntwo\r\n";

    // Spelled in capitals although the file was created in lower case, so the open must ignore
    // case.
    std::FILE* text = utf8path_fopen("C:\\Donn\xC3\xA9" "es\\CRLF.txt", "r");
    ASSERT_NE(text, nullptr);
    char buffer[32] = {};
    // Text mode turns each CR LF into one LF, so 8 of the 10 bytes remain; the zeroed buffer
    // supplies the terminator for the comparison below.
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, text), 8u);
    EXPECT_STREQ(buffer, "one\ntwo\n");
    std::fclose(text);

    std::FILE* binary = utf8path_fopen("C:\\Donn\xC3\xA9" "es\\crlf.txt", "rb");
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, binary), 10u);
    std::fclose(binary);
    EXPECT_EQ(utf8path_fopen("C:\\Donn\xC3\xA9" "es\\none.txt", "r"), nullptr);
    EXPECT_EQ(utf8path_fopen(nullptr, "r"), nullptr);

    struct _stat64 info {};
    ASSERT_EQ(utf8path_stat("C:\\Donn\xC3\xA9" "es\\crlf.txt", &info), 0);
    EXPECT_EQ(info.st_size, 10);
    EXPECT_EQ(utf8path_stat("C:\\Donn\xC3\xA9" "es\\none.txt", &info), -1);
    EXPECT_EQ(utf8path_stat(nullptr, &info), -1);  // no UTF-16 form
}

}  // namespace
