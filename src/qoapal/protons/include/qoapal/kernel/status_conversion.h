// The 26 pairs between NTSTATUS values and platform codes, used in both directions.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "qoapal/status.h"

namespace nQOAPAL000 {

struct tStatusPair {
    NTSTATUS ntStatus;
    int32_t code;
};
inline constexpr uint32_t kStatusPairCount = 26;
extern const tStatusPair kStatusPairs[kStatusPairCount];

// 0 gives STATUS_SUCCESS; a code in no pair 0xC0000001 (negative) or 0x00000101 (positive),
// except an instrument error, which is its own (customer-defined) status.
NTSTATUS statusToNtStatus(int32_t code) noexcept;
// A value in no pair gives -52003 (negative) or +52003, an instrument error itself; recorded by
// the set-code rule.
void setStatusFromNtStatus(NTSTATUS ntStatus, nQOAPALS100::tStatus& status, const char* file, uint32_t line) noexcept;

}  // namespace nQOAPAL000
