#include "zr9test/machine_root.h"

#include <gtest/gtest.h>
#include <standin/unload_experts.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace zr9test {
namespace {

// Names the root of the test process to the processes it starts.
constexpr const char* kOwnRootVariable = "ZR9_TEST_ROOT";

// A test process started by another one (a death test's child, an isolated run) makes its root
// inside its parent's: a child that dies on purpose cannot remove its own, and the parent's
// removal takes it along.
std::filesystem::path folderForTheRoot() {
  const char* parent = std::getenv(kOwnRootVariable);
  std::error_code error;
  if (parent != nullptr && *parent != 0 && std::filesystem::is_directory(parent, error)) return parent;
  return std::filesystem::temp_directory_path();
}

class MachineRootEnvironment : public ::testing::Environment {
 public:
  MachineRootEnvironment() {
    std::string pattern = (folderForTheRoot() / "zr9-root-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary machine root");
    }
    root_ = pattern;
    ::setenv("STANDIN_ROOT", root_.c_str(), 1);
    ::setenv(kOwnRootVariable, root_.c_str(), 1);
  }
  ~MachineRootEnvironment() override {
    // Threads that watch the root and write into it end first: a listener woken by the removal
    // would make its folders again.
    standin::sysapi::unloadExpertsIfLoaded();
    if (std::getenv("ZR9_KEEP_ROOT") == nullptr) {
      std::error_code ignored;
      std::filesystem::remove_all(root_, ignored);
    }
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

MachineRootEnvironment& environment() {
  // Created before main runs, so every static object of the test sees STANDIN_ROOT.
  static MachineRootEnvironment* env = [] {
    auto* e = new MachineRootEnvironment();
    ::testing::AddGlobalTestEnvironment(e);  // gtest owns and deletes it
    return e;
  }();
  return *env;
}

[[maybe_unused]] const bool registered = (environment(), true);

}  // namespace

std::filesystem::path machineRoot() { return environment().root(); }
std::filesystem::path sourcePath(const std::string& relative) { return std::filesystem::path(ZR9_SOURCE_DIR) / relative; }
std::filesystem::path binaryPath(const std::string& relative) { return std::filesystem::path(ZR9_BINARY_DIR) / relative; }

OwnTestRoot::OwnTestRoot(const std::string& prefix)
    : root_(machineRoot() / (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_);
  ::setenv("STANDIN_ROOT", root_.c_str(), 1);
}

OwnTestRoot::~OwnTestRoot() {
  ::setenv("STANDIN_ROOT", machineRoot().c_str(), 1);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

}  // namespace zr9test
