// Machine-root state owned by one test: gone when the test starts and again when it ends, however
// it ends, so no test finds what another one left on the process's machine root.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "standin/machine_root.h"

namespace standin_test {

// A file or folder by its Windows path.
class ScratchPath {
 public:
  explicit ScratchPath(std::u16string windowsPath) : windows_(std::move(windowsPath)) {
    DWORD error = 0;
    if (!standin::hostPathOf(windows_, host_, error)) {
      ADD_FAILURE() << "no host path, error " << error;
      return;
    }
    remove();
  }
  ~ScratchPath() { remove(); }
  ScratchPath(const ScratchPath&) = delete;
  ScratchPath& operator=(const ScratchPath&) = delete;

  const std::u16string& windows() const { return windows_; }
  const std::filesystem::path& host() const { return host_; }

 private:
  void remove() const {
    if (host_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(host_, ignored);
  }
  std::u16string windows_;
  std::filesystem::path host_;
};

// The registry: a test starts on hives without keys, and its keys go with it.
class FreshRegistry {
 public:
  FreshRegistry() { remove(); }
  ~FreshRegistry() { remove(); }
  FreshRegistry(const FreshRegistry&) = delete;
  FreshRegistry& operator=(const FreshRegistry&) = delete;

 private:
  static void remove() {
    std::error_code ignored;
    std::filesystem::remove(standin::machineRoot() / "registry" / "store", ignored);
  }
};

}  // namespace standin_test
