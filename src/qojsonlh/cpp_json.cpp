/*
 * Gives a cJSON tree a single owner. Parsing, move assignment and destruction all end in
 * reset(cJSON*), which deletes the tree being replaced, while release() hands it over without
 * deleting.
 */
#include "qojsonlh/cpp_json.h"

#include "qojsonlh/json_helpers.h"
#include "qojsonlh/status_location.h"

namespace qojsonlh {

CppJson& CppJson::operator=(CppJson&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

void CppJson::parse(const char* text) {
    cJSON* tree = cJSON_Parse(text);
    if (tree == nullptr) {
        raiseWithLocation(kInvalidParameter, Location{__FILE__, __LINE__, ZR9_COMPONENT_NAME});
    }
    reset(tree);
}

void CppJson::reset() noexcept {
    reset(nullptr);
}

void CppJson::reset(cJSON* tree) noexcept {
    cJSON* old = tree_;
    tree_ = tree;
    // Resetting to the tree already held must not delete it, or the holder would keep a dangling
    // pointer.
    if (old != nullptr && old != tree) {
        cJSON_Delete(old);
    }
}

cJSON* CppJson::release() noexcept {
    cJSON* tree = tree_;
    tree_ = nullptr;
    return tree;
}

}  // namespace qojsonlh
