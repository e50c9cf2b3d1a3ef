/*
 * Lays five register maps over fixed windows of BAR0 and publishes them with the dispatcher.
 * Position i in kNames belongs to position i in the constructor's array, so both must change
 * together.
 */
#include "qozr9_driver/zr9_register_maps.h"

namespace qozr9_driver {
namespace {
constexpr std::uint32_t kWhole = 0xFFFFFFFFu;
}  // namespace

const char* const ZR9RegisterMaps::kNames[kNameCount] = {
    "ZR9BaseRegMap", "ZR9ThreadRegisterMap", "ZR9SlotRegisterMap", "ZR9SlotRamRegisterMap", "ArdentQuillSourceStreams",
};

ZR9RegisterMaps::ZR9RegisterMaps(std::uint64_t bar0, armki::ARMDispatcher& dispatcher, armgen::Status& status) noexcept
    : dispatcher_(&dispatcher),
      baseWindow_{bar0 + 0x22000, 240},
      threadWindow_{bar0 + 0x24000, 44},
      slotWindow_{bar0 + 0x26000, 260},
      slotRamWindow_{bar0 + 0x27000, 8192},
      sourceStreamsWindow_{bar0 + 0x22100, 8},
      base_(baseWindow_, 0, 0, kWhole),
      thread_(threadWindow_, 0, 0, kWhole),
      slot_(slotWindow_, 0, 0, kWhole),
      slotRam_(slotRamWindow_, 0, 0, kWhole),
      sourceStreams_(sourceStreamsWindow_, 0, 0, kWhole) {
  if (status.isFatal()) return;
  armgen::RegisterMap* const maps[kNameCount] = {&base_, &thread_, &slot_, &slotRam_, &sourceStreams_};
  for (std::uint32_t i = 0; i < kNameCount; ++i) dispatcher_->addRegisterMap(kNames[i], *maps[i], status);
}

ZR9RegisterMaps::~ZR9RegisterMaps() {
  // The test comes before the decrement, so i runs from 4 to 0 without wrapping.
  for (std::uint32_t i = kNameCount; i-- > 0;) {
    // A fresh status keeps one failed removal from affecting the next.
    armgen::Status removal;
    dispatcher_->removeRegisterMap(kNames[i], removal);
  }
}

}  // namespace qozr9_driver
