// Error-text files on fixture folders of the test's machine root.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qoxlator/error_texts.h"
#include "qoxlator/registry.h"
#include "xlator_fixtures.h"

namespace {

using xlatortest::entry;
using xlatortest::errorFile;
using xlatortest::member;
using xlatortest::writeFile;

struct Found {
    std::string text;
    std::int32_t code = 0;
    std::string json;
};

Found fromDir(const std::string& folder, std::int32_t code) {
    qoerr::Status status;
    qohtl::BasicString description;
    qoxlator::findErrorDescriptionFromDir(folder.c_str(), code, description, status);
    return {description.c_str(), status.code, status.text() == nullptr ? "" : status.text()};
}

Found fromErrorsDir(const std::string& folder, std::int32_t code, std::uint32_t language) {
    qoerr::Status status;
    qohtl::BasicString description;
    qoxlator::findErrorDescriptionFromErrorsDir(folder.c_str(), code, language, description, status);
    return {description.c_str(), status.code, status.text() == nullptr ? "" : status.text()};
}

TEST(ErrorTextFiles, ScannerCases) {
    struct Case {
        const char* what;
        std::string file;
        std::int32_t code;
        const char* expected;
    } cases[] = {
        {"first entry wins", errorFile(entry("5", "first") + entry("5", "second")), 5, "first"},
        {"CR LF lines keep one LF inside", errorFile(entry("6", "line 1\r\nline 2")), 6, "line 1\nline 2"},
        {"hex reduced to 32 bits", errorFile(entry("0xBFFA4001", "hex")), -1074118655, "hex"},
        {"negative decimal", errorFile(entry("-52006", "dec")), -52006, "dec"},
        {"octal after a leading 0", errorFile(entry("010", "eight")), 8, "eight"},
        {"markers ignore case", "<?XML VERSION=\"1.0\"?>\n<QODocument>\n<QOERROR CODE=\"3\">\nx\n</QOError>\n", 3, "x"},
        {"no closing document marker", "<?xml version=\"1.0\"\n<qodocument>\n<qoerror code=\"4\">\nfour\n</qoerror>\n", 4,
         "four"},
        {"other lines ignored", errorFile("junk\r\n<other>\r\n" + entry("9", "nine")), 9, "nine"},
        {"document end stops the scan", errorFile("") + entry("2", "after"), 2, ""},
        {"not an error-text file (line 1)", "<?xml version=\"1.1\"\n<qodocument>\n" + entry("1", "one"), 1, ""},
        {"not an error-text file (line 2)", "<?xml version=\"1.0\"\n<document>\n" + entry("1", "one"), 1, ""},
        {"no line 3", "<?xml version=\"1.0\"\n<qodocument>\n", 1, ""},
        {"markers inside an entry are text", errorFile(entry("11", "<qocomment>\r\n<qoerror code=\"12\">")), 11,
         "<qocomment>\n<qoerror code=\"12\">"},
        // A comment closed on its opening line swallows lines up to the next closing line.
        {"one-line comment", errorFile("<qocomment>c</qocomment>\r\n" + entry("13", "hidden") + "</qocomment>\r\n" +
                                       entry("13", "shown")),
         13, "shown"},
        {"trailing line ends removed", errorFile("<qoerror code=\"14\">\r\nt\r\n\r\n\r\n</qoerror>\r\n"), 14, "t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        xlatortest::removeTree("C:\\scan");
        writeFile("C:\\scan\\a.err", c.file);
        const Found found = fromDir("C:\\scan", c.code);
        EXPECT_EQ(found.code, 0) << found.json;
        EXPECT_EQ(found.text, c.expected);
    }
}

TEST(ErrorTextFiles, ExtensionsAndEmptyEntries) {
    const xlatortest::FixtureFolders folders{"C:\\ext", "C:\\empty"};
    writeFile("C:\\ext\\a.TXT", errorFile(entry("1", "upper")));
    writeFile("C:\\ext\\b.text", errorFile(entry("1", "other")));
    writeFile("C:\\ext\\c.err\\d.err", errorFile(entry("1", "in a folder")));
    EXPECT_EQ(fromDir("C:\\ext", 1).text, "");
    writeFile("C:\\ext\\e.txt", errorFile(entry("1", "lower txt")));
    EXPECT_EQ(fromDir("C:\\ext", 1).text, "lower txt");

    // An empty entry counts as not found: the next file is searched.
    writeFile("C:\\empty\\a.err", errorFile("<qoerror code=\"7\">\r\n</qoerror>\r\n"));
    writeFile("C:\\empty\\b.err", errorFile(entry("7", "seven")));
    EXPECT_EQ(fromDir("C:\\empty", 7).text, "seven");
}

TEST(ErrorTextFiles, LongLinesAreReadInPieces) {
    // Each piece of 1,023 bytes is examined as a line: here the second piece closes the comment.
    const std::string closesInPiece2 = std::string(1023, 'a') + "</qocomment>" + std::string(1500 - 1035, 'b');
    writeFile("C:\\long\\a.err", errorFile("<qocomment>\r\n" + closesInPiece2 + "\r\n" + entry("21", "after comment")));
    EXPECT_EQ(fromDir("C:\\long", 21).text, "after comment");

    // A 1,500-character line that begins with the closing marker ends the entry with its first
    // piece, and its second piece opens the next entry.
    const std::string closing = "</qoerror>" + std::string(1013, 'a') + "<qoerror code=\"23\">" +
                                std::string(1500 - 1023 - 19, 'c');
    writeFile("C:\\long2\\a.err", errorFile("<qoerror code=\"22\">\r\nfirst\r\n" + closing + "\r\ntwenty-three\r\n</qoerror>\r\n"));
    EXPECT_EQ(fromDir("C:\\long2", 22).text, "first");
    EXPECT_EQ(fromDir("C:\\long2", 23).text, "twenty-three");

    const std::string description(1500, 'x');  // a long description comes back whole
    writeFile("C:\\long3\\a.err", errorFile(entry("24", description)));
    EXPECT_EQ(fromDir("C:\\long3", 24).text, description);
}

TEST(ErrorTextFiles, BrokenFilesReportTheirError) {
    struct Case {
        const char* what;
        std::string file;
        std::int32_t line;
        const char* debug;
        const char* sscanf;
    } cases[] = {
        {"no closing line", std::string("<?xml version=\"1.0\"\n<qodocument>\n<qoerror code=\"1\">\nx\n"), 207,
         "Bad explanation file. Could not find the end of the status code definition !", "<absent>"},
        {"no number", errorFile(entry("x1", "t")), 175, "Could not successfully read the status data!", "0"},
        {"line ends after the marker", errorFile("<qoerror code=\"\r\n"), 175,
         "Could not successfully read the status data!", "-1"},
        {"NUL first", errorFile(std::string("\0abc\r\n", 6)), 228, "Bad explanation file. Unidentified section heading !",
         "<absent>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        xlatortest::removeTree("C:\\broken");
        writeFile("C:\\broken\\a.err", c.file);
        writeFile("C:\\broken\\b.err", errorFile(entry("1", "never reached")));
        const Found found = fromDir("C:\\broken", 1);
        EXPECT_EQ(found.code, -52006);
        EXPECT_EQ(found.text, "");
        EXPECT_EQ(member(found.json.c_str(), "file"), "qoxlator\\\\gwErrorsParser");
        EXPECT_EQ(member(found.json.c_str(), "line"), std::to_string(c.line));
        EXPECT_EQ(member(found.json.c_str(), "error_constant"), "qoapalerr_resourceNotFound");
        EXPECT_EQ(member(found.json.c_str(), "component"), ZR9_EXPECTED_COMPONENT);
        EXPECT_EQ(member(found.json.c_str(), "qoxlator_debug.debug"), c.debug);
        EXPECT_EQ(member(found.json.c_str(), "qoxlator_debug.sscanf"), c.sscanf);
    }
}

TEST(ErrorTextFiles, EntryCodesParseLikeScanfWithoutOverflow) {
    struct Case {
        const char* text;
        int result;
        std::int32_t code;
    } cases[] = {
        {"0xBFFA4001\">", 1, -1074118655}, {"-52006\">", 1, -52006}, {"  +17", 1, 17},
        {"0x", 1, 0},                        {"017", 1, 15},          {"09", 1, 0},
        {"4294967295", 1, -1},               {"99999999999999999999999", 1, -159383553},
        {"abc", 0, 0},                       {"-", 0, 0},             {"", -1, 0},
        {" \r\n", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t code = 0;
        EXPECT_EQ(qoxlator::parseEntryCode(c.text, code), c.result);
        if (c.result == 1) {
            EXPECT_EQ(code, c.code);
        }
    }
}

TEST(ErrorTextFiles, FolderAndLanguageErrors) {
    const Found missing = fromDir("C:\\nowhere", 1);
    EXPECT_EQ(missing.code, -52006);
    EXPECT_EQ(member(missing.json.c_str(), "line"), "63");
    EXPECT_EQ(member(missing.json.c_str(), "file"), "qoxlator/qoxlator_internal");
    EXPECT_EQ(member(missing.json.c_str(), "internal_error.api"), "errno");
    EXPECT_EQ(member(missing.json.c_str(), "internal_error.code"), "2");
    EXPECT_NE(member(missing.json.c_str(), "internal_error.string"), "<absent>");
    EXPECT_EQ(member(missing.json.c_str(), "qoxlator_debug.debug"), "open dir failed");
    EXPECT_EQ(member(missing.json.c_str(), "qoxlator_debug.path"), "C:\\\\nowhere");

    const char* names[] = {"English", "French", "German", "Japanese", "Korean", "ChineseS"};
    for (std::uint32_t i = 0; i < 6; ++i) {
        qoerr::Status status;
        EXPECT_STREQ(qoxlator::convertLangToDir(i, status), names[i]);
        EXPECT_EQ(status.code, 0);
    }
    qoerr::Status status;
    EXPECT_STREQ(qoxlator::convertLangToDir(6, status), "");
    EXPECT_EQ(status.code, -52005);
    EXPECT_EQ(member(status, "line"), "42");
    EXPECT_EQ(member(status, "qoxlator_debug.lang"), "6");
    EXPECT_EQ(fromErrorsDir("C:\\errs", 1, 7).code, -52005);
}

TEST(ErrorTextFiles, ErrorsFolderSearchOrder) {
    writeFile("C:\\errs\\French\\fr.err", errorFile(entry("1", "un")));
    writeFile("C:\\errs\\top.err", errorFile(entry("1", "top") + entry("2", "top two")));
    EXPECT_EQ(fromErrorsDir("C:\\errs", 1, 1).text, "un");
    EXPECT_EQ(fromErrorsDir("C:\\errs", 2, 1).text, "top two");  // then the errors folder itself
    // No Korean folder: the folder error, and the errors folder itself is not searched.
    const Found korean = fromErrorsDir("C:\\errs", 2, 4);
    EXPECT_EQ(korean.code, -52006);
    EXPECT_EQ(korean.text, "");
    EXPECT_EQ(member(korean.json.c_str(), "qoxlator_debug.path"), "C:\\\\errs\\\\Korean");
}

// The default translator over a shared folder named by QOSHAREDDIR.
class DefaultTranslator : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        xlatortest::installSharedErrors(entry("1", "one") + entry("2", "two"));
        writeFile("C:\\Shared\\Errors\\German\\zr9.err", errorFile(entry("1", "eins \xE4")));  // 1252
        writeFile("C:\\Shared\\Errors\\Japanese\\zr9.err", errorFile(entry("1", "\x82\xA0")));  // 932: あ
    }

    struct Result {
        std::string text;
        std::int32_t code;
        std::string json;
    };
    static Result describe(std::int32_t code, std::uint32_t language) {
        qoerr::Status status;
        qoxlator::Xlator* xlator = qoxlator::defaultXlator();
        char* text = xlator->getStaticDesc(xlator, code, language, &qoxlator::xlatorRealloc, nullptr, &status);
        Result result{text == nullptr ? "<null>" : text, status.code, status.text() == nullptr ? "" : status.text()};
        std::free(text);
        return result;
    }
};

TEST_F(DefaultTranslator, ConvertsFromTheCodePageOfTheLanguageThatFoundIt) {
    EXPECT_EQ(describe(1, 0).text, "one");
    EXPECT_EQ(describe(1, 2).text, "eins \xC3\xA4");
    EXPECT_EQ(describe(1, 3 | 0x500).text, "\xE3\x81\x82");
    EXPECT_EQ(describe(2, 2).text, "two");  // not in German: English
    EXPECT_EQ(describe(1, 4).text, "one");  // no Korean folder: its error is dropped, English
}

TEST_F(DefaultTranslator, UnknownCodeReportsTheLastLanguageTried) {
    const Result r = describe(99, 4 | 0x300);
    EXPECT_EQ(r.text, "<null>");
    EXPECT_EQ(r.code, -52006);
    EXPECT_EQ(member(r.json.c_str(), "line"), "95");
    EXPECT_EQ(member(r.json.c_str(), "file"), "qoxlator\\\\qoxlator");
    EXPECT_EQ(member(r.json.c_str(), "qoxlator_debug.qoxlator_defaultTranslator"), "couldn't find description for code");
    EXPECT_EQ(member(r.json.c_str(), "qoxlator_debug.code"), "99");
    EXPECT_EQ(member(r.json.c_str(), "qoxlator_debug.lang"), "0");
    EXPECT_EQ(member(r.json.c_str(), "qoxlator_debug.ade"), "3");
}

TEST_F(DefaultTranslator, BrokenEnglishFileIsReported) {
    writeFile("C:\\Shared\\Errors\\English\\zz.err", "<?xml version=\"1.0\"\n<qodocument>\n<qoerror code=\"abc\">\n");
    const Result r = describe(3, 0);
    xlatortest::removeTree("C:\\Shared\\Errors\\English\\zz.err");
    EXPECT_EQ(r.code, -52006);
    EXPECT_EQ(member(r.json.c_str(), "line"), "175");
}

TEST(XlatorRealloc, AllocatesFreesAndReports) {
    qoerr::Status status;
    void* block = qoxlator::xlatorRealloc(nullptr, 16, nullptr, &status);
    ASSERT_NE(block, nullptr);
    block = qoxlator::xlatorRealloc(block, 4096, nullptr, &status);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(qoxlator::xlatorRealloc(nullptr, ~std::uint64_t{0}, nullptr, &status), nullptr);
    EXPECT_EQ(status.code, -52000);
    EXPECT_EQ(member(status, "line"), "161");
    EXPECT_EQ(member(status, "qoxlator_debug.debug"), "realloc failed");
    EXPECT_EQ(qoxlator::xlatorRealloc(nullptr, 8, nullptr, &status), nullptr);  // nothing under an error
    EXPECT_EQ(qoxlator::xlatorRealloc(block, 0, nullptr, &status), nullptr);    // frees even so
    EXPECT_EQ(qoxlator::xlatorRealloc(nullptr, ~std::uint64_t{0}, nullptr, nullptr), nullptr);
}

}  // namespace
