// Position in the element list of an array or the member list of an object.
#pragma once

#include <cjson/cJSON.h>

namespace qojsonlh {

class ArrayIterator {
public:
    // The first element of an array / the end position; both throw -52004 for a non-array.
    static ArrayIterator begin(const cJSON* array);
    static ArrayIterator end(const cJSON* array);

    // Returns the current element and advances; -52006 at the end position.
    cJSON* next();
    cJSON* current() const noexcept { return position_; }
    bool atEnd() const noexcept { return position_ == nullptr; }
    friend bool operator==(const ArrayIterator&, const ArrayIterator&) = default;

private:
    explicit ArrayIterator(cJSON* position) noexcept : position_(position) {}
    friend ArrayIterator findMember(const cJSON* object, const char* key);
    cJSON* position_ = nullptr;
};

// The position of the member whose name equals key without regard to letter case, or the end
// position when there is none. requireObject first.
ArrayIterator findMember(const cJSON* object, const char* key);

}  // namespace qojsonlh
