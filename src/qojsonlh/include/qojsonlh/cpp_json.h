// Owning holder of one cJSON tree.
#pragma once

#include <cjson/cJSON.h>

namespace qojsonlh {

class CppJson {
public:
    CppJson() noexcept = default;
    explicit CppJson(cJSON* tree) noexcept : tree_(tree) {}
    CppJson(CppJson&& other) noexcept : tree_(other.release()) {}
    CppJson& operator=(CppJson&& other) noexcept;
    CppJson(const CppJson&) = delete;
    CppJson& operator=(const CppJson&) = delete;
    ~CppJson() { reset(); }

    // Replaces the held tree by the parse of text. Unparsable or null text throws
    // qoerr::Exception -52005 and leaves the held tree as it was.
    void parse(const char* text);

    // Deletes the tree with all its children; the holder is empty afterwards.
    void reset() noexcept;
    // Takes ownership of tree (deleting the one held before).
    void reset(cJSON* tree) noexcept;
    cJSON* release() noexcept;

    cJSON* get() const noexcept { return tree_; }
    explicit operator bool() const noexcept { return tree_ != nullptr; }

private:
    cJSON* tree_ = nullptr;
};

}  // namespace qojsonlh
