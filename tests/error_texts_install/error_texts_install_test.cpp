// The installed error texts: the tree under the shared folder, the registry value that names it, and
// the layout of every file as the error-text scanner reads it (two header lines, one entry per code
// in ascending unsigned order, the closing line, CR LF), read here independently of the generator.
#include <gtest/gtest.h>
#include <qoerr/status.h>
#include <qosysq/qosysq.h>
#include <standin/machine_root.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "zr9test/error_texts_install.h"
#include "zr9test/machine_root.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF as it is in the file. A file that cannot be opened reads as an empty
// string, so callers have to rule out empty content themselves.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path hostPath(const std::u16string& windowsPath) {
    fs::path host;
    DWORD error = 0;
    EXPECT_TRUE(standin::hostPathOf(windowsPath, host, error)) << error;
    return host;
}

// The paths are relative and use forward slashes, the form errorTextFiles returns, so the two can
// be compared as sets. Directories are left out, so an empty one goes unnoticed.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).generic_string());
    }
    return files;
}

struct Entry {
    std::uint32_t code;
    std::string text;
};

// Splits at CR LF; a bare CR or LF is a fault the caller sees as a line that keeps it.
std::vector<std::string> crlfLines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        if (end == std::string::npos) {
            // The marker keeps an unterminated last line from equalling "</qodocument>", so the
            // parser's check on the closing line fails.
            lines.push_back(content.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Each entry takes three lines: the opening tag with the code, the text and the closing tag.
// Format faults are recorded as test failures and the entries read so far are still returned, so
// callers must not take a returned list as proof of a good file.
std::vector<Entry> parseErrorFile(const std::string& content) {
    std::vector<Entry> entries;
    const std::vector<std::string> lines = crlfLines(content);
    EXPECT_GE(lines.size(), 3u);
    if (lines.size() < 3) return entries;
    EXPECT_EQ(lines.front().rfind("<?xml version=\"1.0\"", 0), 0u) << lines.front();
    EXPECT_EQ(lines[1], "<qodocument>");
    EXPECT_EQ(lines.back(), "</qodocument>");
    // Starts after the two header lines and stops before the closing one. A file with one entry
    // has 6 lines: i = 2 is read, and i = 5 ends the loop.
    for (std::size_t i = 2; i + 1 < lines.size(); i += 3) {
        const std::string& open = lines[i];
        EXPECT_EQ(open.rfind("<qoerror code=\"", 0), 0u) << open;
        EXPECT_EQ(open.substr(open.size() - 2), "\">") << open;
        // The opening text before the number is 15 characters long and the closing "> is 2, hence
        // 17. For <qoerror code="3023"> with its 21 characters, this takes 4 from position 15,
        // which is 3023.
        const std::string number = open.substr(15, open.size() - 17);
        // The scanner reads the number with %i: hexadecimal after 0x, else decimal with its sign.
        const long long value = std::stoll(number, nullptr, number.rfind("0x", 0) == 0 ? 16 : 10);
        const bool hexFamily = number.rfind("0x", 0) == 0;
        // Negative codes wrap to their unsigned form: -52000 becomes 0xFFFF34E0. The ascending
        // order of the file is defined on these values.
        const std::uint32_t code = static_cast<std::uint32_t>(value);
        const std::uint32_t family = code >> 16;
        // Checked both ways: codes of these three families must be written in hexadecimal, and all
        // others in decimal.
        EXPECT_EQ(hexFamily, family == 0xBFFA || family == 0xBFFB || family == 0x3FFC) << number;
        EXPECT_LT(i + 2, lines.size());
        // Stops at a cut-off entry, since the lines read below would lie past the end.
        if (i + 2 >= lines.size()) break;
        entries.push_back({code, lines[i + 1]});
        EXPECT_EQ(lines[i + 2], "</qoerror>") << number;
    }
    return entries;
}

// Decides which codes of Errors belong in the switch tree as well: 0xBFFA2016 does, 0xBFFA1190
// lies below the range and does not.
bool inSwitchTree(std::uint32_t code) {
    return (code >= 0xBFFA2000u && code <= 0xBFFAFFFFu) || code == 3023 || code == 3024 || code == 3025 ||
           code == 3040;
}

class ErrorTextsInstall : public ::testing::Test {
protected:
    // Installs again before each test, over what the test before left. It uses the default folder,
    // which shared() has to name as well.
    void SetUp() override { zr9test::installErrorTexts(); }
    fs::path shared() { return hostPath(u"C:\\Program Files (x86)\\Tarvek\\Shared"); }
};

TEST_F(ErrorTextsInstall, PutsTheTwelveFilesAndNothingElseUnderTheSharedFolder) {
    const std::vector<std::string> expected = zr9test::errorTextFiles();
    // Comparing whole sets catches a stray file as well as a missing one.
    EXPECT_EQ(filesUnder(shared()), std::set<std::string>(expected.begin(), expected.end()));
    for (const std::string& file : expected) {
        EXPECT_EQ(readFile(shared() / file), readFile(fs::path(zr9test::generatedTranslatorDataDir()) / file)) << file;
    }
}

TEST_F(ErrorTextsInstall, NamesTheSharedFolderInThe32BitViewOnly) {
    qoerr::Status status;
    EXPECT_EQ(qosysq::getSharedDirectory(status), "C:\\Program Files (x86)\\Tarvek\\Shared");
    EXPECT_EQ(status.code, 0);

    // The native (64-bit) view does not have it: QOSHAREDDIR64 is another value of another installer.
    HKEY key = nullptr;
    LSTATUS error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek\\Common\\Installer", 0,
                                  KEY_READ | KEY_WOW64_64KEY, &key);
    // Two outcomes are accepted: the key is absent from this view, or it exists without the value.
    // Either way error ends as ERROR_FILE_NOT_FOUND, and no data is needed, only the size query's
    // result.
    if (error == ERROR_SUCCESS) {
        DWORD size = 0;
        error = RegQueryValueExW(key, u"QOSHAREDDIR", nullptr, nullptr, nullptr, &size);
        RegCloseKey(key);
    }
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST_F(ErrorTextsInstall, FolderNamesAreFoundWithoutRegardToLetterCase) {
    // The default translator asks for "errors" under the shared folder; the installer wrote "Errors".
    HANDLE file = CreateFileW(u"C:\\program files (x86)\\tarvek\\shared\\errors\\english\\ZR9.ERR", GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    char head[20] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, head, 19, &read, nullptr));
    // The expected text is exactly the 19 bytes asked for. Building the string from read makes a
    // short read fail the comparison.
    EXPECT_EQ(std::string(head, read), "<?xml version=\"1.0\"");
    CloseHandle(file);
}

TEST_F(ErrorTextsInstall, EveryFileHoldsItsCodesOnceInAscendingOrderWithTextsOfAtMost255Bytes) {
    std::set<std::uint32_t> everyCode;
    for (const char* language : {"English", "French", "German", "Japanese", "Korean", "ChineseS"}) {
        std::set<std::uint32_t> errorsCodes;
        // Errors has to come first: it fills errorsCodes, from which the expected content of the
        // switch tree is worked out in the second pass.
        for (const std::string tree : {"Errors", "HXerrors/qoSwitch"}) {
            SCOPED_TRACE(tree + "/" + language);
            const std::vector<Entry> entries = parseErrorFile(readFile(shared() / tree / language / "zr9.err"));
            ASSERT_FALSE(entries.empty());
            std::vector<std::uint32_t> codes;
            for (const Entry& entry : entries) {
                codes.push_back(entry.code);
                EXPECT_FALSE(entry.text.empty()) << entry.code;
                EXPECT_LE(entry.text.size(), 255u) << entry.code;
                EXPECT_EQ(entry.text.find('\0'), std::string::npos) << entry.code;
                // A text that begins with '<' would mean the three-line step has slipped and taken
                // a tag for a text.
                EXPECT_NE(entry.text.front(), '<') << entry.code;
                if (tree != "Errors") {
                    EXPECT_TRUE(inSwitchTree(entry.code)) << std::hex << entry.code;
                }
            }
            EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
            // Sorted and without equal neighbours means strictly ascending, so each code occurs
            // once. The order is unsigned, so 3023 comes before 0xBFFA2016 and the negative codes
            // come last.
            EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
            if (tree == "Errors") {
                errorsCodes.insert(codes.begin(), codes.end());
            } else {
                // The switch tree holds exactly the switch family and the message codes of Errors.
                std::set<std::uint32_t> expected;
                std::copy_if(errorsCodes.begin(), errorsCodes.end(), std::inserter(expected, expected.end()),
                             inSwitchTree);
                EXPECT_EQ(std::set<std::uint32_t>(codes.begin(), codes.end()), expected);
            }
        }
        // English is the first language, so its codes become the measure for the other five.
        if (everyCode.empty()) everyCode = errorsCodes;
        EXPECT_EQ(errorsCodes, everyCode) << language << " holds other codes than English";
    }
    // Codes the system raises outside its failure tables, and the message codes, are among them.
    for (std::uint32_t code : {0xBFFA2016u, 0xBFFA1190u, 0xBFFA9179u, 0xBFFA001Du, 0xBFFA000Eu, 0xBFFB0012u,
                               0x3FFC0104u, static_cast<std::uint32_t>(-52000), 52011u, 240000u,
                               static_cast<std::uint32_t>(-50175), 3023u, 3024u, 3025u, 3040u}) {
        EXPECT_EQ(everyCode.count(code), 1u) << std::hex << code;
    }
}

TEST_F(ErrorTextsInstall, EnglishTextsAreThoseOfTheSourceTable) {
    const std::vector<Entry> entries = parseErrorFile(readFile(shared() / "Errors" / "English" / "zr9.err"));
    std::ifstream source(zr9test::sourcePath("data/errors/english.tsv"));
    std::size_t compared = 0;
    for (std::string line; std::getline(source, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::string code = line.substr(0, line.find('\t'));
        // The code is the first column and the text the last one; whatever stands between them is
        // skipped.
        const std::string text = line.substr(line.rfind('\t') + 1);
        // The number is read by the same rule as in parseErrorFile, so negative codes wrap alike
        // and can be matched.
        const std::uint32_t value = static_cast<std::uint32_t>(
            std::stoll(code, nullptr, code.rfind("0x", 0) == 0 ? 16 : 10));
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.code == value; });
        ASSERT_NE(found, entries.end()) << code;
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            EXPECT_EQ(found->text, text) << code;  // ASCII reads the same in code page 1252
            ++compared;
        }
    }
    // Ties the table and the file together in number: an entry without a row in the table leaves
    // the count short, and so does a text that is not pure ASCII, because it is not compared.
    EXPECT_EQ(compared, entries.size());
}

// Stands outside the fixture, so the default install does not run first. The second install meets
// the files of the first and has to replace them without failing or adding any.
TEST(ErrorTextsInstallFolders, AnotherSharedFolderIsNamedInTheRegistryAndReinstallingKeepsOneTree) {
    zr9test::installErrorTexts("D:\\Shared");
    zr9test::installErrorTexts("D:\\Shared");
    qoerr::Status status;
    EXPECT_EQ(qosysq::getSharedDirectory(status), "D:\\Shared");
    const std::vector<std::string> expected = zr9test::errorTextFiles();
    EXPECT_EQ(filesUnder(hostPath(u"D:\\Shared")), std::set<std::string>(expected.begin(), expected.end()));
}

}  // namespace
