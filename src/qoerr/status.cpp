/*
 * Keeps an error code together with its JSON details in a buffer that the record resizes and frees
 * through its own realloc callback, so records with different callbacks can exchange errors. Valid
 * details end in a NUL and carry a 'J' in the buffer's last byte. New codes pass a severity test
 * before they replace the stored one, and the details are then reset, copied or taken over with
 * them. Negative codes can finally be turned into exceptions, by a call or at the end of a
 * ThrowingStatus's life.
 */
#include "qoerr/status.h"

#include <cstdlib>
#include <cstring>

#include "qoerr/exception.h"

namespace qoerr {

namespace {

constexpr uint32_t kMinimumBuffer = 512;
constexpr uint32_t kLargestRequest = 0x7FFFFFFFu;
constexpr uint32_t kEmptyDetailsCapacity = 4;  // "{}" + NUL + 'J'

// Rounds up to a power of two from 512 on, so that small growth steps seldom allocate: 512 stays
// 512, 513 becomes 1024.
uint32_t allocationSize(uint32_t request) noexcept {
    if (request <= kMinimumBuffer) {
        return kMinimumBuffer;
    }
    uint32_t size = kMinimumBuffer;
    while (size < request) {
        size <<= 1;  // request <= 0x7FFFFFFF keeps this at most 2^31
    }
    return size;
}

// Makes sure the record can hold "{}"; false when the callback refuses.
bool ensureCapacity(Status& record, uint32_t needed) noexcept {
    if (record.capacity >= needed && record.json != nullptr) {
        return true;
    }
    if (record.realloc == nullptr || !record.realloc(&record, needed)) {
        return false;
    }
    // A callback that claims success must really provide the room.
    return record.json != nullptr && record.capacity >= needed;
}

}  // namespace

Status::Status() noexcept : code(0), capacity(0), realloc(&Status::defaultRealloc), json(nullptr) {}

Status::~Status() {
    code = 0;
    if (realloc != nullptr) {
        realloc(this, 0);
    }
}

bool Status::hasValidText() const noexcept {
    if (json == nullptr || capacity < 2 || json[capacity - 1] != 'J') {
        return false;
    }
    // The last byte is left out of the search, as the NUL must come before the 'J'. A hit
    // guarantees that strlen on the text stays inside the buffer.
    return std::memchr(json, 0, capacity - 1) != nullptr;
}

const char* Status::text() const noexcept { return hasValidText() ? json : nullptr; }

namespace {
// Writes the text and the closing 'J'; the bytes between are left as they are.
bool writeBufferText(char* buffer, uint32_t capacity, const char* text, size_t length) noexcept {
    // Room is needed for the text, its NUL and the 'J': "{}" fits in 4 bytes, while 3 are refused
    // because 3 <= 2 + 1.
    if (static_cast<size_t>(capacity) <= length + 1) {
        return false;
    }
    std::memcpy(buffer, text, length + 1);
    buffer[capacity - 1] = 'J';
    return true;
}
}  // namespace

bool jsonInitBuffer(char* buffer, uint32_t capacity, const char* text) noexcept {
    if (buffer == nullptr || text == nullptr) {
        return false;
    }
    const size_t length = std::strlen(text);
    if (!writeBufferText(buffer, capacity, text, length)) {
        return false;
    }
    // Clears what an earlier, longer text left between the NUL and the 'J'. For "{}" in 512 bytes
    // that is 508 bytes, offsets 3 to 510.
    std::memset(buffer + length + 1, 0, capacity - 1 - (length + 1));
    return true;
}

bool Status::defaultRealloc(Status* record, uint32_t newCapacity) noexcept {
    if (record == nullptr) {
        return false;
    }
    if (newCapacity == 0) {
        std::free(record->json);
        record->json = nullptr;
        record->capacity = 0;
        return true;
    }
    if (newCapacity <= record->capacity && record->json != nullptr) {
        return true;
    }
    // A request above 2^31 would make allocationSize shift its size to 0 and loop forever.
    if (newCapacity > kLargestRequest) {
        return false;
    }
    const uint32_t size = allocationSize(newCapacity);
    // Zeroed by the allocator: a large buffer comes as untouched zero pages instead of being
    // cleared byte by byte (a 2 GiB record would otherwise be written whole).
    char* buffer = static_cast<char*>(std::calloc(size, 1));
    if (buffer == nullptr) {
        return false;
    }
    const char* old = record->text();
    // The buffer is already zero, so only the text and the closing 'J' are written.
    if (old == nullptr || !writeBufferText(buffer, size, old, std::strlen(old))) {
        writeBufferText(buffer, size, "{}", 2);
    }
    // Freed only now, because old points into this buffer. A failed allocation returns earlier and
    // leaves the record as it was.
    std::free(record->json);
    record->json = buffer;
    record->capacity = size;
    return true;
}

bool Status::setCodeIfMoreSevere(int32_t newCode) noexcept {
    if (!codeIsMoreSevere(code, newCode)) {
        return false;
    }
    code = newCode;
    if (json == nullptr) {
        return true;
    }
    // The new code stands even if there is no room to reset the details, hence true on both paths.
    if (capacity < kEmptyDetailsCapacity && !ensureCapacity(*this, kEmptyDetailsCapacity)) {
        return true;
    }
    jsonInitBuffer(json, capacity, "{}");
    return true;
}

bool Status::setJson(const char* newText) noexcept {
    if (newText == nullptr) {
        newText = "{}";
    }
    const size_t length = std::strlen(newText);
    // Keeps length + 2 within 0x7FFFFFFF, the largest request that defaultRealloc accepts.
    if (length >= 0x7FFFFFFEu) {
        return false;
    }
    const uint32_t needed = static_cast<uint32_t>(length + 2);
    if (capacity < needed || json == nullptr) {
        if (!ensureCapacity(*this, needed)) {
            return false;
        }
    }
    return jsonInitBuffer(json, capacity, newText);
}

void Status::clear() noexcept {
    code = 0;
    if (ensureCapacity(*this, kEmptyDetailsCapacity)) {
        jsonInitBuffer(json, capacity, "{}");
    }
}

bool Status::takeFrom(Status& source) noexcept {
    if (&source == this || !codeIsMoreSevere(code, source.code)) {
        return false;
    }
    code = source.code;
    // With the same callback on both sides the buffer can change owner without a copy. The source
    // must then forget it, or both destructors would free it.
    if (realloc == source.realloc) {
        if (realloc != nullptr) {
            realloc(this, 0);
        }
        capacity = source.capacity;
        json = source.json;
        if (source.json != nullptr) {
            source.capacity = 0;
            source.json = nullptr;
        }
        return true;
    }
    // Another module's record: rebuild the text in a buffer this record's module manages.
    setJson(source.text());
    return true;
}

bool Status::mergeFrom(const Status& source) noexcept {
    if (&source == this || !codeIsMoreSevere(code, source.code)) {
        return false;
    }
    code = source.code;
    setJson(source.text());
    return true;
}

void Status::throwIfError(const Status& status) {
    if (status.code >= 0) {
        return;
    }
    Exception exception;
    exception.status().mergeFrom(status);
    throw exception;
}

ThrowingStatus::~ThrowingStatus() noexcept(false) {
    // A higher count means the scope is being left by another exception; throwing during that
    // unwinding would call std::terminate.
    if (code < 0 && std::uncaught_exceptions() <= uncaughtAtStart_) {
        Exception exception;
        exception.status().takeFrom(*this);
        code = 0;
        if (realloc != nullptr) {
            realloc(this, 0);
        }
        throw exception;
    }
    code = 0;
    if (realloc != nullptr) {
        realloc(this, 0);
    }
}

}  // namespace qoerr
