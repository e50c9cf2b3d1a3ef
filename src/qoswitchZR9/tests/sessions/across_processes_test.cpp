// One module, two processes: a live holder refuses the other process's open with 0xBFFA4001 and its
// translated text; a holder that closed, or was killed, frees the module.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>

#include "device_modules.h"
#include "hxivi/session/LanguageAccessor.h"
#include "session_calls.h"
#include "session_helper.h"
#include "zr9test/error_texts_install.h"

namespace sessiontest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::uint32_t kSlot = 11;

class AcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zr9test::installErrorTexts(); }
    void SetUp() override {
        modules_ = &DeviceModules::get();
        qoSwitchZR9_ClearError(0);  // the engine keeps the first error of no session until it is read
    }
    void TearDown() override { hxivi::LanguageAccessor::instance().setLanguage(0); }

    ViStatus open(const char* options, ViSession* vi) {
        const std::string name = moduleName(kSlot);
        return qoSwitchZR9_InitWithOptions(const_cast<ViRsrc>(name.c_str()), VI_FALSE, VI_FALSE, options, vi);
    }

    DeviceModules* modules_ = nullptr;
};

TEST_F(AcrossProcesses, ALiveHolderRefusesTheOpenUntilItClosesOrIsKilled) {
    SessionHelper holder({modules_->item(kSlot)});
    const std::string opened = holder.call("open\t" + moduleName(kSlot));
    ASSERT_THAT(opened, StartsWith("ok "));

    ViSession vi = 7;
    EXPECT_EQ(open("", &vi), kResourceInUse);
    EXPECT_EQ(vi, 0u);
    ErrorInfo error = lastError(0);
    EXPECT_EQ(error.code, kResourceInUse);
    EXPECT_THAT(error.text, HasSubstr("A session to this device is already open, in this or another program."));
    // In the language of the refused call (French in code page 1252).
    EXPECT_EQ(open("DriverSetup=Language:fr", &vi), kResourceInUse);
    EXPECT_THAT(lastError(0).text, HasSubstr("Une session vers ce p\xE9riph\xE9rique est d\xE9j\xE0 ouverte"));

    EXPECT_EQ(holder.call("close\t" + opened.substr(3)), "ok");
    ASSERT_EQ(open("", &vi), 0) << lastError(0).text;
    EXPECT_EQ(qoSwitchZR9_close(vi), 0);

    // A holder killed with its session open frees the module as well.
    ASSERT_THAT(holder.call("open\t" + moduleName(kSlot)), StartsWith("ok "));
    EXPECT_EQ(open("", &vi), kResourceInUse);
    holder.kill();
    ASSERT_EQ(open("", &vi), 0) << lastError(0).text;

    // Now this process holds it: another process is refused.
    SessionHelper other({modules_->item(kSlot)});
    EXPECT_EQ(other.call("open\t" + moduleName(kSlot)), "err " + std::to_string(kResourceInUse));
    EXPECT_EQ(qoSwitchZR9_close(vi), 0);
    EXPECT_THAT(other.call("open\t" + moduleName(kSlot)), StartsWith("ok "));
}

}  // namespace
}  // namespace sessiontest
