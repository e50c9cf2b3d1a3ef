// A requesting process whose memory is this process's: addresses are pointers, and one range
// can be made inaccessible.
#pragma once

#include <cstdint>
#include <cstring>

#include "armki/requestor.h"
#include "qoapal/kernel/component.h"

namespace armkitest {

// Copies directly through pointers and applies the same checks in both directions, so a test can
// provoke a copy failure by setting the denied range.
class LocalRequestor final : public armki::Requestor {
 public:
  std::uint64_t deniedFirst = 1;
  std::uint64_t deniedLast = 0;  // empty by default
  // Both counters rise only when bytes are really moved; empty and refused copies leave them
  // alone.
  int copiesIn = 0;
  int copiesOut = 0;

  void copyFromUser(std::uint64_t address, void* destination, std::uint64_t count,
                    nQOAPALS100::tStatus& status) noexcept override {
    // A count of 0 must leave here, because the overlap check computes count - 1.
    if (status.isFatal() || count == 0) return;
    if (!reachable(address, count, status)) return;
    ++copiesIn;
    std::memcpy(destination, reinterpret_cast<const void*>(address), count);
  }
  void copyToUser(std::uint64_t address, const void* source, std::uint64_t count,
                  nQOAPALS100::tStatus& status) noexcept override {
    if (status.isFatal() || count == 0) return;
    if (!reachable(address, count, status)) return;
    ++copiesOut;
    std::memcpy(reinterpret_cast<void*>(address), source, count);
  }

 private:
  bool reachable(std::uint64_t address, std::uint64_t count, nQOAPALS100::tStatus& status) noexcept {
    // Both ranges include their last byte: 9 bytes at 100 cover 100 to 108 and overlap a denied
    // range of 103 to 103.
    const bool overlaps = address <= deniedLast && deniedFirst <= address + count - 1;
    // Null and ranges that wrap past the top of the address space fail as well.
    if (address == 0 || address + count < address || overlaps) {
      nQOAPAL000::recordFailure(status, -52005, "test/requestor", 1);
      return false;
    }
    return true;
  }
};

inline std::uint64_t addressOf(const void* p) { return reinterpret_cast<std::uint64_t>(p); }

}  // namespace armkitest
