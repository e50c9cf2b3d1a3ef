// A record whose buffer is managed by a callback other than this module's default one, standing
// in for a record created by another deliverable. Every request is logged.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qoerr/status.h"

namespace qoerrtest {

inline std::vector<uint32_t>& foreignRequests() {
    static std::vector<uint32_t> requests;
    return requests;
}

// Gives exactly what is asked for (no rounding), keeping the text in sentinel form.
inline bool exactRealloc(qoerr::Status* record, uint32_t n) {
    foreignRequests().push_back(n);
    if (n == 0) {
        std::free(record->json);
        record->json = nullptr;
        record->capacity = 0;
        return true;
    }
    if (n <= record->capacity) return true;
    char* buffer = static_cast<char*>(std::malloc(n));
    if (buffer == nullptr) return false;
    const char* old = record->text();
    if (old == nullptr || !qoerr::jsonInitBuffer(buffer, n, old)) qoerr::jsonInitBuffer(buffer, n, "{}");
    std::free(record->json);
    record->json = buffer;
    record->capacity = n;
    return true;
}

inline qoerr::Status& makeForeign(qoerr::Status& record) {
    record.realloc(&record, 0);
    record.realloc = &exactRealloc;
    foreignRequests().clear();
    return record;
}

}  // namespace qoerrtest
