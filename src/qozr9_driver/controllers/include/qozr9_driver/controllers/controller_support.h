// What the module FPGA's controllers share: the two clocks they wait on, shadow field updates,
// and a poller that spins on the performance counter.
#pragma once

#include <cstdint>

#include "armgen/register_map.h"
#include "atut/poller/clock.h"
#include "atut/poller/poller.h"
#include "qoapal/kernel/component.h"

namespace qozr9_driver {

// Tests hand in clocks of their own; the driver uses the kernel's.
struct ControllerClocks {
  atut::poller::Clock* tick = &atut::poller::tickClock();
  atut::poller::Clock* counter = &atut::poller::counterClock();
};

// A field update: the shadow changes, and is marked dirty, only when the value changes.
inline void setShadowBits(armgen::RegisterEntry& entry, std::uint32_t mask, std::uint32_t value) noexcept {
  const std::uint32_t next = (entry.shadow & ~mask) | (value & mask);
  if (next == entry.shadow) return;
  entry.shadow = next;
  entry.dirty = 1;
}

// Polls with initial interval 0 us and maximum 1 us, spinning on the counter clock.
inline atut::poller::Poller spinningPoller(const ControllerClocks& clocks, std::int32_t timeoutCode) noexcept {
  return atut::poller::Poller({0, 1, timeoutCode, nullptr}, *clocks.counter, atut::poller::Pause::spin);
}

// Spins on the counter clock for `microseconds`.
void spinFor(const ControllerClocks& clocks, std::uint64_t microseconds) noexcept;

}  // namespace qozr9_driver
