// The engine facade's common frame: exceptions, noThrow, warnings and unreported sizes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine_test_support.h"
#include "hxivi/IviWrapper.h"
#include "qoerr/exception.h"

namespace {

using hxivi::IviWrapper;

constexpr ViStatus kUnavailable = static_cast<ViStatus>(0xBFFA0000);
// Positive, so the facade returns it without throwing, unlike the negative codes beside it.
constexpr ViStatus kWarning = 0x3FFA0042;
constexpr ViStatus kError = static_cast<ViStatus>(0xBFFA5001);
constexpr ViAttr kCountAttribute = 1200001;
constexpr ViAttr kLabelAttribute = 1200002;

// The source line of an operation in the generated facade source.
int facadeLine(const std::string& operation) {
    // Reads the facade's source when the test runs, so the expected numbers follow the file
    // whenever it is generated again. The result is -1 if the file cannot be opened or no line
    // matches.
    std::ifstream source(HXIVI_FACADE_SOURCE);
    std::string line;
    for (int number = 1; std::getline(source, line); ++number) {
        // The class prefix and the opening parenthesis keep longer names that contain the
        // operation's name from matching. The first match wins.
        if (line.find("IviWrapper::" + operation + "(") != std::string::npos) return number;
    }
    return -1;
}

ViStatus warnOnWrite(ViSession, ViSession, ViConstString, ViAttr, ViInt32) { return kWarning; }

// A session with an Int32 attribute whose write callback warns and a string attribute.
ViSession toySession() {
    ViSession vi = 0;
    EXPECT_EQ(IviWrapper(0).SpecificDriverNew("toy", "", &vi, 0), 0);
    IviWrapper facade(vi);
    // Neither status is checked: with noThrow 0 a failure throws and ends the test. The warning
    // callback stands in the write slot, so setting the count gives kWarning.
    facade.AddAttributeViInt32(kCountAttribute, "COUNT", 0, 0, nullptr, warnOnWrite, nullptr, 0);
    facade.AddAttributeViString(kLabelAttribute, "LABEL", "relay", 0, nullptr, nullptr, 0);
    return vi;
}

struct ErrorInfoRead {
    ViStatus primary = 0;
    ViStatus secondary = 0;
    std::string elaboration;
};

// Reading through GetErrorInfo also clears the record, so a second call shows only what was stored
// in between.
ErrorInfoRead takeErrorInfo(ViSession vi) {
    ErrorInfoRead info;
    ViChar text[1024] = {};
    EXPECT_EQ(Ivi_GetErrorInfo(vi, &info.primary, &info.secondary, text), 0);
    info.elaboration = text;
    return info;
}

TEST(IviFacade, NegativeStatusIsThrownWithTheExactDetailsAndNoThrowReturnsIt) {
    zr9test::runInFreshProcess([] {
        // Without an engine each status call fails with a known code, which gives the facade an
        // error to throw without any session.
        hxivitest::hideEngines("qoivi,ivi");
        IviWrapper facade(0);
        EXPECT_EQ(facade.ApplyDefaultSetup(1), kUnavailable);
        try {
            facade.ApplyDefaultSetup(0);
            ADD_FAILURE() << "no exception";
        } catch (const qoerr::Exception& error) {
            EXPECT_EQ(error.status().code, kUnavailable);
            // "file" is the facade's source as the compiler named it (relative in a ccache build).
            const std::string text = error.what();
            // Skips the 8 characters of the key, its colon and the opening quote, so the text up
            // to the next quote is the path.
            const std::size_t fileStart = text.find("\"file\":\"") + 8;
            const std::string file = text.substr(fileStart, text.find('"', fileStart) - fileStart);
            EXPECT_TRUE(file.ends_with("generated/IviWrapper.cpp")) << file;
            // The complete text is compared, so the order of the fields and the missing spaces are
            // part of what must stay the same. Only the path is taken from the message itself,
            // after its ending was checked.
            const std::string expected = "{\"error_constant\":\"error\",\"file\":\"" + file +
                                         "\",\"line\":" + std::to_string(facadeLine("ApplyDefaultSetup")) +
                                         ",\"component\":\"qoswitchZR9\",\"translator\":\"vklator_qoSwitch\","
                                         "\"translator_info\":{\"is_debug\":\"0\",\"version\":1,\"ordered_data\":[]}}";
            EXPECT_EQ(std::string(error.what()), expected);
        }
        // Every operation names its own line.
        try {
            facade.ClearErrorInfo(0);
            ADD_FAILURE() << "no exception";
        } catch (const qoerr::Exception& error) {
            EXPECT_EQ(error.status().code, kUnavailable);
            const std::string line = "\"line\":" + std::to_string(facadeLine("ClearErrorInfo")) + ",";
            EXPECT_NE(std::string(error.what()).find(line), std::string::npos) << error.what();
        }
        EXPECT_EQ(facade.Simulating(), 0);  // pass-through: the binding's answer, never thrown
    });
}

TEST(IviFacade, WarningReachesTheErrorInformationWithoutOverwriting) {
    const ViSession vi = toySession();
    IviWrapper facade(vi);

    // Without noThrow a warning is still returned and not thrown, but the facade also stores it in
    // the session's error information, which the next read shows.
    EXPECT_EQ(facade.SetAttributeViInt32("", kCountAttribute, 0, 7, 0), kWarning);
    ErrorInfoRead info = takeErrorInfo(vi);
    EXPECT_EQ(info.primary, kWarning);
    EXPECT_EQ(info.secondary, 0);
    EXPECT_EQ(info.elaboration, "");

    // overwrite false: an error already stored stays.
    ASSERT_EQ(Ivi_SetErrorInfo(vi, VI_TRUE, kError, 5, "earlier"), 0);
    EXPECT_EQ(facade.SetAttributeViInt32("", kCountAttribute, 0, 8, 0), kWarning);
    info = takeErrorInfo(vi);
    EXPECT_EQ(info.primary, kError);
    EXPECT_EQ(info.elaboration, "earlier");

    // noThrow: returned, not reported.
    EXPECT_EQ(facade.SetAttributeViInt32("", kCountAttribute, 0, 9, 1), kWarning);
    // The read before emptied the record, so 0 shows that this write stored nothing.
    EXPECT_EQ(takeErrorInfo(vi).primary, 0);
    facade.Dispose(1);
}

TEST(IviFacade, SizesComeBackUnreported) {
    const ViSession vi = toySession();
    IviWrapper facade(vi);
    // Size 0 with a null buffer asks for the size needed: 5 characters of "relay" and the
    // terminator make 6.
    EXPECT_EQ(facade.GetAttributeViString("", kLabelAttribute, 0, 0, nullptr, 0), 6);
    ViChar name[3];
    // The buffer takes 3 characters, so it gets "LA" and the terminator, while the result is still
    // the full size: 5 for "LABEL" plus 1.
    EXPECT_EQ(facade.GetAttributeName(kLabelAttribute, name, sizeof name, 0), 6);
    EXPECT_STREQ(name, "LA");
    // Sizes are positive like warnings, yet neither of the two calls above may leave one in the
    // error information.
    EXPECT_EQ(takeErrorInfo(vi).primary, 0);
    facade.Dispose(1);
}

TEST(IviFacade, SpecificDriverNewWritesTheNewSessionAndTheFacadeKeepsItsOwn) {
    IviWrapper facade(0);
    ViSession vi = 0;
    EXPECT_EQ(facade.SpecificDriverNew("toy", "Simulate=True", &vi, 0), 0);
    EXPECT_NE(vi, 0u);
    // The new session goes only to the output parameter, so a facade for it has to be built
    // separately, as the next line does.
    EXPECT_EQ(facade.getSession(), 0u);
    IviWrapper copy = IviWrapper(vi);
    EXPECT_EQ(copy.getSession(), vi);
    EXPECT_EQ(copy.Simulating(), 1);
    EXPECT_EQ(copy.Dispose(0), 0);
    // The facade still names the disposed session, and with noThrow 0 the engine's refusal becomes
    // an exception.
    EXPECT_THROW(copy.ValidateSession(0), qoerr::Exception);
}

TEST(IviFacade, ClassDriverHookOfAnEngineWithoutItReturnsWithoutEffect) {
    const ViSession vi = toySession();
    IviWrapper facade(vi);
    facade.IviDmm_InterchangeCheck(0);
    facade.IviFgen_DisableUnusedExtensions(0);
    // The session must still be valid, and the check below shows that the two calls left no error
    // behind either.
    EXPECT_EQ(facade.ValidateSession(0), 0);
    EXPECT_EQ(takeErrorInfo(vi).primary, 0);
    facade.Dispose(1);
}

}  // namespace
