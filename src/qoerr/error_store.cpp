/*
 * Keeps one status behind a mutex that every reading or changing method holds for its whole body.
 * Text leaves only as a copy, so callers keep no pointer into the store. Storing and fetching copy
 * text only after the receiving status has taken the code.
 */
#include "qoerr/error_store.h"

#include <algorithm>
#include <cstring>

namespace atat {

ErrorStore::~ErrorStore() = default;  // the record frees its text through its own callback

bool ErrorStore::setError(const qoerr::Status& status) {
    std::lock_guard lock(mutex_);
    if (!status_.setCodeIfMoreSevere(status.code)) return false;
    const char* text = status.text();
    return text == nullptr || status_.setJson(text);
}

bool ErrorStore::getError(qoerr::Status& out) {
    std::lock_guard lock(mutex_);
    if (!out.setCodeIfMoreSevere(status_.code)) return false;
    const char* text = status_.text();
    return text == nullptr || out.setJson(text);
}

std::string ErrorStore::getErrorJSONString() {
    std::lock_guard lock(mutex_);
    const char* text = status_.text();
    return text == nullptr ? std::string() : std::string(text);
}

uint64_t ErrorStore::getErrorJSON(char* buffer, uint64_t size) {
    std::lock_guard lock(mutex_);
    const char* text = status_.text();
    if (text == nullptr) return 0;
    const uint64_t needed = std::strlen(text) + 1;
    if (buffer != nullptr && size != 0) {
        // For "{}" and size 2, needed is 3 and count 2: the buffer gets "{" and a NUL, and the
        // returned 3 exceeds size, which shows the cut.
        const uint64_t count = std::min(needed, size);
        std::memcpy(buffer, text, count);
        buffer[count - 1] = 0;
    }
    return needed;
}

void ErrorStore::clearError() {
    std::lock_guard lock(mutex_);
    status_.clear();
}

}  // namespace atat
