// Platform records into status records: "file", "line" and "component", no error constant.
#include <algorithm>
#include <iterator>

#include "qoapal/throwing_status.h"
#include "qoerr/exception.h"
#include "qoerr/json_details.h"

namespace qoerr {

namespace {

// The terminator counts towards these bytes, as it does in any buffer that holds its text
// terminated.
constexpr uint32_t kApalDetailsCapacity = 258;

// Root end of a buffer grown to at least 258 bytes, or nullptr.
char* rootEndWithRoom(Status& status) noexcept {
    if (status.capacity < kApalDetailsCapacity || status.json == nullptr) {
        // A buffer that is missing or too small is grown through the record's own realloc; without
        // one, the caller gets nullptr and adds no details.
        if (status.realloc == nullptr || !status.realloc(&status, kApalDetailsCapacity)) return nullptr;
    }
    if (!status.hasValidText()) return nullptr;
    return jsonFindEnd(status.json);
}

}  // namespace

bool Status::mergeFromApal(const nQOAPALS100::tStatus& platform, Status& status) noexcept {
    // Returning here leaves the details untouched, so that the file, line and component written
    // below describe the code that was actually recorded. Having nothing to merge counts as
    // success.
    if (platform.code == 0 || !status.setCodeIfMoreSevere(platform.code)) return true;
    // A record that states a smaller size does not reach as far as the location fields, so only
    // its code is taken over.
    if (platform.size < nQOAPALS100::tStatus::kSize) return true;
    // Bounded copies: the fields need not be terminated.
    char file[nQOAPALS100::tStatus::kFileSize + 1] = {};
    char component[nQOAPALS100::tStatus::kComponentSize + 1] = {};
    std::copy(std::begin(platform.file), std::end(platform.file), file);
    std::copy(std::begin(platform.component), std::end(platform.component), component);

    bool wrote = true;
    if (file[0] != 0) {
        if (char* end = rootEndWithRoom(status)) {
            char* p = jsonTryAddString(end, "file", file);
            wrote = jsonTryAddUInt(p, "line", platform.line) != nullptr;
        } else {
            wrote = false;
        }
    }
    if (component[0] != 0) {
        // The end is looked up again, because the entries added above moved it and growing may
        // have moved the buffer.
        char* end = rootEndWithRoom(status);
        if (end == nullptr) return false;
        wrote = jsonTryAddString(end, "component", component) != nullptr;
    }
    return wrote;
}

void throwIfApalError(const nQOAPALS100::tStatus& status) {
    // Only negative codes throw; zero and positive codes pass.
    if (status.code >= 0) return;
    Exception exception;
    // The result is not needed: the exception is thrown even if the details found no room.
    Status::mergeFromApal(status, exception.status());
    throw exception;
}

}  // namespace qoerr
