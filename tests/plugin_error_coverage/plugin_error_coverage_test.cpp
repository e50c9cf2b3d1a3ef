// Every code the switch plug-in and the configuration expert report, with the four message codes,
// has an installed text in each of the six languages, found through the translator's own reader.
#include <gtest/gtest.h>
#include <zr9test/error_texts_install.h>

#include <cstdint>
#include <string>

#include "qosstutf8/code_pages.h"
#include "qoxlator/error_texts.h"

namespace {

// Held as unsigned because literals such as 0xBFFA0000 exceed the signed 32-bit range and would be
// narrowing in the braces. The negative platform codes wrap, -52000 becoming 0xFFFF34E0, and the
// test casts each code back to signed for the lookup.
constexpr std::uint32_t kPluginCodes[] = {
    // Message codes.
    3023, 3024, 3025, 3040,
    // The switch plug-in.
    0xBFFA0000, 0xBFFA0001, 0xBFFA000F, 0xBFFA0010, 0xBFFA0013, 0xBFFA004C, 0xBFFA0056, 0xBFFA0058, 0xBFFA0062,
    0xBFFA1190, 0xBFFA4001, 0xBFFA4002, 0xBFFA400D, 0xBFFA4019, 0xBFFA401A, 0xBFFA4024, 0xBFFA9171, 0xBFFA9175,
    0x3FFC0104,
    // The configuration expert.
    0xBFFA9053, 0xBFFA905E, 0xBFFA9061, 0xBFFA9085, 0xBFFA9172, 0xBFFA917A, 0xBFFA917D, 0xBFFA917E, 0xBFFA917F,
    0xBFFA50C1,
    // The platform.
    static_cast<std::uint32_t>(-52000), static_cast<std::uint32_t>(-52003), static_cast<std::uint32_t>(-52004),
    static_cast<std::uint32_t>(-52005), static_cast<std::uint32_t>(-52006), static_cast<std::uint32_t>(-52007),
    static_cast<std::uint32_t>(-52008), static_cast<std::uint32_t>(-52010), static_cast<std::uint32_t>(-52012),
    static_cast<std::uint32_t>(-52013), static_cast<std::uint32_t>(-52015), static_cast<std::uint32_t>(-52016),
    static_cast<std::uint32_t>(-52027),
};

// The order counts: a name's position is the language index given to the lookup, and position + 1
// is what the UTF-8 conversion takes.
constexpr const char* kLanguages[] = {"English", "French", "German", "Japanese", "Korean", "ChineseS"};

TEST(PluginErrorCoverage, EveryCodeHasItsSixInstalledTexts) {
    const std::string shared = zr9test::installErrorTexts();
    const std::string errors = shared + "\\Errors";
    for (std::uint32_t index = 0; index < 6; ++index) {
        for (const std::uint32_t code : kPluginCodes) {
            // Names the language and the signed code in a failure, so 0xBFFA0000 shows as
            // -1074135040.
            SCOPED_TRACE(std::string(kLanguages[index]) + " " + std::to_string(static_cast<std::int32_t>(code)));
            qoerr::Status status;
            qohtl::BasicString description;
            qoxlator::findErrorDescriptionFromErrorsDir(errors.c_str(), static_cast<std::int32_t>(code), index,
                                                        description, status);
            // A failed lookup ends the whole test, because the description would mean nothing to
            // the conversion below.
            ASSERT_EQ(status.code, 0) << (status.text() != nullptr ? status.text() : "");
            qohtl::BasicString utf8;
            // The status is known to be 0 here, so the check after this call judges the conversion
            // alone.
            qosstutf8::mbsToUtf8(description.c_str(), index + 1, utf8, status);
            EXPECT_EQ(status.code, 0);
            EXPECT_GT(utf8.size(), 0u) << "no text";
        }
    }
}

}  // namespace
