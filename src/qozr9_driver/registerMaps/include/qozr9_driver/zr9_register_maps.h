// The module FPGA's five register maps, each over its fixed window of the mapped BAR0, registered
// by name with the module's dispatcher and removed again in reverse. Construction touches no
// hardware.
#pragma once

#include <cstdint>

#include "armgen/register_map.h"
#include "armki/arm_dispatcher.h"
#include "qozr9_driver_codegen/armgen/ArdentQuillSourceStreams.h"
#include "qozr9_driver_codegen/armgen/ZR9BaseRegMap.h"
#include "qozr9_driver_codegen/armgen/ZR9SlotRamRegisterMap.h"
#include "qozr9_driver_codegen/armgen/ZR9SlotRegisterMap.h"
#include "qozr9_driver_codegen/armgen/ZR9ThreadRegisterMap.h"

namespace qozr9_driver {

class ZR9RegisterMaps {
 public:
  static constexpr std::uint32_t kNameCount = 5;
  static const char* const kNames[kNameCount];

  // With an error in the status afterwards the creator destroys the set at once.
  ZR9RegisterMaps(std::uint64_t bar0, armki::ARMDispatcher& dispatcher, armgen::Status& status) noexcept;
  // Removes the five names in reverse, each with a status of its own; reports nothing.
  virtual ~ZR9RegisterMaps();
  ZR9RegisterMaps(const ZR9RegisterMaps&) = delete;
  ZR9RegisterMaps& operator=(const ZR9RegisterMaps&) = delete;

  qozr9_driver_codegen::ZR9BaseRegMap& base() noexcept { return base_; }
  qozr9_driver_codegen::ZR9ThreadRegisterMap& thread() noexcept { return thread_; }
  qozr9_driver_codegen::ZR9SlotRegisterMap& slot() noexcept { return slot_; }
  qozr9_driver_codegen::ZR9SlotRamRegisterMap& slotRam() noexcept { return slotRam_; }
  qozr9_driver_codegen::ArdentQuillSourceStreams& sourceStreams() noexcept { return sourceStreams_; }

 private:
  armki::ARMDispatcher* dispatcher_;
  armgen::MapWindow baseWindow_;
  armgen::MapWindow threadWindow_;
  armgen::MapWindow slotWindow_;
  armgen::MapWindow slotRamWindow_;
  armgen::MapWindow sourceStreamsWindow_;
  qozr9_driver_codegen::ZR9BaseRegMap base_;
  qozr9_driver_codegen::ZR9ThreadRegisterMap thread_;
  qozr9_driver_codegen::ZR9SlotRegisterMap slot_;
  qozr9_driver_codegen::ZR9SlotRamRegisterMap slotRam_;
  qozr9_driver_codegen::ArdentQuillSourceStreams sourceStreams_;
};

}  // namespace qozr9_driver
