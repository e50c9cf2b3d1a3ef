/*
 * Translates between the driver's own status codes and NTSTATUS through one table searched in both
 * directions. The first matching row wins, so the order of the rows decides the answer where a
 * value occurs twice. Values in no row pass through as instrument errors or fall back to a general
 * failure or warning.
 */
#include "qoapal/kernel/status_conversion.h"

#include "qoapal/kernel/component.h"

namespace nQOAPAL000 {

namespace {
constexpr NTSTATUS kUnmatchedWarning = 0x00000101;  // what a warning in no pair completes as
constexpr int32_t kUnmatchedFailure = -52003;
}  // namespace

// Success must stay in row 0, which both searches skip. Of rows sharing a code, the first is the
// one handed out: -52024 becomes STATUS_IO_DEVICE_ERROR, although STATUS_DEVICE_DATA_ERROR and
// STATUS_DEVICE_NOT_CONNECTED also translate to -52024.
const tStatusPair kStatusPairs[kStatusPairCount] = {
    {STATUS_SUCCESS, 0},
    {STATUS_PENDING, 52011},
    {STATUS_NO_MEMORY, -52000},
    {STATUS_INSUFFICIENT_RESOURCES, -52000},
    {STATUS_NOT_SUPPORTED, -52002},
    {STATUS_INVALID_DEVICE_REQUEST, -52002},
    {STATUS_DRIVER_INTERNAL_ERROR, -52003},
    {STATUS_UNSUCCESSFUL, -52003},
    {STATUS_INVALID_PARAMETER, -52005},
    {STATUS_NO_SUCH_DEVICE, -52006},
    {STATUS_IO_DEVICE_ERROR, -52024},
    {STATUS_IO_TIMEOUT, -52007},
    {STATUS_INTERNAL_ERROR, -52008},
    {STATUS_CANCELLED, -52023},
    {STATUS_DEVICE_DATA_ERROR, -52024},
    {STATUS_DEVICE_NOT_CONNECTED, -52024},
    {STATUS_DELETE_PENDING, -52009},
    {STATUS_DEVICE_NOT_READY, -52010},
    {STATUS_DEVICE_REMOVED, -52020},
    {STATUS_INSUFFICIENT_POWER, -52021},
    {STATUS_END_OF_FILE, -52012},
    {STATUS_BUFFER_TOO_SMALL, -52019},
    {STATUS_OBJECT_NAME_COLLISION, -52013},
    {STATUS_INVALID_PARAMETER_2, -52005},
    {STATUS_RESOURCE_IN_USE, -52031},
    {STATUS_DEVICE_BUSY, -52031},
};

NTSTATUS statusToNtStatus(int32_t code) noexcept {
    if (code == 0) return STATUS_SUCCESS;
    for (uint32_t i = 1; i < kStatusPairCount; ++i) {
        if (kStatusPairs[i].code == code) return kStatusPairs[i].ntStatus;
    }
    // The caller learns the driver's own code, as a reset's "handle invalidated" (0xBFFA9179).
    if (nQOAPALS100::tStatus::isInstrumentError(code)) return static_cast<NTSTATUS>(code);
    return code < 0 ? STATUS_UNSUCCESSFUL : kUnmatchedWarning;
}

void setStatusFromNtStatus(NTSTATUS ntStatus, nQOAPALS100::tStatus& status, const char* file, uint32_t line) noexcept {
    if (ntStatus == STATUS_SUCCESS) return;
    // NTSTATUS warnings and errors are both negative and become -52003; an unmatched positive
    // value becomes the warning 52003, which statusToNtStatus turns into 0x101.
    int32_t code = ntStatus < 0 ? kUnmatchedFailure : -kUnmatchedFailure;
    if (nQOAPALS100::tStatus::isInstrumentError(ntStatus)) code = ntStatus;
    for (uint32_t i = 1; i < kStatusPairCount; ++i) {
        if (kStatusPairs[i].ntStatus == ntStatus) {
            code = kStatusPairs[i].code;
            break;
        }
    }
    recordFailure(status, code, file, line);
}

}  // namespace nQOAPAL000
