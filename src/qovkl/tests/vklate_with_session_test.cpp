// The plug-in's translation call with the flags of its error road (0x4000000A: dynamic text with
// nested errors, then dynamic text alone, delivered in the language's code page) over the installed
// translator data.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>

#include "qovkl/vklate_with_session.h"
#include "zr9test/error_texts_install.h"

namespace {

constexpr std::uint32_t kErrorRoadFlags = 0x4000000A;

// UTF-8 text in a code page through glibc, independent of the system's own conversions.
std::string inCodePage(const std::string& utf8, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    std::string out(utf8.size() * 2 + 1, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1)) << errno;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

std::string translate(const qoerr::Status& status, std::uint32_t language, std::uint32_t flags,
                      qoerr::Status& error) {
    qohtl::BasicString text;
    qovkl::vklateWithSession(status, language, flags, &text, error);
    return text.c_str();
}

class PluginTranslation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zr9test::installErrorTexts(); }
};

TEST_F(PluginTranslation, ErrorRoadFlagsDeliverJapaneseDynamicTextInCodePage932) {
    // A core error that names a channel: its dynamic text carries the Japanese term.
    qoerr::Status status;
    status.setCodeIfMoreSevere(static_cast<std::int32_t>(0xBFFA4024u));
    status.setJson(
        "{\"error_constant\":\"x\",\"translator\":\"vklator_qoSwitch\",\"translator_info\":{\"is_debug\":\"0\","
        "\"version\":1,\"ordered_data\":[{\"type\":\"usage\",\"usage\":\"kUsageTypeChannelName\",\"value\":\"c0\","
        "\"value_type\":\"string\"}]}}");

    qoerr::Status utf8Error;
    const std::string utf8 = translate(status, 3, kErrorRoadFlags & ~qovkl::kDeliverInCodePage, utf8Error);
    ASSERT_EQ(utf8Error.code, 0) << (utf8Error.text() != nullptr ? utf8Error.text() : "");
    EXPECT_NE(utf8.find("\xE3\x83\x81\xE3\x83\xA3\xE3\x83\xB3\xE3\x83\x8D\xE3\x83\xAB\xE5\x90\x8D"), std::string::npos)
        << utf8;  // "チャンネル名"

    qoerr::Status error;
    const std::string delivered = translate(status, 3, kErrorRoadFlags, error);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(delivered, inCodePage(utf8, "CP932"));
    EXPECT_NE(delivered, utf8);
    EXPECT_NE(delivered.find("\x83\x60\x83\x83\x83\x93\x83\x6C\x83\x8B\x96\xBC"), std::string::npos);
}

}  // namespace
