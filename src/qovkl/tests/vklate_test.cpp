// The retry ladder with a fake formatter, and the entry point end to end over the default
// translator on a fixture tree of the machine root's shared folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qoerr/exception.h"
#include "qoerr/json_details.h"
#include "qovkl/vklate.h"
#include "standin/machine_root.h"

namespace {

// One recorded formatter call. The JSON text is copied because the ladder's fallback status is
// gone once its attempt is over.
struct Call {
    std::uint32_t flags;
    std::int32_t code;
    std::string json;
};
// Global because Formatter is a plain function pointer and carries no state of its own; run resets
// this list and the next.
std::vector<Call> gCalls;
std::vector<std::uint32_t> gSucceedOn;  // flags of the attempts that succeed (first match only)

// Writes its text before it decides on the outcome, so a failed attempt leaves text behind that
// the ladder has to clear. The code of a failure names its flags: 11 gives -111, 3 gives -103 and
// 1 gives -101.
void fakeFormatter(qoxlator::Session*, const qoerr::Status& status, std::uint32_t, std::uint32_t flags,
                   qohtl::BasicString* text, qoerr::Status& error) {
    gCalls.push_back({flags, status.code, status.text() == nullptr ? "" : status.text()});
    text->append(("attempt " + std::to_string(flags)).c_str(), error);
    for (std::uint32_t ok : gSucceedOn) {
        if (ok == flags) return;
    }
    error.setCodeIfMoreSevere(-100 - static_cast<std::int32_t>(flags));
}

// Sends a status with the given code through vklate with flags 11 and returns the text, which
// starts out as before. The caller's error must not hold an error yet, or vklate returns at once.
// A null session will do, as the fake ignores it.
std::string run(std::int32_t code, const std::vector<std::uint32_t>& succeedOn, qoerr::Status& error,
                const char* before = "") {
    gCalls.clear();
    gSucceedOn = succeedOn;
    qoerr::Status status;
    status.setCodeIfMoreSevere(code);
    status.setJson("{\"translator\":\"x\"}");
    qohtl::BasicString text;
    text.append(before, error);
    qovkl::vklate(nullptr, status, 0, 11, &fakeFormatter, &text, error);
    return text.c_str();
}

std::vector<std::uint32_t> flagsCalled() {
    std::vector<std::uint32_t> flags;
    for (const auto& call : gCalls) flags.push_back(call.flags);
    return flags;
}

// Flags 11 lose the nested bit and become 3, then only the static bit is left, 1. The ladder stops
// at the first success, so called ends with the flags that succeeded.
TEST(Vklate, LadderOfAttempts) {
    struct Case {
        std::vector<std::uint32_t> succeedOn;
        std::vector<std::uint32_t> called;
        const char* text;
    } cases[] = {
        {{11}, {11}, "attempt 11"},
        {{3}, {11, 3}, "attempt 3"},
        {{1}, {11, 3, 1}, "attempt 1"},  // nothing of the earlier attempts remains
    };
    for (const auto& c : cases) {
        qoerr::Status error;
        EXPECT_EQ(run(-5, c.succeedOn, error, "old"), c.text);
        EXPECT_EQ(flagsCalled(), c.called);
        EXPECT_EQ(error.code, 0);
    }
}

TEST(Vklate, LastAttemptOnTheBareCodeThenTheErrorText) {
    const std::vector<std::uint32_t> never;
    qoerr::Status error;
    // The fake sets a code but no JSON text, so the appended error shows as {}.
    EXPECT_EQ(run(3, never, error, "kept"), "kept\n\n{}");  // a warning is translated like an error
    EXPECT_EQ(flagsCalled(), (std::vector<std::uint32_t>{11, 3, 1, 1}));
    EXPECT_EQ(error.code, -101);
    ASSERT_EQ(gCalls.size(), 4u);
    // The last two calls both have flags 1; their JSON tells them apart, with the status's own
    // text in the third and the bare-code report in the fourth.
    EXPECT_EQ(gCalls[2].json, "{\"translator\":\"x\"}");
    const Call& last = gCalls[3];
    EXPECT_EQ(last.code, 3);
    EXPECT_EQ(last.json, "{\"error_constant\":\"statusin.code\",\"file\":\"qovkl\\\\vklate\",\"line\":214,"
                         "\"component\":\"" ZR9_EXPECTED_COMPONENT "\"}");

    qoerr::Status fresh;
    EXPECT_EQ(run(-5, never, fresh), "{}");  // no "\n\n" before the error's text when empty

    qoerr::Status none;
    // Attempt 11 would succeed here, so the unchanged text proves that the formatter was not
    // asked.
    EXPECT_EQ(run(0, {11}, none, "same"), "same");  // code 0: no call
    EXPECT_TRUE(gCalls.empty());
}

// The shared folder with the fixture texts of each language, in its code page.
class EntryPoint : public ::testing::Test {
protected:
    // Maps a Windows path to its place on the host, so that the fixture can be built with
    // std::filesystem.
    static std::filesystem::path host(const std::u16string& path) {
        std::filesystem::path result;
        DWORD error = 0;
        EXPECT_TRUE(standin::hostPathOf(path, result, error));
        return result;
    }
    static void write(const std::u16string& path, const std::string& body) {
        const auto file = host(path);
        std::filesystem::create_directories(file.parent_path());
        // Binary mode keeps the line ends and the code-page bytes exactly as written.
        std::ofstream(file, std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"x\"?>\r\n<qodocument>\r\n" + body + "</qodocument>\r\n";
    }
    static std::string entry(const char* code, const std::string& text) {
        return std::string("<qoerror code=\"") + code + "\">\r\n" + text + "\r\n</qoerror>\r\n";
    }
    void SetUp() override {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek\\Common\\Installer", 0, nullptr, 0,
                                  KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string value = u"C:\\Fixture Shared\\";
        // The size is in bytes and includes the terminator: 18 characters give (18 + 1) * 2 = 38.
        ASSERT_EQ(RegSetValueExW(key, u"QOSHAREDDIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        // Some tests delete or overwrite these files, so each one starts from a fresh tree.
        std::filesystem::remove_all(host(u"C:\\Fixture Shared"));
        // Only the English file has a text for -52000, which the fallback test relies on.
        write(u"C:\\Fixture Shared\\Errors\\English\\a.err", entry("0xBFFA4001", "Relay fault.") + entry("-52000", "Out of memory."));
        // The escape is octal because a hex one would also take in the f and a that follow.
        write(u"C:\\Fixture Shared\\Errors\\French\\a.err", entry("0xBFFA4001", "D\351faut du relais."));
        write(u"C:\\Fixture Shared\\Errors\\German\\a.err", entry("0xBFFA4001", "Relaisst\xF6rung."));
        write(u"C:\\Fixture Shared\\Errors\\Japanese\\a.err", entry("0xBFFA4001", "\x83\x8A\x83\x8C\x81\x5B"));
        write(u"C:\\Fixture Shared\\Errors\\Korean\\a.err", entry("0xBFFA4001", "\xB8\xB1\xB7\xB9\xC0\xCC"));
        write(u"C:\\Fixture Shared\\Errors\\ChineseS\\a.err", entry("0xBFFA4001", "\xBC\xCC\xB5\xE7\xC6\xF7"));
    }

    // The 0 passed as flags has no effect, since vklateToString works with 11 regardless.
    // "unchanged" shows whether text was assigned.
    static std::string translate(std::int32_t code, std::uint32_t language, const char* json = "{}") {
        qoerr::Status status;
        status.setCodeIfMoreSevere(code);
        status.setJson(json);
        std::string text = "unchanged";
        qovkl::vklateToString(status, language, 0, text);
        return text;
    }
};

TEST_F(EntryPoint, EachLanguageFromItsCodePage) {
    const char* expected[] = {"Relay fault.", "D\303\251faut du relais.", "Relaisst\xC3\xB6rung.",
                              "\xE3\x83\xAA\xE3\x83\xAC\xE3\x83\xBC", "\xEB\xA6\xB4\xEB\xA0\x88\xEC\x9D\xB4",
                              "\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8"};
    for (std::uint32_t language = 0; language < 6; ++language) {
        EXPECT_EQ(translate(static_cast<std::int32_t>(0xBFFA4001u), language), expected[language]) << language;
    }
    // vklate returns at once for code 0, and the still empty buffer replaces "unchanged".
    EXPECT_EQ(translate(0, 2), "");  // nothing to translate
}

TEST_F(EntryPoint, EnglishWhenTheLanguageCannotAnswer) {
    std::filesystem::remove_all(host(u"C:\\Fixture Shared\\Errors\\German"));
    EXPECT_EQ(translate(static_cast<std::int32_t>(0xBFFA4001u), 2), "Relay fault.");
    EXPECT_EQ(translate(-52000, 1), "Out of memory.");  // no French text for it
    // An entry without its closing line: the end-of-entry error, then the English text.
    write(u"C:\\Fixture Shared\\Errors\\French\\a.err", "<qoerror code=\"1\">\r\nno end\r\n");
    EXPECT_EQ(translate(static_cast<std::int32_t>(0xBFFA4001u), 1), "Relay fault.");
}

TEST_F(EntryPoint, UnknownCodeThrows) {
    try {
        // The nested -52000 has an English text, yet the call fails because -77 itself has none.
        // The lang 0 in the report shows that English was tried after Japanese.
        translate(-77, 3, "{\"nested_error\":{\"code\":-52000}}");
        FAIL() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52006);
        const std::string json = e.what();
        EXPECT_NE(json.find("\"line\":95"), std::string::npos) << json;
        EXPECT_NE(json.find("\"code\":-77,\"lang\":0"), std::string::npos) << json;
    }
}

}  // namespace
