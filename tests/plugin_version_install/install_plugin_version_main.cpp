// zr9_install_plugin_version [VERSION]: installs the plug-in's version file on the stand-in machine
// root (STANDIN_ROOT) for the run command and the examples.
#include <exception>
#include <iostream>

#include "zr9test/plugin_version_install.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: zr9_install_plugin_version [version]\n";
        return 2;
    }
    try {
        const std::string file = zr9test::installPluginVersion(argc == 2 ? argv[1] : zr9test::kDefaultPluginVersion);
        std::cout << "plug-in version file installed as " << file << "\n";
    } catch (const std::exception& e) {
        std::cerr << "zr9_install_plugin_version: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
