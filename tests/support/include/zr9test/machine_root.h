// Every test process runs on its own temporary stand-in machine root, removed at exit
// unless ZR9_KEEP_ROOT is set. A test process started by another one (a death test's child)
// makes its root inside its parent's, so even a child that dies leaves nothing behind.
#pragma once
#include <filesystem>
#include <string>

namespace zr9test {

// The machine root of this test process (the value of STANDIN_ROOT).
std::filesystem::path machineRoot();

// Path of a file in the source tree (for fixtures and installed data).
std::filesystem::path sourcePath(const std::string& relative);

// Path in the build tree (for built libraries and programs).
std::filesystem::path binaryPath(const std::string& relative);

// While it lives, STANDIN_ROOT names an empty root of the running test's own below the process's
// (no device database, registry or shared folder another test made); it goes when this does.
class OwnTestRoot {
 public:
  explicit OwnTestRoot(const std::string& prefix);
  ~OwnTestRoot();
  OwnTestRoot(const OwnTestRoot&) = delete;
  OwnTestRoot& operator=(const OwnTestRoot&) = delete;
  const std::filesystem::path& path() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace zr9test
