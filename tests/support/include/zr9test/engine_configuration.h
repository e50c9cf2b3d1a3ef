// The IVI engine's configuration file (logical names, virtual channel names) on this test
// process's machine root, removed when its owner goes.
#pragma once

#include <filesystem>
#include <string>

#include "zr9test/machine_root.h"
#include "zr9test/owned_file.h"

namespace zr9test {

class EngineConfiguration : public OwnedFile {
 public:
  explicit EngineConfiguration(const std::string& json) : OwnedFile(location(), json) {}

  static std::filesystem::path location() {
    return machineRoot() / "C" / "ProgramData" / "IviEngine" / "engine_configuration.json";
  }
};

}  // namespace zr9test
