// The controllers that depend on the model record: enumeration (settling times, layout values),
// relay counts and the resistance measurement. Destruction issues the relay-count stop request.
#pragma once

#include "qoapal/status.h"
#include "qozr9_driver/controllers/enumeration_controller.h"
#include "qozr9_driver/controllers/relay_count_controller.h"
#include "qozr9_driver/controllers/resistance_measurement_controller.h"
#include "qozr9_driver/controllers/slot_ram_access_controller.h"
#include "qozr9_driver/zr9_model_record.h"
#include "qozr9_driver/zr9_register_maps.h"

namespace qozr9_driver {

class ZR9ProductSpecificControllers {
 public:
  ZR9ProductSpecificControllers(const ZR9ModelRecord& model, ZR9RegisterMaps& maps, SlotRAMAccessController& slotRam,
                                nQOAPALS100::tStatus& status) noexcept;
  virtual ~ZR9ProductSpecificControllers() = default;
  ZR9ProductSpecificControllers(const ZR9ProductSpecificControllers&) = delete;
  ZR9ProductSpecificControllers& operator=(const ZR9ProductSpecificControllers&) = delete;

  EnumerationController& enumeration() noexcept { return enumeration_; }
  RelayCountController& relayCount() noexcept { return relayCount_; }
  ResistanceMeasurementController& resistance() noexcept { return resistance_; }
  // The module is gone: destruction leaves its registers alone.
  void hardwareRemoved() noexcept { relayCount_.hardwareRemoved(); }

 private:
  EnumerationController enumeration_;
  RelayCountController relayCount_;
  ResistanceMeasurementController resistance_;
};

}  // namespace qozr9_driver
