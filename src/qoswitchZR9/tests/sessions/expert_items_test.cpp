// Opening by the alias the switch expert gave a module of the device host: the framework stand-in
// loads the installed expert, which publishes the host's modules as items.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <standin/expert_install.h>

#include <string>

#include "device_modules.h"
#include "session_calls.h"
#include "session_helper.h"
#include "zr9test/error_texts_install.h"

namespace sessiontest {
namespace {

using ::testing::StartsWith;

constexpr std::uint32_t kSlot = 12;
constexpr const char* kAlias = "PXI1Slot12";  // chassis 1, slot 12

class ExpertItems : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zr9test::installErrorTexts(); }
    void SetUp() override {
        modules_ = &DeviceModules::get();
        modules_->replaceWithNew(kSlot);  // never reset, whatever ran before
        standin::sysapi::installSwitchExpert();
        qoSwitchZR9_ClearError(0);
    }
    // The expert's threads end before the process does; uninstalled, it is loaded by no later
    // test of the process (its device watcher would see their modules come and go).
    void TearDown() override {
        standin_sysapi_unloadExpert(u"ru-vezava");
        standin::sysapi::uninstallSwitchExpert();
    }

    DeviceModules* modules_ = nullptr;
};

TEST_F(ExpertItems, AModuleOpensByTheAliasTheExpertGaveItAndIsHeldAgainstOtherProcesses) {
    ViSession vi = 0;
    // Never reset: it takes the topology the expert's configuration gives it.
    ASSERT_EQ(qoSwitchZR9_init(const_cast<ViRsrc>("pxi1slot12"), VI_FALSE, VI_FALSE, &vi), 0) << lastError(0).text;
    EXPECT_EQ(modules_->currentTopology(kSlot), kMux64);
    EXPECT_EQ(qoSwitchZR9_Connect(vi, "ch5", "com0"), 0) << lastError(vi).text;

    SessionHelper other;
    EXPECT_EQ(other.call(std::string("open\t") + kAlias), "err " + std::to_string(kResourceInUse));
    EXPECT_EQ(qoSwitchZR9_close(vi), 0);
    EXPECT_THAT(other.call(std::string("open\t") + kAlias), StartsWith("ok "));
}

}  // namespace
}  // namespace sessiontest
