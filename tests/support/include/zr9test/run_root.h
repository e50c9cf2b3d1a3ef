// A machine root for a whole run of a program that is not a GoogleTest program (a benchmark, a fuzz
// target): without STANDIN_ROOT (or when the run must not touch the one it names), one of the run's
// own in the temporary folder, removed when this goes, so a run leaves nothing where it started nor
// in the temporary folder. A root the caller named stays as it is.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <standin/unload_experts.h>

namespace zr9test {

class RunRoot {
 public:
  explicit RunRoot(const char* prefix, bool evenIfGiven = false) {
    if (const char* given = std::getenv("STANDIN_ROOT"); !evenIfGiven && given != nullptr && *given != 0) {
      path_ = given;
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    own_ = true;
    ::setenv("STANDIN_ROOT", path_.c_str(), 1);
  }
  ~RunRoot() {
    if (!own_) return;
    // Threads that watch the root and write into it end first.
    standin::sysapi::unloadExpertsIfLoaded();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  RunRoot(const RunRoot&) = delete;
  RunRoot& operator=(const RunRoot&) = delete;
  bool made() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool own_ = false;
};

}  // namespace zr9test
