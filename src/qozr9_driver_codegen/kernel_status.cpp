/*
 * Records driver status codes through setCodeIfMoreSevere, so that severity decides whether a new
 * code replaces the one already held, and compares request lengths with record sizes.
 */
#include "qozr9_driver_codegen/kernel_status.h"

namespace qozr9_driver_codegen {

void seedStatus(nQOAPALS100::tStatus& status, std::int32_t callerCode) noexcept {
  status.setCodeIfMoreSevere(callerCode, kDriverComponent, __FILE__, __LINE__);
}

void refuseUnsupported(nQOAPALS100::tStatus& status) noexcept {
  status.setCodeIfMoreSevere(kNotSupported, kDriverComponent, __FILE__, __LINE__);
}

bool sizesMatch(std::uint64_t inputLength, std::uint64_t inputSize, std::uint64_t outputLength,
                std::uint64_t outputSize, nQOAPALS100::tStatus& completion) noexcept {
  // The input is checked first, and a mismatch returns at once, so one call records at most one
  // error.
  if (inputLength != inputSize) {
    completion.setCodeIfMoreSevere(kInvalidParameter, kDriverComponent, __FILE__, __LINE__);
    return false;
  }
  if (outputLength != outputSize) {
    completion.setCodeIfMoreSevere(kInvalidParameter, kDriverComponent, __FILE__, __LINE__);
    return false;
  }
  return true;
}

}  // namespace qozr9_driver_codegen
