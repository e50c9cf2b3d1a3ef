// Fixture files for the topology readers: a paths object that maps "<name>" to
// C:\fixtures\<name>.top and every name to one relay-name file C:\fixtures\relays.shw.
#pragma once

#include <gtest/gtest.h>
#include <zr9test/machine_root.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sass/topology_file_paths.h"

namespace sasstest {

inline void writeFixture(const std::string& fileName, const std::string& content) {
    const auto folder = zr9test::machineRoot() / "C" / "fixtures";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / fileName, std::ios::binary | std::ios::trunc) << content;
}

inline void removeFixture(const std::string& fileName) {
    std::filesystem::remove(zr9test::machineRoot() / "C" / "fixtures" / fileName);
}

class FixturePaths : public sass::TopologyFilePathsInterface {
public:
    std::string topologyFilePath(const char* topologyName) override {
        return "C:\\fixtures\\" + std::string(topologyName) + ".top";
    }
    std::string switchNamesFilePath(const char*) override { return "C:\\fixtures\\relays.shw"; }
};

}  // namespace sasstest
