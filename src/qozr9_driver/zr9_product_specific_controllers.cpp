/*
 * Builds the enumeration from the model record and slot map, and the relay count from the base and
 * slot RAM maps, both reporting into one status.
 */
#include "qozr9_driver/zr9_product_specific_controllers.h"

namespace qozr9_driver {

ZR9ProductSpecificControllers::ZR9ProductSpecificControllers(const ZR9ModelRecord& model, ZR9RegisterMaps& maps,
                                                             SlotRAMAccessController& slotRam,
                                                             nQOAPALS100::tStatus& status) noexcept
    : enumeration_(model, maps.slot(), status), relayCount_(maps.base(), maps.slotRam(), slotRam, status) {}

}  // namespace qozr9_driver
