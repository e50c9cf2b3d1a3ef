// Language indices to translator language codes.
#include <gtest/gtest.h>

#include "qovkl/language.h"

namespace {

TEST(Languages, IndexToTranslatorCode) {
    for (std::uint32_t index = 0; index < 6; ++index) {
        qoerr::Status status;
        EXPECT_EQ(qovkl::languageToXlatorLang(index, status), static_cast<std::int32_t>(index) + 1);
        EXPECT_EQ(status.code, 0);
        // A valid index must leave no report behind, not even one under code 0.
        EXPECT_EQ(status.json, nullptr);
    }
}

TEST(Languages, InvalidIndexGivesEnglishAndDetails) {
    struct Case {
        std::uint32_t index;
        std::int32_t stored;  // a warning is replaced, an error kept
        // 6 is the first index out of range. 0xFFFFFFFF would pass as -1 if the comparison were
        // signed, and its report must show 4294967295.
        std::int32_t expected;
    } cases[] = {{6, 0, -52005}, {0xFFFFFFFFu, 4, -52005}, {6, -1, -1}};
    for (const auto& c : cases) {
        qoerr::Status status;
        status.setCodeIfMoreSevere(c.stored);
        EXPECT_EQ(qovkl::languageToXlatorLang(c.index, status), 1);
        EXPECT_EQ(status.code, c.expected);
        if (c.expected == -52005) {
            EXPECT_EQ(std::string(status.text()),
                      "{\"error_constant\":\"qoapalerr_invalidParameter\",\"file\":\"qoxlator/utils_mbs\",\"line\":26,"
                      "\"component\":\"" ZR9_EXPECTED_COMPONENT "\",\"qoxlator_debug\":{\"gwerrorsparser\":"
                      "\"invalid language\",\"lang\":" + std::to_string(c.index) + "}}");
        } else {
            // setCodeIfMoreSevere alone sets no JSON text, so a null json shows that no report was
            // built over the stored error.
            EXPECT_EQ(status.json, nullptr);
        }
    }
}

}  // namespace
