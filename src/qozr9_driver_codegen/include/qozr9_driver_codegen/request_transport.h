// How the user-side proxy sends one request record and folds the outcome into the caller's status.
#pragma once

#include <cstdint>

#include "qoapal/interface_proxy.h"
#include "qoapal/status.h"

namespace qozr9_driver_codegen {

inline std::int32_t callerCode(const nQOAPALS100::tStatus& status) noexcept { return status.code; }

inline std::uint64_t addressOf(const void* pointer) noexcept {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Sends the records through the transport's ioctl. A failed device-control call, or a completion that
// did not fill the whole output record, is a transport failure merged into the caller's status; then
// false is returned and the output must not be read.
bool sendRequest(nQOAPAL000::iInterfaceProxy& transport, std::uint32_t code, const void* input,
                 std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                 nQOAPALS100::tStatus& status) noexcept;

// Takes the driver's in-band status code by the set-code rule, naming this component and location.
void mergeDriverStatus(std::int32_t driverCode, nQOAPALS100::tStatus& status) noexcept;

}  // namespace qozr9_driver_codegen
