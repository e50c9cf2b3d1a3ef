// A library with thread-local storage of the size of the engine stand-in's: a program that loads
// it gets a block of it per thread from the C library's allocator.
#include <cstdlib>

namespace {

struct Slot {
  void* held = nullptr;
  char spare[40] = {};
};
static_assert(sizeof(Slot) == 48);

thread_local Slot slot;

}  // namespace

// Puts a new heap block into the calling thread's slot; answers where the slot lies.
extern "C" __attribute__((visibility("default"))) void* zr9HoldInThreadStorage() {
  std::free(slot.held);
  slot.held = std::malloc(100);
  return &slot;
}

// Forgets the slot's block without freeing it.
extern "C" __attribute__((visibility("default"))) void zr9DropFromThreadStorage() { slot.held = nullptr; }
