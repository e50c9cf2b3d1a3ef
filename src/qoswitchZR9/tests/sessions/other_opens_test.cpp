// Opens without a module (simulated, by the DriverSetup topology), refused opens that leave no engine
// session, the language of a DriverSetup value, close, and the host-driver pair IviInit/IviClose.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>

#include "hxivi/session/LanguageAccessor.h"
#include "qoswitchzr9/ViSessionManager.h"
#include "session_calls.h"
#include "zr9test/error_texts_install.h"
#include "zr9test/topology_install.h"

namespace sessiontest {
namespace {

using ::testing::HasSubstr;

constexpr const char* kSimulatedMatrix = "Simulate=True,DriverSetup=Topology:TK21/2-Wire 4x64 Matrix";

class OtherOpens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zr9test::installTopologyData();
        zr9test::installErrorTexts();
    }
    // The engine keeps the first error of no session until it is read.
    void SetUp() override { qoSwitchZR9_ClearError(0); }
    // The process keeps the language of the latest init.
    void TearDown() override { hxivi::LanguageAccessor::instance().setLanguage(0); }
};

TEST_F(OtherOpens, SimulateWithoutANameOpensTheDriverSetupTopologyAndOnlyThen) {
    ViSession vi = 0;
    ASSERT_EQ(qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE, kSimulatedMatrix, &vi), 0)
        << lastError(0).text;
    ASSERT_NE(vi, 0u);
    EXPECT_EQ(qoSwitchZR9_Connect(vi, "r0", "c5"), 0) << lastError(vi).text;
    ViBoolean simulating = VI_FALSE;
    EXPECT_EQ(qoSwitchZR9_GetAttributeViBoolean(vi, "", 1050005, &simulating), 0);
    EXPECT_EQ(simulating, VI_TRUE);
    EXPECT_EQ(qoSwitchZR9_close(vi), 0);

    // Without "Simulate=True" an empty (or null) name names no module.
    struct Case {
        const char* name;
        const char* options;
    };
    for (const Case& c : {Case{"", "DriverSetup=Topology:TK21/2-Wire 4x64 Matrix"}, Case{"", "Simulate=False"},
                          Case{nullptr, ""}}) {
        const EngineSessionProbe probe;
        ViSession refused = 7;
        EXPECT_EQ(qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(c.name), VI_FALSE, VI_FALSE, c.options, &refused),
                  kInvalidResource)
            << c.options;
        EXPECT_EQ(refused, 0u);
        EXPECT_EQ(lastError(0).code, kInvalidResource);
        EXPECT_TRUE(probe.noSessionLeftSinceStart()) << c.options;
    }
}

TEST_F(OtherOpens, ANullSessionOutputIsRefusedBeforeAnyEngineSession) {
    const ViRsrc name = const_cast<ViRsrc>("");
    const EngineSessionProbe probe;
    EXPECT_EQ(qoSwitchZR9_init(name, VI_FALSE, VI_FALSE, nullptr), kNullPointer);
    EXPECT_EQ(qoSwitchZR9_InitWithOptions(name, VI_FALSE, VI_FALSE, kSimulatedMatrix, nullptr), kNullPointer);
    EXPECT_EQ(qoSwitchZR9_InitWithOptionsForQOSE(name, VI_FALSE, VI_FALSE, kSimulatedMatrix, nullptr), kNullPointer);
    EXPECT_EQ(qoSwitchZR9_InitWithTopology(name, kMatrixTopology, VI_TRUE, VI_FALSE, nullptr), kNullPointer);
    const ErrorInfo error = lastError(0);
    EXPECT_EQ(error.code, kNullPointer);
    EXPECT_THAT(error.text, HasSubstr("newVi"));
    EXPECT_TRUE(probe.noSessionLeftSinceStart());
}

// An open of an empty name with these options is refused with code and leaves no engine session;
// answers the error it recorded.
struct RefusedOpen {
    const char* options;
    ViStatus code;
    const char* inText;

    ErrorInfo check() const {
        SCOPED_TRACE(options);
        const EngineSessionProbe probe;
        ViSession vi = 7;
        EXPECT_EQ(qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE, options, &vi), code);
        EXPECT_EQ(vi, 0u);
        ErrorInfo error = lastError(0);
        EXPECT_EQ(error.code, code);
        EXPECT_THAT(error.text, HasSubstr(inText));
        EXPECT_TRUE(probe.noSessionLeftSinceStart());
        return error;
    }
};

TEST_F(OtherOpens, ABadDriverSetupValueFailsBeforeAnyEngineSession) {
    using Case = RefusedOpen;
    for (const Case& c : {Case{"Simulate=True,DriverSetup=Simulate:1", kBadOptionValue, "Simulate"},
                          Case{"DriverSetup=Topology:x;TOPOLOGY:y", kBadOptionValue, "Repeated DriverSetup tag."},
                          Case{"DriverSetup=Language:english", kInvalidValue, "english"}}) {
        c.check();
    }
}

TEST_F(OtherOpens, RefusedOptionsGetTheTextOfTheirOwnError) {
    // Separators alone hold no DriverSetup value: the open goes on and fails on the empty name.
    // A topology that is not UTF-8 is an unknown topology, whose text names it (a byte of no
    // character as '?' in the code page).
    using Case = RefusedOpen;
    for (const Case& c : {Case{",,,,", kInvalidResource, "resource name"},
                          Case{"Simulate=True,DriverSetup=Topology:TK21/\xFF\xFE Matrix", kInvalidTopology,
                               "Requested Value: TK21/?? Matrix"}}) {
        const ErrorInfo error = c.check();
        EXPECT_THAT(error.text, ::testing::Not(HasSubstr("DriverSetup string cannot be parsed")));
        EXPECT_THAT(error.text, ::testing::Not(HasSubstr("Could not retrieve error description")));
    }
}

TEST_F(OtherOpens, LanguageFrGivesFrenchErrorTextsToTheSessionAndTheProcess) {
    ViSession french = 0;
    ViSession english = 0;
    ASSERT_EQ(qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE, kSimulatedMatrix, &english), 0);
    const std::string frenchOptions = std::string(kSimulatedMatrix) + ";Language:fr";
    ASSERT_EQ(qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE, frenchOptions.c_str(), &french),
              0);

    // The same refused connection, in each session's language.
    const ViStatus code = qoSwitchZR9_Connect(english, "r0", "nowhere");
    ASSERT_LT(code, 0);
    EXPECT_EQ(qoSwitchZR9_Connect(french, "r0", "nowhere"), code);
    const std::string englishText = lastError(english).text;
    const std::string frenchText = lastError(french).text;
    EXPECT_NE(frenchText, englishText);
    EXPECT_FALSE(frenchText.empty());

    // The process took the language of the latest init: a refused open without a session is French.
    ViSession refused = 0;
    EXPECT_EQ(qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE,
                                          "DriverSetup=Topology:TK21/2-Wire 4x64 Matrix;Language:FR", &refused),
              kInvalidResource);
    // In the 8-bit encoding of French (code page 1252).
    EXPECT_THAT(lastError(0).text,
                HasSubstr("Le nom de ressource n'identifie pas un p\xE9riph\xE9rique qui peut \xEAtre ouvert."));

    EXPECT_EQ(qoSwitchZR9_close(french), 0);
    EXPECT_EQ(qoSwitchZR9_close(english), 0);
}

TEST_F(OtherOpens, InitWithOptionsForQOSEIsInitWithOptions) {
    // Read back at run time: a compiler may take two declared functions for two addresses.
    void* volatile forQose = reinterpret_cast<void*>(&qoSwitchZR9_InitWithOptionsForQOSE);
    void* volatile initWithOptions = reinterpret_cast<void*>(&qoSwitchZR9_InitWithOptions);
    EXPECT_EQ(forQose, initWithOptions);
    ViSession vi = 0;
    ASSERT_EQ(qoSwitchZR9_InitWithOptionsForQOSE(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE, kSimulatedMatrix, &vi), 0);
    EXPECT_EQ(qoSwitchZR9_Connect(vi, "r1", "c7"), 0);
    EXPECT_EQ(qoSwitchZR9_close(vi), 0);
}

TEST_F(OtherOpens, InitWithTopologyBuildsItsOptionString) {
    using qoswitchzr9::ViSessionManager;
    EXPECT_EQ(ViSessionManager::topologyOptionString("TK21/2-Wire 4x64 Matrix", VI_TRUE),
              "Simulate=True,DriverSetup=Topology:TK21/2-Wire 4x64 Matrix");
    EXPECT_EQ(ViSessionManager::topologyOptionString("", VI_FALSE), "Simulate=False");
    EXPECT_EQ(ViSessionManager::topologyOptionString(nullptr, 2), "Simulate=True");

    ViSession vi = 0;
    ASSERT_EQ(qoSwitchZR9_InitWithTopology(const_cast<ViRsrc>(""), kMatrixTopology, VI_TRUE, VI_FALSE, &vi), 0);
    EXPECT_EQ(qoSwitchZR9_Connect(vi, "r3", "c63"), 0);
    EXPECT_EQ(qoSwitchZR9_close(vi), 0);

    // Without a module and without a topology, the simulated module has nothing to be: qozr9 refuses.
    const EngineSessionProbe probe;
    EXPECT_LT(qoSwitchZR9_InitWithTopology(const_cast<ViRsrc>(""), nullptr, VI_TRUE, VI_FALSE, &vi), 0);
    EXPECT_EQ(vi, 0u);
    EXPECT_TRUE(probe.noSessionLeftSinceStart());
}

TEST_F(OtherOpens, ClosingTwiceGivesTheEnginesInvalidSessionError) {
    ViSession vi = 0;
    ASSERT_EQ(qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE, kSimulatedMatrix, &vi), 0);
    EXPECT_EQ(qoSwitchZR9_close(vi), 0);
    EXPECT_EQ(hxivi::IviWrapper(vi).SessionIsAvailable(), VI_FALSE);
    EXPECT_EQ(qoSwitchZR9_close(vi), kInvalidSession);
    EXPECT_EQ(lastError(0).code, kInvalidSession);
    EXPECT_EQ(qoSwitchZR9_Connect(vi, "r0", "c5"), kInvalidSession);
}

TEST_F(OtherOpens, IviInitAndIviCloseServeAnEngineSessionTheHostOwns) {
    ViSession vi = 0;
    ASSERT_EQ(hxivi::IviWrapper(0).SpecificDriverNew("host", kSimulatedMatrix, &vi, 0), 0);
    ASSERT_EQ(qoSwitchZR9_IviInit(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE, vi), 0) << lastError(vi).text;
    EXPECT_EQ(qoSwitchZR9_Connect(vi, "r0", "c5"), 0);
    EXPECT_EQ(qoSwitchZR9_IviClose(vi), 0);
    // The engine session stays the host's; the switch session is gone from it.
    EXPECT_NE(hxivi::IviWrapper(vi).SessionIsAvailable(), VI_FALSE);
    EXPECT_EQ(qoSwitchZR9_Connect(vi, "r0", "c5"), kInvalidSession);
    EXPECT_EQ(qoSwitchZR9_IviClose(vi), kInvalidSession);
    hxivi::IviWrapper(vi).Dispose(0);

    // A real engine session without a name: the error lands in the host's session.
    ASSERT_EQ(hxivi::IviWrapper(0).SpecificDriverNew("host", "", &vi, 0), 0);
    EXPECT_EQ(qoSwitchZR9_IviInit(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE, vi), kInvalidResource);
    ViStatus primary = 0;
    ViStatus secondary = 0;
    char elaboration[1024] = {};
    EXPECT_EQ(hxivi::IviWrapper(vi).GetErrorInfo(&primary, &secondary, elaboration, 0), 0);
    EXPECT_EQ(primary, kInvalidResource);
    hxivi::IviWrapper(vi).Dispose(0);
    EXPECT_EQ(qoSwitchZR9_IviInit(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE, vi), kInvalidSession);
}

}  // namespace
}  // namespace sessiontest
