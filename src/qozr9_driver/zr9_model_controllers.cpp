#include "qozr9_driver/zr9_model_controllers.h"

namespace qozr9_driver {

namespace {

// A model record never fails to give its parts; an empty part keeps the measurement at zeros.
ZR9DeviceCaps capsOf(const ZR9ModelRecord& model) noexcept {
  nQOAPALS100::tStatus own;
  const ZR9DeviceCaps* caps = model.getDeviceCaps(own);
  return caps == nullptr ? ZR9DeviceCaps() : *caps;
}

}  // namespace

ZR9ProductSpecificControllers::ZR9ProductSpecificControllers(const ZR9ModelRecord& model, ZR9RegisterMaps& maps,
                                                             SlotRAMAccessController& slotRam,
                                                             nQOAPALS100::tStatus& status) noexcept
    : enumeration_(model, maps.slot(), status),
      relayCount_(maps.base(), maps.slotRam(), slotRam, status),
      resistance_(capsOf(model).measurementDelayMs, capsOf(model).measurementRegister28Value,
                  capsOf(model).measurementRegister2CValue, maps.base(), status) {}

}  // namespace qozr9_driver
