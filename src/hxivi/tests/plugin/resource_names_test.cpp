// Resource names and option strings as the engine reads them for SpecificDriverNew.
#include <gtest/gtest.h>

#include <string>

#include "hxivi/session/splitResourceAndOptions.h"
#include "plugin_test_support.h"
#include "zr9test/engine_configuration.h"

namespace {

using hxivi::IviWrapper;

// The engine facade with the option string it was handed recorded.
class RecordingFacade : public IviWrapper {
public:
    // Session 0 is enough, as names are resolved before a session exists.
    RecordingFacade() : IviWrapper(0) {}
    ViStatus GetInfoFromResourceName(ViConstString resourceName, ViConstString optionString, ViChar* resource,
                                     ViChar* options, ViBoolean* isLogicalName, int32_t noThrow) override {
        // Recorded before forwarding, so it is kept even if the engine call throws. The pointer
        // must not be null, since it is assigned to a std::string.
        handedOptions = optionString;
        return IviWrapper::GetInfoFromResourceName(resourceName, optionString, resource, options, isLogicalName,
                                                   noThrow);
    }
    std::string handedOptions;
};

// The outputs start as "unset" so that one left unwritten cannot pass for an empty one.
struct Split {
    std::string resource = "unset";
    std::string options = "unset";
    bool logical = false;
};

TEST(ResourceNames, OptionStringIsCutTo255Characters) {
    RecordingFacade facade;
    Split split;
    // 14 + 286 is 300 characters, so the cut keeps the first setting and 241 of the o's.
    const std::string options = "Simulate=True," + std::string(286, 'o');
    hxivi::splitResourceAndOptions("PXI1Slot2", options.c_str(), 0, &facade, split.resource, split.options,
                                   split.logical);
    EXPECT_EQ(facade.handedOptions, options.substr(0, 255));
    EXPECT_EQ(split.resource, "PXI1Slot2");
    EXPECT_EQ(split.options, options.substr(0, 255));
    EXPECT_FALSE(split.logical);

    // A null option string must reach the engine as an empty one.
    hxivi::splitResourceAndOptions("PXI1Slot2", nullptr, 0, &facade, split.resource, split.options, split.logical);
    EXPECT_EQ(facade.handedOptions, "");
}

TEST(ResourceNames, NameIsConvertedFromTheLanguagesCodePage) {
    IviWrapper facade(0);
    struct Case {
        // The language picks the code page of the name. In the Japanese case the second byte is
        // 0x5C, a backslash in ASCII, so the two bytes have to be converted as one character.
        std::int32_t language;
        std::string name;
        std::string utf8;
    } cases[] = {
        {1, "R\xE9seau", "R\xC3\xA9seau"},
        {3, "\x83\x5C", "\xE3\x82\xBD"},
        {4, "\xC7\xD1", "\xED\x95\x9C"},
    };
    for (const auto& c : cases) {
        Split split;
        hxivi::splitResourceAndOptions(c.name.c_str(), "", c.language, &facade, split.resource, split.options,
                                       split.logical);
        EXPECT_EQ(split.resource, c.utf8) << c.language;
    }
    // A name that is no text of the page is refused.
    Split split;
    try {
        // In code page 932 the byte 0x83 starts a two-byte character, and here the second byte is
        // missing.
        hxivi::splitResourceAndOptions("\x83", "", 3, &facade, split.resource, split.options, split.logical);
        ADD_FAILURE() << "no refusal";
    } catch (const qoerr::Exception& exception) {
        EXPECT_EQ(exception.status().code, -52027);
    }
}

TEST(ResourceNames, InvalidLanguageConvertsAsEnglishAndThenThrows) {
    IviWrapper facade(0);
    Split split;
    try {
        // The literal is split because a hex escape would otherwise take the 1 as another digit.
        hxivi::splitResourceAndOptions("PXI\xB5" "1", "", 9, &facade, split.resource, split.options, split.logical);
        ADD_FAILURE() << "no refusal";
    } catch (const qoerr::Exception& exception) {
        EXPECT_EQ(exception.status().code, -52005);
        EXPECT_STREQ(exception.status().text(),
                     "{\"error_constant\":\"qoapalerr_invalidParameter\",\"file\":\"qoxlator/utils_mbs\",\"line\":26,"
                     "\"component\":\"qoswitchZR9\",\"qoxlator_debug\":{\"gwerrorsparser\":\"invalid language\","
                     "\"lang\":9}}");
    }
    // The output is filled before the exception leaves the call: byte 0xB5 became C2 B5.
    EXPECT_EQ(split.resource, "PXI\xC2\xB5" "1");  // code page 1252
}

TEST(ResourceNames, LogicalNameFromTheEnginesConfiguration) {
    // Maps SwitchA to a resource with options of its own for the lookups below.
    const zr9test::EngineConfiguration configuration(
        R"({"logicalNames":{"SwitchA":{"resource":"PXI1Slot4","options":"Simulate=True"}}})");
    IviWrapper facade(0);
    Split split;
    hxivi::splitResourceAndOptions("SwitchA", "Cache=1", 0, &facade, split.resource, split.options, split.logical);
    EXPECT_TRUE(split.logical);
    EXPECT_EQ(split.resource, "PXI1Slot4");
    // The configured options come first and the caller's follow after a comma.
    EXPECT_EQ(split.options, "Simulate=True,Cache=1");

    // An engine failure arrives as an exception.
    configuration.write("{broken");
    EXPECT_THROW(hxivi::splitResourceAndOptions("SwitchA", "", 0, &facade, split.resource, split.options, split.logical),
                 qoerr::Exception);
}

}  // namespace
