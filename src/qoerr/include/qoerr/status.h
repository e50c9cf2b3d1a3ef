// The error-status record that crosses every C interface between the deliverables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace nQOAPALS100 {
struct tStatus;
}

namespace qoerr {

// Layout contract between modules: {i32 code; u32 capacity; callback; char* json} (24 bytes).
// The text buffer belongs to the module whose callback the record carries; it is only ever
// grown or freed through that callback. Buffer form: text, NUL, zero bytes, 'J' at capacity-1.
struct Status {
    using ReallocCallback = bool (*)(Status* record, uint32_t newCapacity);

    int32_t code;
    uint32_t capacity;
    ReallocCallback realloc;
    char* json;

    Status() noexcept;
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    // Default buffer manager of this module: 512 bytes or the next power of two, never shrinks.
    static bool defaultRealloc(Status* record, uint32_t newCapacity) noexcept;

    // Set-code rule: taken when (stored 0 and new != 0) or (stored > 0 and new < 0).
    // A taken code resets the details to "{}".
    bool setCodeIfMoreSevere(int32_t newCode) noexcept;
    // Replaces the details by a copy of text ("{}" for nullptr).
    bool setJson(const char* text) noexcept;
    // Code 0 and details "{}".
    void clear() noexcept;
    // Receives source's status by the set-code rule; moves the text when callbacks match.
    bool takeFrom(Status& source) noexcept;
    // Receives source's code by the set-code rule and, when taken, a copy of its text.
    bool mergeFrom(const Status& source) noexcept;

    // Throws qoerr::Exception carrying a copy of this status when the code is negative; the
    // status keeps its code and text.
    static void throwIfError(const Status& status);
    // Converts a platform record into a status record (implemented by qoapal).
    static bool mergeFromApal(const nQOAPALS100::tStatus& platform, Status& status) noexcept;
    // Grow callback of an ElaborationCursor: doubles the buffer, returns the same offset or nullptr.
    static char* growElaboration(char* position, void* record) noexcept;

    bool isError() const noexcept { return code < 0; }
    bool isWarning() const noexcept { return code > 0; }
    // True when the buffer is in sentinel form: a NUL before capacity-1 and 'J' at capacity-1.
    // Every scan of a record's text is bounded by this check.
    bool hasValidText() const noexcept;
    // The details when valid, else nullptr (a record without a valid buffer reads as "{}").
    const char* text() const noexcept;
};

static_assert(sizeof(Status) == 24);
static_assert(offsetof(Status, code) == 0);
static_assert(offsetof(Status, capacity) == 4);
static_assert(offsetof(Status, realloc) == 8);
static_assert(offsetof(Status, json) == 16);

// The set-code rule, shared by every status kind.
constexpr bool codeIsMoreSevere(int32_t stored, int32_t incoming) noexcept {
    return (stored == 0 && incoming != 0) || (stored > 0 && incoming < 0);
}

// Writes text into buffer in sentinel form; fails without writing when capacity <= length + 1.
bool jsonInitBuffer(char* buffer, uint32_t capacity, const char* text) noexcept;

// A local status around calls of status-style interfaces: throws at scope end when it holds an
// error and no exception is already propagating.
class ThrowingStatus : public Status {
public:
    ThrowingStatus() noexcept = default;
    ThrowingStatus(const ThrowingStatus&) = delete;
    ThrowingStatus& operator=(const ThrowingStatus&) = delete;
    ~ThrowingStatus() noexcept(false);

private:
    // Exceptions already in flight when the scope began (a scope inside a destructor that runs
    // during unwinding still throws its own error to its own caller).
    int uncaughtAtStart_ = std::uncaught_exceptions();
};

}  // namespace qoerr
