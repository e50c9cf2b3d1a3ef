#include "pending_injection.h"

namespace devhost {

bool PendingInjection::take() {
  std::uint32_t left = remaining_.load();
  // Requests of several threads may race for the last injected answer: exactly one wins it.
  while (left != 0) {
    if (remaining_.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace devhost
