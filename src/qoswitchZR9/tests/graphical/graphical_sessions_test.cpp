// The graphical environment's session openers and close, in a process whose run time reports the
// interface language the test sets.
#include <gtest/gtest.h>
#include <standin/sysapi_control.h>

#include <cstring>
#include <string>

#include "hxivi/IviWrapper.h"
#include "hxivi/session/LanguageAccessor.h"
#include "qoSwitchZR9.h"
#include "qoswitchzr9/Session.h"
#include "sysapicpp/framework.h"
#include "zr9test/error_texts_install.h"
#include "zr9test/topology_install.h"

namespace {

// Compares the graphical openers and close with their plain C counterparts, looking at the
// session's language, its graphical mark and the caller's error buffer. Expected failure codes and
// texts are not written down but obtained from a C call made first. That call's error is read with
// noSessionError, which also removes it, before the graphical export runs. The fixture resets the
// run time's language, the accessor's language and the item store between tests.
constexpr const char* kSimulatedMatrix = "Simulate=True,DriverSetup=Topology:TK21/2-Wire 4x64 Matrix";

class GraphicalSessions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zr9test::installTopologyData();
        zr9test::installErrorTexts();
    }
    void SetUp() override {
        ASSERT_NE(runTime_, nullptr);
        standin_sysapi_reset();
        sysapicpp::testing::forgetFrameworkHandle();
    }
    // The interface language and the accessor's language belong to the process, so a test that
    // sets German would otherwise affect the next one.
    void TearDown() override {
        setInterfaceLanguage(nullptr);
        hxivi::LanguageAccessor::instance().setLanguage(0);
        sysapicpp::testing::forgetFrameworkHandle();
        standin_sysapi_reset();
    }
    void setInterfaceLanguage(const char* name) const {
        reinterpret_cast<void (*)(const char*)>(GetProcAddress(runTime_, "GWRTStandinSetLanguage"))(name);
    }
    // Session 0 asks for the error that belongs to no session. Reading takes it out, so a second
    // call reports code 0; call this once per failure and keep the result.
    static std::string noSessionError(ViStatus* code = nullptr) {
        ViStatus primary = 0;
        char text[2048] = {};
        EXPECT_EQ(qoSwitchZR9_GetError(0, &primary, sizeof text, text), 0);
        if (code != nullptr) *code = primary;
        return text;
    }

    HMODULE runTime_ = LoadLibraryA("gwrt.dll");
};

TEST_F(GraphicalSessions, TheInterfaceLanguageWinsOverTheDriverSetupOneAndTheSessionIsMarked) {
    setInterfaceLanguage("German");
    ViSession vi = 0;
    // A known text in the buffer makes any write on the success path visible.
    char error[256] = "untouched";
    // DriverSetup is the last option in the string, so the appended part becomes one more
    // DriverSetup entry and asks for French.
    const std::string options = std::string(kSimulatedMatrix) + ";Language:fr";
    ASSERT_EQ(GW_qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE, options.c_str(), &vi,
                                             sizeof error, error),
              0)
        << error;
    EXPECT_STREQ(error, "untouched") << "nothing written on success";
    hxivi::IviWrapper engine(vi);
    // German is 2 and French is 1, so this value shows which of the two requests won.
    EXPECT_EQ(hxivi::LanguageAccessor::instance().getLanguage(engine), 2);
    EXPECT_TRUE(qoswitchzr9::Session::of(engine).graphicalEnvironment());
    EXPECT_EQ(GW_qoSwitchZR9_close(vi, sizeof error, error), 0);
    EXPECT_STREQ(error, "untouched");

    // The C export keeps the DriverSetup language and no mark.
    ASSERT_EQ(qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(""), VI_FALSE, VI_FALSE, options.c_str(), &vi), 0);
    hxivi::IviWrapper cEngine(vi);
    EXPECT_EQ(hxivi::LanguageAccessor::instance().getLanguage(cEngine), 1);
    EXPECT_FALSE(qoswitchzr9::Session::of(cEngine).graphicalEnvironment());
    EXPECT_EQ(qoSwitchZR9_close(vi), 0);

    // This opener takes no options string, so the interface language has no competing request.
    ASSERT_EQ(GW_qoSwitchZR9_InitWithTopology(const_cast<ViRsrc>(""), "TK21/2-Wire 4x64 Matrix", VI_TRUE, VI_FALSE,
                                              &vi, sizeof error, error),
              0)
        << error;
    hxivi::IviWrapper topologyEngine(vi);
    EXPECT_EQ(hxivi::LanguageAccessor::instance().getLanguage(topologyEngine), 2);
    EXPECT_TRUE(qoswitchzr9::Session::of(topologyEngine).graphicalEnvironment());
    EXPECT_EQ(GW_qoSwitchZR9_close(vi, sizeof error, error), 0);
}

TEST_F(GraphicalSessions, AFailedOpenPutsGetErrorsTextIntoTheCallersBufferAndReturnsTheInitCode) {
    // The C open of the same name gives the code and text to expect.
    ViSession vi = 7;
    const ViStatus expected = qoSwitchZR9_init(const_cast<ViRsrc>("NoSuchModule"), VI_FALSE, VI_FALSE, &vi);
    ASSERT_LT(expected, 0);
    const std::string english = noSessionError();
    ASSERT_FALSE(english.empty());

    char error[2048] = {};
    vi = 7;
    EXPECT_EQ(GW_qoSwitchZR9_init(const_cast<ViRsrc>("NoSuchModule"), VI_FALSE, VI_FALSE, &vi, sizeof error, error),
              expected);
    EXPECT_EQ(vi, 0u);
    EXPECT_EQ(std::string(error), english);
    ViStatus left = 0;
    // The graphical open has already moved the error into the caller's buffer, so nothing may be
    // left to read.
    noSessionError(&left);
    EXPECT_EQ(left, 0) << "GetError took the error out of the engine";

    // Under a German interface the text is German; a short buffer gets its first bytes.
    setInterfaceLanguage("German");
    EXPECT_EQ(GW_qoSwitchZR9_InitWithTopology(const_cast<ViRsrc>("NoSuchModule"), "", VI_FALSE, VI_FALSE, &vi,
                                              sizeof error, error),
              expected);
    EXPECT_NE(std::string(error), english);
    char shortError[8];
    // The filler leaves no zero byte in the array, so the strlen below can only find a terminator
    // that the export wrote.
    std::memset(shortError, '#', sizeof shortError);
    EXPECT_EQ(GW_qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>("NoSuchModule"), VI_FALSE, VI_FALSE, "", &vi,
                                             sizeof shortError, shortError),
              expected);
    // With 8 bytes, 7 hold text and the last is the terminator. Those 7 are compared with the
    // start of the full German text from the call before, so that call has to come first.
    EXPECT_EQ(std::strlen(shortError), sizeof shortError - 1);
    EXPECT_EQ(std::string(shortError), std::string(error, sizeof shortError - 1));
}

TEST_F(GraphicalSessions, AFailingCloseReturnsTheCodeGetErrorReports) {
    constexpr ViSession kNoSession = 0x7FFF0001;
    const ViStatus cCode = qoSwitchZR9_close(kNoSession);
    ASSERT_LT(cCode, 0);
    ViStatus stored = 0;
    // Must run before the graphical close, both to capture the expected values and to remove the C
    // call's error.
    const std::string text = noSessionError(&stored);

    char error[2048] = {};
    const ViStatus code = GW_qoSwitchZR9_close(kNoSession, sizeof error, error);
    // Compared with the code GetError gave, not with the C close's own return value, which is only
    // required to be negative.
    EXPECT_EQ(code, stored);
    EXPECT_EQ(std::string(error), text);
    EXPECT_FALSE(text.empty());
}

}  // namespace
