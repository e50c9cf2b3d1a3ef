/*
 * Records a memory-full status when a class list cannot be copied, and gives the driver's
 * device-interface class as the platform layer's GUID type.
 */
#include "qoswitch_sae/pnp_thread.h"

#include <cstring>

#include <zr9/identity.h>

namespace nQOAPAL000 {

namespace detail {
void classListCopyFailed(nQOAPALS100::tStatus& status) noexcept {
    status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kMemoryFull, ZR9_COMPONENT_NAME, "tVector.ipp", 751);
}
}  // namespace detail

nQOAPALS100_tGUID driverInterfaceClass() noexcept { return zr9::interfaceClassAs<nQOAPALS100_tGUID>(); }

}  // namespace nQOAPAL000
