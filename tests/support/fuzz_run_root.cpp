// Linked into every fuzz target that makes no machine root of its own: the run gets one in the
// temporary folder, made before any of the target's code runs and removed when the run ends, so a
// fuzz run neither writes into the user's stand-in machine root nor leaves anything behind.
#include <cstdio>
#include <cstdlib>

#include "zr9test/run_root.h"

namespace {

struct FuzzRunRoot : zr9test::RunRoot {
  FuzzRunRoot() : RunRoot("zr9-fuzz-root", true) {
    if (made()) return;
    std::fprintf(stderr, "fuzz run: cannot create a machine root in the temporary folder\n");
    std::abort();
  }
};

const FuzzRunRoot gRoot;

}  // namespace
