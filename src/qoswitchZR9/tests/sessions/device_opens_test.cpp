// Opening by resource name on modules of a device host: the decision between soft reset, reset and
// refusal, the registration of the session, and a second open in one process taking the module over
// through the close function.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "device_modules.h"
#include "qoslid/DeviceFinder.h"
#include "qoslid/SessionInformationManagerSingleton.h"
#include "qoswitchzr9/close_function.h"
#include "session_calls.h"
#include "session_helper.h"
#include "zr9test/engine_configuration.h"
#include "zr9test/error_texts_install.h"

namespace sessiontest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr int32_t kDeviceSessionInvalid = static_cast<int32_t>(0xBFFA9179u);

std::string setup(const std::string& driverSetup) { return "DriverSetup=" + driverSetup; }

// The sessions the registry holds for a module (its vi numbers, in table order).
std::vector<ViSession> registeredSessions(std::uint32_t slot) {
    qoerr::Status status;
    std::uint32_t deviceId = 0;
    std::uint32_t productId = 0;
    std::int32_t claim = -1;
    qoslid::DeviceFinder().findDevice(moduleName(slot).c_str(), deviceId, productId, claim, status, nullptr, {});
    std::vector<qoslid::SessionInformation> records;
    qoslid::SessionInformationManagerSingleton::getInstance(status)->getSessions(static_cast<std::int32_t>(deviceId),
                                                                                records, status);
    EXPECT_EQ(status.code, 0) << status.text();
    std::vector<ViSession> sessions;
    for (const auto& record : records) sessions.push_back(record.vi);
    return sessions;
}

class DeviceOpens : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zr9test::installErrorTexts(); }
    void SetUp() override {
        modules_ = &DeviceModules::get();
        qoSwitchZR9_ClearError(0);  // the engine keeps the first error of no session until it is read
    }
    void TearDown() override { qoSwitchZR9_SetCloseFunctionPointer(&qoSwitchZR9_close); }

    // InitWithOptions by the module's name; the code, with *vi the session (0 when refused).
    ViStatus open(std::uint32_t slot, ViBoolean reset, const std::string& options, ViSession* vi) {
        const std::string name = moduleName(slot);
        return qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(name.c_str()), VI_FALSE, reset, options.c_str(), vi);
    }

    DeviceModules* modules_ = nullptr;
};

TEST_F(DeviceOpens, ResetSoftResetsOnTheCurrentTopologyInAnyLetterCaseAndResetsToAnother) {
    struct Case {
        std::uint32_t slot;
        const char* requested;
        const char* topologyAfter;
        bool otherSessionsSurvive;  // a soft reset keeps other sessions of the module valid, a reset does not
    };
    for (const Case& c : {Case{2, "tk12/2-WIRE 64X1 mux", kMux64, true}, Case{3, kDual32, kDual32, false}}) {
        SCOPED_TRACE(c.requested);
        modules_->reset(c.slot, kMux64);
        // qozr9 keeps one session of a module per process: the other session is another process's.
        SessionHelper other;
        ASSERT_EQ(other.call("coreopen\t" + modules_->path(c.slot)), "ok");

        ViSession vi = 0;
        ASSERT_EQ(open(c.slot, VI_TRUE, setup(std::string("Topology:") + c.requested), &vi), 0) << lastError(0).text;
        EXPECT_EQ(modules_->currentTopology(c.slot), c.topologyAfter);
        EXPECT_EQ(other.call("coredisconnectall"),
                  c.otherSessionsSurvive ? "ok" : "err " + std::to_string(kDeviceSessionInvalid));
        EXPECT_EQ(qoSwitchZR9_Connect(vi, "ch1", "com0"), 0) << lastError(vi).text;
        EXPECT_THAT(registeredSessions(c.slot), ElementsAre(vi));

        EXPECT_EQ(qoSwitchZR9_close(vi), 0);
        EXPECT_TRUE(registeredSessions(c.slot).empty());
    }
}

TEST_F(DeviceOpens, WithoutResetAModuleNeverResetTakesTheRequestedOrTheConfiguredTopology) {
    struct Case {
        std::uint32_t slot;
        const char* options;
        bool byTopology;  // through InitWithTopology with an empty topology
        const char* topologyAfter;
        ViBoolean simulating;
    };
    for (const Case& c : {Case{4, "DriverSetup=Topology:TK12/2-Wire Dual 32x1 Mux", false, kDual32, VI_FALSE},
                          Case{5, "", true, kMux64, VI_FALSE},
                          Case{6, "DriverSetup=Topology:Configured Topology", false, kMux64, VI_FALSE},
                          // the module is reset also when the engine simulates
                          Case{7, "Simulate=True,DriverSetup=Topology:TK12/2-Wire Dual 32x1 Mux", false, kDual32,
                               VI_TRUE}}) {
        SCOPED_TRACE(c.slot);
        modules_->replaceWithNew(c.slot);
        ASSERT_EQ(modules_->currentTopology(c.slot), "");
        ViSession vi = 0;
        if (c.byTopology) {
            const std::string name = moduleName(c.slot);
            ASSERT_EQ(qoSwitchZR9_InitWithTopology(const_cast<ViRsrc>(name.c_str()), "", VI_FALSE, VI_FALSE, &vi), 0)
                << lastError(0).text;
        } else {
            ASSERT_EQ(open(c.slot, VI_FALSE, c.options, &vi), 0) << lastError(0).text;
        }
        EXPECT_EQ(modules_->currentTopology(c.slot), c.topologyAfter);
        ViBoolean simulating = 7;
        EXPECT_EQ(qoSwitchZR9_GetAttributeViBoolean(vi, "", 1050005, &simulating), 0);
        EXPECT_EQ(simulating, c.simulating);
        EXPECT_EQ(qoSwitchZR9_Connect(vi, "ch2", "com0"), 0) << lastError(vi).text;
        // Simulated sessions stay out of the registry.
        EXPECT_EQ(registeredSessions(c.slot).size(), c.simulating ? 0u : 1u);
        EXPECT_EQ(qoSwitchZR9_close(vi), 0);

        // Once set, the same topology opens again without reset.
        ASSERT_EQ(qoSwitchZR9_init(const_cast<ViRsrc>(moduleName(c.slot).c_str()), VI_FALSE, VI_FALSE, &vi),
                  c.topologyAfter == std::string(kMux64) ? 0 : kResetNeeded);
        if (vi != 0) {
            EXPECT_EQ(qoSwitchZR9_close(vi), 0);
        }
    }
}

TEST_F(DeviceOpens, ConflictingTopologiesAreRefusedAndLeaveNothingBehind) {
    constexpr std::uint32_t kSlot = 8;
    modules_->reset(kSlot, kMux64);
    struct Case {
        ViBoolean reset;
        const char* options;
        ViStatus code;
        const char* inText;
    };
    for (const Case& c : {
             // another topology without reset, also when simulating
             Case{VI_FALSE, "DriverSetup=Topology:TK12/2-Wire Dual 32x1 Mux", kResetNeeded,
                  "TK12/2-Wire Dual 32x1 Mux"},
             Case{VI_FALSE, "Simulate=True,DriverSetup=Topology:TK12/2-Wire Dual 32x1 Mux", kResetNeeded, "Reset"},
             // a simulated reset to another model, or to a name too short to have one
             Case{VI_TRUE, "Simulate=True,DriverSetup=Topology:TK21/2-Wire 4x64 Matrix", kInvalidTopology,
                  "TK21/2-Wire 4x64 Matrix"},
             Case{VI_TRUE, "Simulate=True,DriverSetup=Topology:TK1", kInvalidTopology, "TK1"},
         }) {
        SCOPED_TRACE(c.options);
        const EngineSessionProbe probe;
        ViSession vi = 7;
        EXPECT_EQ(open(kSlot, c.reset, c.options, &vi), c.code);
        EXPECT_EQ(vi, 0u);
        const ErrorInfo error = lastError(0);
        EXPECT_EQ(error.code, c.code);
        EXPECT_THAT(error.text, HasSubstr(c.inText));
        EXPECT_TRUE(probe.noSessionLeftSinceStart());
        EXPECT_TRUE(registeredSessions(kSlot).empty());
        EXPECT_EQ(modules_->currentTopology(kSlot), kMux64);
    }

    // A simulated reset within the model leaves the module as it is and simulates the requested topology.
    SessionHelper other;
    ASSERT_EQ(other.call("coreopen\t" + modules_->path(kSlot)), "ok");
    ViSession vi = 0;
    ASSERT_EQ(open(kSlot, VI_TRUE, "Simulate=True,DriverSetup=Topology:TK12/2-Wire Dual 32x1 Mux", &vi), 0)
        << lastError(0).text;
    EXPECT_EQ(modules_->currentTopology(kSlot), kMux64);
    EXPECT_EQ(other.call("coredisconnectall"), "ok");
    EXPECT_EQ(qoSwitchZR9_Connect(vi, "ch40", "com1"), 0);  // com1 is the second bank's: only in the dual mux
    EXPECT_TRUE(registeredSessions(kSlot).empty());
    EXPECT_EQ(qoSwitchZR9_close(vi), 0);
}

TEST_F(DeviceOpens, ALogicalNameOpensItsModuleWithItsOptions) {
    constexpr std::uint32_t kSlot = 9;
    const zr9test::EngineConfiguration configuration(R"({"logicalNames": {"Bench": {"resource": "Module9",
              "options": "DriverSetup=Topology:TK12/2-Wire Dual 32x1 Mux"}}})");
    ViSession vi = 0;
    const ViStatus code = qoSwitchZR9_init(const_cast<ViRsrc>("Bench"), VI_FALSE, VI_FALSE, &vi);
    ASSERT_EQ(code, 0) << lastError(0).text;
    EXPECT_EQ(modules_->currentTopology(kSlot), kDual32);
    EXPECT_THAT(registeredSessions(kSlot), ElementsAre(vi));
    EXPECT_EQ(qoSwitchZR9_close(vi), 0);
}

std::vector<ViSession> closedThroughTheFunction;

ViStatus recordingClose(ViSession vi) {
    closedThroughTheFunction.push_back(vi);
    return qoSwitchZR9_close(vi);
}

TEST_F(DeviceOpens, ASecondOpenInOneProcessClosesTheOlderSessionThroughTheCloseFunction) {
    constexpr std::uint32_t kSlot = 10;
    ViSession first = 0;
    ASSERT_EQ(open(kSlot, VI_TRUE, "", &first), 0) << lastError(0).text;
    ViSession second = 0;
    ASSERT_EQ(open(kSlot, VI_TRUE, "", &second), 0) << lastError(0).text;
    EXPECT_EQ(hxivi::IviWrapper(first).SessionIsAvailable(), VI_FALSE);
    EXPECT_THAT(registeredSessions(kSlot), ElementsAre(second));

    // A replacement serves the sessions opened before it.
    closedThroughTheFunction.clear();
    EXPECT_EQ(qoSwitchZR9_SetCloseFunctionPointer(&recordingClose), 0);
    ViSession third = 0;
    ASSERT_EQ(open(kSlot, VI_FALSE, "", &third), 0) << lastError(0).text;
    EXPECT_THAT(closedThroughTheFunction, ElementsAre(second));
    EXPECT_EQ(qoSwitchZR9_Connect(second, "ch0", "com0"), kInvalidSession);
    EXPECT_EQ(qoSwitchZR9_Connect(third, "ch0", "com0"), 0);

    // Without a close function nothing is closed, and the newer open fails.
    EXPECT_EQ(qoSwitchZR9_SetCloseFunctionPointer(nullptr), 0);
    EXPECT_EQ(qoswitchzr9::closeSessionCallback(third), qoswitchzr9::kNoCloseFunction);
    ViSession fourth = 0;
    EXPECT_EQ(open(kSlot, VI_FALSE, "", &fourth), kResourceInUse);
    EXPECT_EQ(fourth, 0u);
    EXPECT_THAT(registeredSessions(kSlot), ElementsAre(third));
    EXPECT_EQ(qoSwitchZR9_Disconnect(third, "ch0", "com0"), 0);

    EXPECT_EQ(qoSwitchZR9_SetCloseFunctionPointer(&qoSwitchZR9_close), 0);
    EXPECT_EQ(qoSwitchZR9_close(third), 0);
    EXPECT_TRUE(registeredSessions(kSlot).empty());
}

}  // namespace
}  // namespace sessiontest
