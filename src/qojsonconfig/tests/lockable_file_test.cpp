// Opening the configuration file: existing, created, and refused with the report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qoerr/exception.h"
#include "qojsonconfig/lockable_file.h"
#include "standin/machine_root.h"

namespace {

// Translates a Windows path to the place on the host, so the tests can prepare and inspect files
// without going through the code they test.
std::filesystem::path host(const char16_t* windowsPath) {
    std::filesystem::path result;
    DWORD error = 0;
    EXPECT_TRUE(standin::hostPathOf(windowsPath, result, error));
    return result;
}

TEST(LockableFileOpen, OpensForUpdateAndCreatesAMissingFile) {
    const auto folder = host(u"C:\\ProgramData\\Tarvek\\RU-VEZAVA");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "qoswitch.config", std::ios::binary) << "{\r\n}";
    std::FILE* existing = qojsonconfig::LockableFile::openFile("C:\\ProgramData\\Tarvek\\RU-VEZAVA\\qoswitch.config", false);
    ASSERT_NE(existing, nullptr);
    char text[8] = {};
    // Eight bytes are requested and four arrive: brace, carriage return, line feed, brace.
    // Translated line ends would give three. The zeroed buffer keeps the text terminated for the
    // next check.
    EXPECT_EQ(std::fread(text, 1, sizeof text, existing), 4u);
    EXPECT_STREQ(text, "{\r\n}");  // binary: bytes as stored
    // C requires a repositioning call between reading and writing on an update stream; this one
    // also puts the write at the start.
    std::rewind(existing);
    EXPECT_GE(std::fputs("[]", existing), 0);  // open for update
    std::fclose(existing);
    std::ifstream in(folder / "qoswitch.config", std::ios::binary);
    // The two written bytes replace the brace and the carriage return; the line feed and closing
    // brace remain, because opening for update doesn't truncate.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[]\n}");

    std::FILE* created = qojsonconfig::LockableFile::openFile("C:\\ProgramData\\Tarvek\\RU-VEZAVA\\new.config", true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(std::fgetc(created), EOF);  // new and empty
    std::fclose(created);
    EXPECT_TRUE(std::filesystem::exists(folder / "new.config"));
}

TEST(LockableFileOpen, MissingFolderFailsWithTheReport) {
    try {
        qojsonconfig::LockableFile::openFile("C:\\ProgramData\\NoSuchFolder\\qoswitch.config", false);
        FAIL() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52006);
        const std::string text = e.what();
        // The parts are searched one by one, so members between them may vary. Win32 code 3 means
        // path not found, which fits a missing folder rather than a missing file.
        for (const char* part : {"\"error_constant\":\"nQOAPALS100::tStatus::kResourceNotFound\"",
                                 "\"file\":\"LockableFile\"", "\"component\":\"qoswitch_sae\"",
                                 "\"internal_error\":{\"api\":\"win32\",\"code\":3,",
                                 "\"ordered_data\":[{\"type\":\"comment\",\"comment\":\"Failed to open file\"},"
                                 "{\"type\":\"usage\",\"usage\":\"kUsageTypeFilePath\",\"value\":"
                                 "\"C:\\\\ProgramData\\\\NoSuchFolder\\\\qoswitch.config\",\"value_type\":\"string\"}]"}) {
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        }
    }
    // A failed open must not leave the folder behind.
    EXPECT_FALSE(std::filesystem::exists(host(u"C:\\ProgramData\\NoSuchFolder")));
}

}  // namespace
