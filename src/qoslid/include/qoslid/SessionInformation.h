// One record of the cross-process session registry, as every process maps it (320 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qoslid {

enum AutoCloseMode : std::int32_t { kAutoCloseNever = 0, kAutoCloseSameProcess = 1, kAutoCloseAnyProcess = 2 };

inline constexpr std::uint32_t kResourceNameField = 260;
inline constexpr std::uint32_t kResourceNameLimit = 254;  // bytes of name; byte 254 is always 0

struct SessionInformation {
    std::int32_t deviceId;
    std::uint32_t vi;
    std::int32_t processId;  // 0 in a record handed to registerSession: the calling process
    std::int32_t autoCloseMode;
    std::int32_t kind;
    std::uint8_t padding[4];
    std::uint64_t mask;
    std::uint64_t unnamed;  // written as 64 by the plug-in, read by nobody
    std::int32_t priority;
    std::uint8_t reserved[16];
    char resourceName[kResourceNameField];

    // Free: equal to the all-zero record (the padding is not compared).
    bool isFree() const noexcept {
        static const std::uint8_t zeros[16] = {};
        return deviceId == 0 && vi == 0 && processId == 0 && autoCloseMode == 0 && kind == 0 && mask == 0 &&
               unnamed == 0 && priority == 0 && std::memcmp(reserved, zeros, sizeof reserved) == 0 &&
               resourceName[0] == '\0';
    }
};

static_assert(sizeof(SessionInformation) == 320);
static_assert(offsetof(SessionInformation, vi) == 4);
static_assert(offsetof(SessionInformation, processId) == 8);
static_assert(offsetof(SessionInformation, autoCloseMode) == 12);
static_assert(offsetof(SessionInformation, kind) == 16);
static_assert(offsetof(SessionInformation, mask) == 24);
static_assert(offsetof(SessionInformation, unnamed) == 32);
static_assert(offsetof(SessionInformation, priority) == 40);
static_assert(offsetof(SessionInformation, reserved) == 44);
static_assert(offsetof(SessionInformation, resourceName) == 60);

// Cuts a UTF-8 name at a character boundary so that it keeps at most kResourceNameLimit bytes,
// and clears the rest of the field.
void setResourceName(SessionInformation& record, const char* utf8, std::size_t length) noexcept;

// The view of the shared table: records at 320-byte steps.
template <class Session>
class SessionInformationTable {
public:
    SessionInformationTable(void* records, std::uint32_t bytes) noexcept
        : records_(static_cast<SessionInformation*>(records)), count_(records == nullptr ? 0 : bytes / sizeof(SessionInformation)) {}
    virtual ~SessionInformationTable() = default;

    std::uint32_t count() const noexcept { return count_; }
    SessionInformation& operator[](std::uint32_t index) noexcept { return records_[index]; }
    // Index of the free record of lowest index, or count() when none is free.
    std::uint32_t firstFree() const noexcept {
        std::uint32_t index = 0;
        while (index < count_ && !records_[index].isFree()) ++index;
        return index;
    }
    void erase(std::uint32_t index) noexcept { std::memset(&records_[index], 0, sizeof(SessionInformation)); }

private:
    SessionInformation* records_;
    std::uint32_t count_;
};

}  // namespace qoslid
