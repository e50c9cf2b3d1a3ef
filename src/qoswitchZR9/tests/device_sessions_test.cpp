// Plug-in sessions in their device form, on a module of the device host: simulation switched on
// and off, and a Korean session's error road for a wait that times out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client_calls.h"
#include "module_host.h"
#include "plugin_test_support.h"
#include "qozr9/qozr9.h"
#include "zr9test/code_page_text.h"

namespace {

using qoswitchzr9test::kMatrix;
using qoswitchzr9test::lastErrorText;
using zr9test::inCodePage;

constexpr ViAttr kSimulate = 1050005;
constexpr ViAttr kSettlingTime = 1250004;
constexpr ViStatus kMaxTimeExceeded = static_cast<ViStatus>(0xBFFA2016u);

// A device host with one TK21, reset to its matrix topology, and plug-in sessions opened on it as
// the per-session setup opens them: an engine session through the facade that does not simulate,
// then a Session in its device form on the module's interface path.
class DeviceSessions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zr9test::installTopologyData();
        zr9test::installErrorTexts();
    }

    void SetUp() override {
        host_ = std::make_unique<e2e::ModuleHost>(std::vector<e2e::ModuleSpec>{{"TK21", 2, "d21", "", "", "", ""}});
        path_ = host_->path(2);
        ASSERT_EQ(qozr9_sessionless_reset(path_.c_str(), kMatrix, nullptr), 0);
    }

    // Runs after a set-up that failed too: then there may be no host.
    void TearDown() override {
        close();
        if (host_) {
            EXPECT_EQ(host_->stop(), 0) << "the device host reported a leak";
        }
    }

    void close() {
        if (session_ == nullptr) return;
        session_->closeCores();
        delete std::exchange(session_, nullptr);
        hxivi::IviWrapper(vi_).Dispose(0);
    }

    void open(int32_t language, const char* options = "") {
        ASSERT_EQ(hxivi::IviWrapper(0).SpecificDriverNew("qoSwitchZR9", options, &vi_, 0), 0);
        session_ = new qoswitchzr9::Session("ZR9Module", new hxivi::IviWrapper(vi_), path_, language, false);
    }

    // The path between two channels, "" when there is none.
    std::string path(const char* channel1, const char* channel2) {
        char text[256] = {};
        return qoSwitchZR9_GetPath(vi_, channel1, channel2, sizeof text, text) == 0 ? text : "";
    }

    ViBoolean simulating() {
        ViBoolean value = 7;
        EXPECT_EQ(qoSwitchZR9_GetAttributeViBoolean(vi_, "", kSimulate, &value), 0);
        return value;
    }

    std::unique_ptr<e2e::ModuleHost> host_;
    std::string path_;
    ViSession vi_ = 0;
    qoswitchzr9::Session* session_ = nullptr;
};

TEST_F(DeviceSessions, SimulationOnAndOffReturnsToTheDeviceWithoutTheSimulatedRoutes) {
    open(0);
    ASSERT_EQ(simulating(), VI_FALSE);
    ASSERT_EQ(qoSwitchZR9_Connect(vi_, "c1", "r2"), 0) << lastErrorText(vi_);  // on the module

    ASSERT_EQ(qoSwitchZR9_SetAttributeViBoolean(vi_, "", kSimulate, VI_TRUE), 0) << lastErrorText(vi_);
    EXPECT_EQ(simulating(), VI_TRUE);
    EXPECT_EQ(path("c1", "r2"), "c1->r2");  // the simulation starts from the module's state
    ASSERT_EQ(qoSwitchZR9_Connect(vi_, "c0", "r3"), 0) << lastErrorText(vi_);
    EXPECT_EQ(path("c0", "r3"), "c0->r3");
    EXPECT_EQ(qoSwitchZR9_SetAttributeViBoolean(vi_, "", kSimulate, VI_TRUE), 0);  // already: nothing changes
    EXPECT_EQ(path("c0", "r3"), "c0->r3");

    ASSERT_EQ(qoSwitchZR9_SetAttributeViBoolean(vi_, "", kSimulate, VI_FALSE), 0) << lastErrorText(vi_);
    EXPECT_EQ(simulating(), VI_FALSE);
    EXPECT_EQ(path("c1", "r2"), "c1->r2");
    EXPECT_EQ(path("c0", "r3"), "");  // the simulated route never reached the module

    // The module itself, through a session of its own once the plug-in's is closed.
    close();
    std::uint64_t other = 0;
    ASSERT_EQ(qozr9_openSession(path_.c_str(), &other, nullptr), 0);
    EXPECT_EQ(e2e::path(other, "c1", "r2"), "c1->r2");
    EXPECT_EQ(e2e::path(other, "c0", "r3"), "(failed)");  // no such path on the module
    EXPECT_EQ(qozr9_closeSession(other, nullptr), 0);
}

TEST_F(DeviceSessions, OpenedSimulatingItSimulatesTheModuleFromItsStateAndStaysSimulated) {
    std::uint64_t module = 0;
    ASSERT_EQ(qozr9_openSession(path_.c_str(), &module, nullptr), 0);
    ASSERT_EQ(qozr9_connect(module, "r1->c2", nullptr), 0);
    ASSERT_EQ(qozr9_waitForSettle(module, 5000, nullptr), 0);

    open(0, "Simulate=True");
    ASSERT_EQ(simulating(), VI_TRUE);
    EXPECT_EQ(path("r1", "c2"), "r1->c2");  // the module's route, in the simulation
    ASSERT_EQ(qoSwitchZR9_Connect(vi_, "c7", "r3"), 0) << lastErrorText(vi_);
    EXPECT_EQ(path("c7", "r3"), "c7->r3");
    ASSERT_EQ(qoSwitchZR9_DisconnectAll(vi_), 0) << lastErrorText(vi_);
    EXPECT_EQ(path("r1", "c2"), "");
    // A session opened simulating cannot leave the simulation.
    EXPECT_LT(qoSwitchZR9_SetAttributeViBoolean(vi_, "", kSimulate, VI_FALSE), 0);
    EXPECT_EQ(simulating(), VI_TRUE);
    close();

    // The module saw none of it.
    EXPECT_EQ(e2e::path(module, "r1", "c2"), "r1->c2");
    EXPECT_EQ(e2e::path(module, "c7", "r3"), "(failed)");
    EXPECT_EQ(qozr9_closeSession(module, nullptr), 0);
}

TEST_F(DeviceSessions, AKoreanWaitThatTimesOutReadsInCodePage949) {
    open(4);
    ASSERT_EQ(qoSwitchZR9_SetAttributeViReal64(vi_, "", kSettlingTime, 0.5), 0) << lastErrorText(vi_);
    ViReal64 settling = 0;
    ASSERT_EQ(qoSwitchZR9_GetAttributeViReal64(vi_, "", kSettlingTime, &settling), 0);
    ASSERT_DOUBLE_EQ(settling, 0.5);
    ASSERT_EQ(qoSwitchZR9_Connect(vi_, "c0", "r3"), 0) << lastErrorText(vi_);
    EXPECT_EQ(qoSwitchZR9_WaitForDebounce(vi_, 0), kMaxTimeExceeded);

    ViStatus code = 0;
    const std::string text = lastErrorText(vi_, &code);
    EXPECT_EQ(code, kMaxTimeExceeded);
    // The Korean text of the code, then the dynamic text with the English terms (no Korean term
    // table is built in); the micro sign has no place in code page 949.
    const std::string korean =
        "\xEC\xB5\x9C\xEB\x8C\x80 \xEC\x8B\x9C\xEA\xB0\x84 \xEB\x82\xB4\xEC\x97\x90 "
        "\xEB\xA6\xB4\xEB\xA0\x88\xEC\x9D\xB4\xEA\xB0\x80 \xEC\x95\x88\xEC\xA0\x95\xEB\x90\x98\xEC\xA7\x80 "
        "\xEC\x95\x8A\xEC\x95\x98\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4.";  // UTF-8
    EXPECT_EQ(text, inCodePage(korean + "\n\nSpecified Timeout: 0\xC2\xB5s\nCurrent Settling Time: 500000\xC2\xB5s",
                               "CP949"));
    EXPECT_EQ(text.find("Could not retrieve error description"), std::string::npos);
    EXPECT_EQ(qoSwitchZR9_WaitForDebounce(vi_, 5000), 0);  // the session goes on
}

// One module of each of four models in one host: a plug-in session in its device form shows as
// many channels as it names, and a settling time the module raises reads back raised.
TEST(DeviceSessionsOfFourModels, ChannelCountAndACoercedSettlingTimeComeFromTheModule) {
    zr9test::installTopologyData();
    zr9test::installErrorTexts();
    struct Model {
        const char* name;
        std::uint32_t slot;
        const char* topology;
        ViInt32 channels;
    };
    const Model models[] = {
        {"TK21", 2, kMatrix, 68},
        {"TK12", 3, "TK12/2-Wire Dual 32x1 Mux", 66},
        {"TK31", 4, "TK31/Quad 4x1 Mux", 20},
        {"TK33", 5, "TK33/16x1 Mux", 17},
    };
    std::vector<e2e::ModuleSpec> specs;
    for (const Model& m : models) specs.push_back({m.name, m.slot, std::string("f") + std::to_string(m.slot), "", "", "", ""});
    e2e::ModuleHost host(specs);
    for (const Model& m : models) {
        const std::string path = host.path(m.slot);
        ASSERT_EQ(qozr9_sessionless_reset(path.c_str(), m.topology, nullptr), 0) << m.name;
        ViSession vi = 0;
        ASSERT_EQ(hxivi::IviWrapper(0).SpecificDriverNew("qoSwitchZR9", "", &vi, 0), 0);
        auto* session = new qoswitchzr9::Session("ZR9Module", new hxivi::IviWrapper(vi), path, 0, false);

        ViInt32 count = -1;
        EXPECT_EQ(qoSwitchZR9_GetAttributeViInt32(vi, "", 1050203, &count), 0) << lastErrorText(vi);
        ViInt32 names = 0;
        for (ViChar name[64] = {}; names < 1000 && qoSwitchZR9_GetChannelName(vi, names + 1, sizeof name, name) == 0;) {
            ++names;
        }
        EXPECT_EQ(count, names) << m.name;
        EXPECT_EQ(count, m.channels) << m.name;

        ASSERT_EQ(qoSwitchZR9_SetAttributeViReal64(vi, "", kSettlingTime, 0.0), 0) << lastErrorText(vi);
        double module = 0;
        session->core().getAttributeDouble(nullptr, kSettlingTime, &module);
        EXPECT_GT(module, 0.0) << m.name;
        ViReal64 settling = -1;
        EXPECT_EQ(qoSwitchZR9_GetAttributeViReal64(vi, "", kSettlingTime, &settling), 0) << lastErrorText(vi);
        EXPECT_EQ(settling, module) << m.name;

        session->closeCores();
        delete session;
        hxivi::IviWrapper(vi).Dispose(0);
    }
    EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
