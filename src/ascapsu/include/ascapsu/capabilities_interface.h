// The capabilities of one module model. Results are constant and valid until process exit.
#pragma once

#include "ascapsu/caps_records.h"

namespace ascapsu {

class CapabilitiesInterface {
 public:
  virtual ~CapabilitiesInterface() = default;
  virtual const DeviceCaps& getDeviceCaps() const = 0;
  virtual const TimingCaps& getTimingCaps() const = 0;
  virtual const SignalCaps& getSignalCaps() const = 0;
  virtual const TopologyMap& getTopologyCaps() const = 0;

  // The entry at the default topology index, in map order; null when the index is out of range.
  const TopologyMap::value_type* defaultTopology() const;
};

// One class per model; they hold no data.
#define ASCAPSU_DECLARE_MODEL(MODEL)                              \
  class Capabilities##MODEL final : public CapabilitiesInterface { \
   public:                                                        \
    const DeviceCaps& getDeviceCaps() const override;             \
    const TimingCaps& getTimingCaps() const override;             \
    const SignalCaps& getSignalCaps() const override;             \
    const TopologyMap& getTopologyCaps() const override;          \
  };

ASCAPSU_DECLARE_MODEL(TK11)
ASCAPSU_DECLARE_MODEL(TK12)
ASCAPSU_DECLARE_MODEL(TK13)
ASCAPSU_DECLARE_MODEL(TK21)
ASCAPSU_DECLARE_MODEL(TK22)
ASCAPSU_DECLARE_MODEL(TK23)
ASCAPSU_DECLARE_MODEL(TK31)
ASCAPSU_DECLARE_MODEL(TK32)
ASCAPSU_DECLARE_MODEL(TK33)

#undef ASCAPSU_DECLARE_MODEL

}  // namespace ascapsu
