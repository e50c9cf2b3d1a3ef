// The installed version file is the one the plug-in's revision text reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "qoswitchzr9/driver_revision.h"
#include "zr9test/error_texts_install.h"
#include "zr9test/machine_root.h"
#include "zr9test/plugin_version_install.h"

namespace {

// Each test runs on a machine root of its own below the process's: it starts with an empty registry
// and no shared folder, whatever another test installed.
class PluginVersionInstall : public ::testing::Test {
private:
    zr9test::OwnTestRoot root_{"plugin-version-"};
};

TEST_F(PluginVersionInstall, TheRevisionTextCarriesTheInstalledVersion) {
    zr9test::installErrorTexts();
    EXPECT_EQ(zr9test::installPluginVersion("2.5.1"),
              std::string(zr9test::kDefaultSharedFolder) + "\\qoHexaline\\version\\qoSwitchZR9.txt");
    EXPECT_EQ(qoswitchzr9::composeDriverRevision(),
              "Driver: RU-VEZAVA for SwitchZR9 Device Support 2.5.1, Compiler: MSVC 14.00");
    zr9test::installPluginVersion();  // a second install replaces the text
    EXPECT_EQ(qoswitchzr9::composeDriverRevision(), std::string("Driver: RU-VEZAVA for SwitchZR9 Device Support ") +
                                                        zr9test::kDefaultPluginVersion + ", Compiler: MSVC 14.00");
}

TEST_F(PluginVersionInstall, WithoutASharedFolderNothingIsWritten) {
    EXPECT_THROW(zr9test::installPluginVersion("1.0"), std::runtime_error);
}

}  // namespace
