// The installed version file is the one the plug-in's revision text reads.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "qoswitchzr9/driver_revision.h"
#include "zr9test/error_texts_install.h"
#include "zr9test/plugin_version_install.h"

namespace {

TEST(PluginVersionInstall, TheRevisionTextCarriesTheInstalledVersion) {
    zr9test::installErrorTexts();
    EXPECT_EQ(zr9test::installPluginVersion("2.5.1"),
              std::string(zr9test::kDefaultSharedFolder) + "\\qoHexaline\\version\\qoSwitchZR9.txt");
    EXPECT_EQ(qoswitchzr9::composeDriverRevision(),
              "Driver: RU-VEZAVA for SwitchZR9 Device Support 2.5.1, Compiler: MSVC 14.00");
    zr9test::installPluginVersion();  // a second install replaces the text
    EXPECT_EQ(qoswitchzr9::composeDriverRevision(), std::string("Driver: RU-VEZAVA for SwitchZR9 Device Support ") +
                                                        zr9test::kDefaultPluginVersion + ", Compiler: MSVC 14.00");
}

TEST(PluginVersionInstall, WithoutASharedFolderNothingIsWritten) {
    EXPECT_THROW(zr9test::installPluginVersion("1.0"), std::runtime_error);
}

}  // namespace
