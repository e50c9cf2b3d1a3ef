#include <gtest/gtest.h>

#include <string>

#include "qosysq/utf.h"

namespace {

TEST(Utf, RoundTripsEveryEncodingLength) {
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x8C";  // 1, 2, 3 and 4 bytes
    const std::u16string wide = qosysq::utf8ToUtf16(text);
    EXPECT_EQ(wide, (std::u16string{u'A', u'\u00e9', u'\u20ac', 0xD83D, 0xDD0C}));
    EXPECT_EQ(qosysq::utf16ToUtf8(wide), text);
    EXPECT_TRUE(qosysq::utf8ToUtf16("").empty());
}

TEST(Utf, SequencesCutOffByTheEndAreNotOverread) {
    // Heap copies without spare bytes so that a read past the end is caught by the sanitizer.
    const std::string truncated8("ab\xF0\x9F\x94", 5);
    EXPECT_EQ(qosysq::utf8ToUtf16(truncated8), (std::u16string{u'a', u'b', 0x7D4}));  // the bytes present
    const std::u16string truncated16{u'a', 0xD83D};
    EXPECT_EQ(qosysq::utf16ToUtf8(truncated16), "a\xED\xA0\xBD");  // a last high surrogate on its own
    const std::u16string twoLeads{0xD83D, 0xD83D};  // a high surrogate pairs only with a low one
    EXPECT_EQ(qosysq::utf16ToUtf8(twoLeads), "\xED\xA0\xBD\xED\xA0\xBD");
}

}  // namespace
