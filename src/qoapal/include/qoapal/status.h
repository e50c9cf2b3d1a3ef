// The platform status record: fixed size, no allocation, the same layout in the kernel driver and
// in user mode. Only its i32 code crosses the user/kernel boundary.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nQOAPALS100 {

struct tStatus {
    static constexpr uint32_t kSize = 208;
    static constexpr size_t kComponentSize = 10;
    static constexpr size_t kFileSize = 101;
    static constexpr size_t kExtensionWords = 10;

    // Platform codes.
    static constexpr int32_t kMemoryFull = -52000;
    static constexpr int32_t kNotSupported = -52002;
    static constexpr int32_t kSoftwareFault = -52003;
    static constexpr int32_t kDynamicCastFailed = -52004;
    static constexpr int32_t kInvalidParameter = -52005;
    static constexpr int32_t kResourceNotFound = -52006;
    static constexpr int32_t kOperationTimedOut = -52007;
    static constexpr int32_t kOsFault = -52008;
    static constexpr int32_t kAccessDenied = -52009;
    static constexpr int32_t kDeviceNotReady = -52010;
    static constexpr int32_t kIoPending = 52011;  // a warning
    static constexpr int32_t kEndOfData = -52012;
    static constexpr int32_t kObjectNameCollision = -52013;
    static constexpr int32_t kBufferTooSmall = -52019;
    static constexpr int32_t kDeviceRemoved = -52020;
    static constexpr int32_t kInsufficientPower = -52021;
    static constexpr int32_t kWaitInterrupted = -52025;  // the caller repeats the request
    static constexpr int32_t kDeviceBusy = -52031;

    uint32_t size;
    int32_t code;
    char component[kComponentSize];
    char file[kFileSize];
    uint8_t reserved0;
    uint32_t line;
    uint8_t reserved1[4];
    uint64_t extension[kExtensionWords];

    tStatus() noexcept;

    // Set-code rule; a taken code also records the location (records of at least 208 bytes only).
    bool setCodeIfMoreSevere(int32_t newCode, const char* componentName, const char* fileName, uint32_t lineNumber) noexcept;
    // Takes source's code and location by the same rule, then its extension words.
    bool merge(const tStatus& source) noexcept;

    // An instrument error (0xBFFA0000 + n), the driver's own kind of code: it crosses the boundary
    // as itself, a customer-defined status the system hands to the caller's last error unchanged.
    static constexpr bool isInstrumentError(int32_t value) noexcept {
        return (static_cast<uint32_t>(value) & 0xFFFF0000u) == 0xBFFA0000u;
    }

    bool isFatal() const noexcept { return code < 0; }
    bool isNotFatal() const noexcept { return code >= 0; }
};

static_assert(sizeof(tStatus) == 208);
static_assert(offsetof(tStatus, size) == 0);
static_assert(offsetof(tStatus, code) == 4);
static_assert(offsetof(tStatus, component) == 8);
static_assert(offsetof(tStatus, file) == 18);
static_assert(offsetof(tStatus, line) == 120);
static_assert(offsetof(tStatus, extension) == 128);

// Symbolic name ("qoapalerr_...") of a platform code, or nullptr when it has none.
const char* errorConstantName(int32_t code) noexcept;

}  // namespace nQOAPALS100

#define nQOAPALS100_tStatus_kMemoryFull (-52000)
