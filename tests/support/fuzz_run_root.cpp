// Linked into every fuzz target that makes no machine root of its own: the run gets one in the
// temporary folder, made before any of the target's code runs and removed when the run ends, so a
// fuzz run neither writes into the user's stand-in machine root nor leaves anything behind.
#include <standin/unload_experts.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class FuzzRunRoot {
 public:
  FuzzRunRoot() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "zr9-fuzz-root-XXXXXX").string();
    if (error || ::mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "fuzz run: cannot create a machine root in the temporary folder\n");
      std::abort();
    }
    root_ = pattern;
    ::setenv("STANDIN_ROOT", root_.c_str(), 1);
  }
  ~FuzzRunRoot() {
    // Threads that watch the root and write into it end first.
    standin::sysapi::unloadExpertsIfLoaded();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FuzzRunRoot(const FuzzRunRoot&) = delete;
  FuzzRunRoot& operator=(const FuzzRunRoot&) = delete;

 private:
  std::filesystem::path root_;
};

const FuzzRunRoot gRoot;

}  // namespace
