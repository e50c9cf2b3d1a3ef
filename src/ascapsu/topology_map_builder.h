// Builds a model's topology map from its topology classes.
#pragma once

#include <memory>
#include <string>

#include "ascapsu/caps_records.h"

namespace ascapsu {

// Creates one Topology and files it under the given name, with the map as its owner. Topology
// needs a default constructor and must derive from TopologyCaps, whose virtual destructor lets the
// map delete it through the base type. Nothing ties the name to the class, so a mismatched pair
// still compiles. The order of calls doesn't affect the map, which sorts by name, but the names
// decide which entry a default topology index selects.
template <typename Topology>
void addTopology(TopologyMap& map, const char* name) {
  // The key is a copy of name, which must not be null. If the name is already present, emplace
  // keeps the first entry and the new object is destroyed without any report, so names have to be
  // unique within a model. An allocation failure passes to the caller; in getTopologyCaps that
  // abandons the half-built map, and the next call builds it afresh.
  map.emplace(std::string(name), std::make_unique<const Topology>());
}

// One topology subclass that only sets its values.
#define ASCAPSU_TOPOLOGY(CLASS, WIRES, ROWS, COLUMNS, BANKS) \
  class CLASS final : public TopologyCaps {                  \
   public:                                                   \
    CLASS() noexcept : TopologyCaps(WIRES, ROWS, COLUMNS, BANKS) {} \
  };

// The three per-model records, each a subclass that only sets its values.
#define ASCAPSU_MODEL_RECORDS(MODEL, DEVICE_ARGS, TIMING_ARGS, SIGNAL_ARGS)           \
  class DeviceCaps##MODEL final : public DeviceCaps {                                   \
   public:                                                                               \
    DeviceCaps##MODEL() : DeviceCaps DEVICE_ARGS {}                                      \
  };                                                                                     \
  class TimingCaps##MODEL final : public TimingCaps {                                   \
   public:                                                                               \
    TimingCaps##MODEL() noexcept : TimingCaps TIMING_ARGS {}                            \
  };                                                                                     \
  class SignalCaps##MODEL final : public SignalCaps {                                   \
   public:                                                                               \
    SignalCaps##MODEL() noexcept : SignalCaps SIGNAL_ARGS {}                            \
  };                                                                                     \
  const DeviceCaps& Capabilities##MODEL::getDeviceCaps() const {                         \
    static const DeviceCaps##MODEL& caps = *new DeviceCaps##MODEL; /* lives until exit */       \
    return caps;                                                                         \
  }                                                                                      \
  const TimingCaps& Capabilities##MODEL::getTimingCaps() const {                         \
    static const TimingCaps##MODEL& caps = *new TimingCaps##MODEL; /* lives until exit */       \
    return caps;                                                                         \
  }                                                                                      \
  const SignalCaps& Capabilities##MODEL::getSignalCaps() const {                         \
    static const SignalCaps##MODEL& caps = *new SignalCaps##MODEL; /* lives until exit */       \
    return caps;                                                                         \
  }

}  // namespace ascapsu
