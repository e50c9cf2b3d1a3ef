// Loading and resolving with the located -52005 reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qodynlib/dynload.h"
#include "qoerr/json_details.h"

namespace {

// Returns the member's raw JSON text, so strings keep their quotes and escapes and the expected
// values must include them. No text, a missing key and an unparsable value all give "<absent>".
std::string member(const qoerr::Status& status, const char* key) {
    const char* value = status.text() == nullptr ? nullptr : qoerr::jsonFindKey(status.text(), key);
    qoerr::JsonValue parsed;
    if (value == nullptr || qoerr::jsonParseValue(value, &parsed) == nullptr) return "<absent>";
    return std::string(parsed.begin, parsed.end);
}

class DynLoad : public ::testing::Test {
protected:
    // Runs before each test; the final 1 replaces a value the environment already holds.
    void SetUp() override { ::setenv("STANDIN_LIBRARY_PATH", TEST_MODULE_DIR, 1); }
};

TEST_F(DynLoad, LoadsAndResolves) {
    qoerr::Status status;
    HMODULE library = qodynlib_load("standintestmodule.dll", 0, status);
    ASSERT_NE(library, nullptr);
    // The function pointer is valid only while the library stays loaded, so it is called before
    // FreeLibrary.
    auto answer = reinterpret_cast<int (*)()>(qodynlib_symbol(library, "standinTestAnswer", status));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(status.code, 0);
    FreeLibrary(library);
}

TEST_F(DynLoad, FailuresReportWhereAndWhy) {
    qoerr::Status loadStatus;
    // The path holds a two-byte UTF-8 letter, which must come back unchanged in the "path" member
    // although loading used a UTF-16 copy.
    const char* missing = "C:\\Windows\\System32\\no_such_library_\xC3\xA9.dll";
    EXPECT_EQ(qodynlib_load(missing, 0, loadStatus), nullptr);
    EXPECT_EQ(loadStatus.code, -52005);
    EXPECT_EQ(member(loadStatus, "error_constant"), "\"qoapalerr_invalidParameter\"");
    // JSON doubles the single backslash of the source name, and the C++ literal doubles each
    // again.
    EXPECT_EQ(member(loadStatus, "file"), "\"qodynlib\\\\dynload\"");
    EXPECT_EQ(member(loadStatus, "line"), "94");
    EXPECT_EQ(member(loadStatus, "component"), "\"" ZR9_EXPECTED_COMPONENT "\"");
    EXPECT_EQ(member(loadStatus, "qodynlib_debug"),
              "{\"debug\":\"failed to qodynlib_load library\",\"path\":\"C:\\\\Windows\\\\System32\\\\no_such_library_"
              "\xC3\xA9.dll\"}");
    const std::string loadError = member(loadStatus, "internal_error");
    // rfind with position 0 is a prefix test. The message after it depends on the system, so only
    // its presence is checked, by comparing sizes with an empty "string". 126 is
    // ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(loadError.rfind("{\"api\":\"win32\",\"code\":126,\"string\":\"", 0), 0u) << loadError;
    EXPECT_GT(loadError.size(), std::string("{\"api\":\"win32\",\"code\":126,\"string\":\"\"}").size());

    qoerr::Status symbolStatus;
    HMODULE library = qodynlib_load("standintestmodule.dll", 0, symbolStatus);
    ASSERT_NE(library, nullptr);
    // The same status can be used again because the successful load left no error in it.
    EXPECT_EQ(qodynlib_symbol(library, "noSuchSymbol", symbolStatus), nullptr);
    FreeLibrary(library);
    EXPECT_EQ(symbolStatus.code, -52005);
    EXPECT_EQ(member(symbolStatus, "line"), "177");
    // The "debug" text is the same for both failures; the second member's key tells a failed
    // symbol from a failed load.
    EXPECT_EQ(member(symbolStatus, "qodynlib_debug"),
              "{\"debug\":\"failed to qodynlib_load library\",\"qodynlib_symbol\":\"noSuchSymbol\"}");
    // 127 is ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(member(symbolStatus, "internal_error").rfind("{\"api\":\"win32\",\"code\":127", 0), 0u);
}

TEST_F(DynLoad, WarningReplacedErrorKept) {
    qoerr::Status warning;
    warning.setCodeIfMoreSevere(7);
    EXPECT_EQ(qodynlib_load("no_such_library.dll", 0, warning), nullptr);
    EXPECT_EQ(warning.code, -52005);

    qoerr::Status error;
    error.setCodeIfMoreSevere(-3);
    ASSERT_TRUE(error.setJson("{\"first\":1}"));
    // The module could be loaded here, so the null result proves the early return, and there is no
    // handle to free.
    EXPECT_EQ(qodynlib_load("standintestmodule.dll", 0, error), nullptr);  // nothing loaded
    EXPECT_EQ(qodynlib_symbol(nullptr, "x", error), nullptr);
    EXPECT_EQ(error.code, -3);
    EXPECT_STREQ(error.json, "{\"first\":1}");
}

}  // namespace
