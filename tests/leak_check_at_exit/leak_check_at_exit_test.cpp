// Under AddressSanitizer every program ends with the leak check, also while a thread still holds a
// block of a loaded library's thread-local storage (at exit the main thread always does). A block
// that starts 16 bytes into a page is where the run time's guess of its bounds crashed the check
// (cmake/sanitizer_defaults.c): the program here steers its block onto that spot.
#include <dlfcn.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zr9test/fresh_process.h"

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kSpot = 16;
constexpr std::size_t kStorageSize = 48;  // the module's thread-local storage, one block per thread

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

[[noreturn]] void fail(const char* what, int code) {
  std::fprintf(stderr, "%s\n", what);
  std::_Exit(code);
}

// Loads the module and has its storage made for this thread on the spot, holding a heap block
// (dropped again unless keep). Blocks of the storage's size are taken until the allocator's next
// one lies there; they are given back afterwards.
void holdABlockOnTheSpot(bool keep) {
  void* module = dlopen(THREAD_STORAGE_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) fail(dlerror(), 2);
  auto* hold = reinterpret_cast<void* (*)()>(dlsym(module, "zr9HoldInThreadStorage"));
  auto* drop = reinterpret_cast<void (*)()>(dlsym(module, "zr9DropFromThreadStorage"));
  if (hold == nullptr || drop == nullptr) fail("the module lacks its functions", 2);

  std::vector<void*> taken;
  taken.reserve(kPage);
  taken.push_back(std::malloc(kStorageSize));
  while (taken.size() < kPage) {
    taken.push_back(std::malloc(kStorageSize));
    const std::uintptr_t stride = address(taken.back()) - address(taken[taken.size() - 2]);
    if ((address(taken.back()) + stride) % kPage == kSpot) break;
  }
  const void* storage = hold();
  for (void* block : taken) std::free(block);
  if (address(storage) % kPage != kSpot) fail("the thread's storage did not land on the spot", 3);
  if (!keep) drop();
}

bool endedOtherThanWithZero(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

// Each case's program is a fresh process of this one (an exec, not a bare fork).
class LeakCheckAtExit : public ::testing::Test {
 protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }

 private:
  std::string style_;
};

TEST_F(LeakCheckAtExit, ABlockHeldInALoadedLibrarysThreadStorageIsNoLeakAndTheCheckEndsCleanly) {
  EXPECT_EXIT(
      {
        holdABlockOnTheSpot(true);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LeakCheckAtExit, ABlockDroppedFromThatStorageIsReportedAsALeak) {
  EXPECT_EXIT(
      {
        holdABlockOnTheSpot(false);
        std::exit(0);
      },
      endedOtherThanWithZero, "LeakSanitizer: detected memory leaks.*Direct leak of 100 byte");
}

// A test's body run in a fresh process ends that process without its exit-time check: the runner
// looks for the body's leaks itself.
void* volatile gLost = nullptr;

TEST(FreshProcessLeaks, ALeakInTheBodyFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(zr9test::runInFreshProcess([] {
                            gLost = std::malloc(77);
                            gLost = nullptr;
                          }),
                          "memory leaked");
  zr9test::runInFreshProcess([] {
    gLost = std::malloc(77);
    std::free(gLost);
    gLost = nullptr;
  });
}

}  // namespace
