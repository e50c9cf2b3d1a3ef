// The names ("Model/Topology") of every topology file the data build generates, in sorted order,
// for tests that go over all installed topologies.
#pragma once

#include <zr9test/topology_install.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace zr9test {

inline std::vector<std::string> installedTopologyNames() {
    std::vector<std::string> result;
    for (const auto& model : std::filesystem::directory_iterator(generatedTopologyDataDir())) {
        if (!model.is_directory()) continue;
        for (const auto& file : std::filesystem::directory_iterator(model.path())) {
            if (file.path().extension() == ".top") {
                result.push_back(model.path().filename().string() + "/" + file.path().stem().string());
            }
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace zr9test
