/*
 * Walks the sibling links of cJSON by keeping a pointer to the current element, with null as the
 * end position. The container's type is checked when a position is made; after that, next() only
 * follows links.
 */
#include "qojsonlh/array_iterator.h"

#include "locations.h"
#include "qojsonlh/json_helpers.h"

namespace qojsonlh {

ArrayIterator ArrayIterator::begin(const cJSON* array) {
    requireArray(array);
    return ArrayIterator(array->child);
}

ArrayIterator ArrayIterator::end(const cJSON* array) {
    requireArray(array);
    return ArrayIterator(nullptr);
}

cJSON* ArrayIterator::next() {
    if (position_ == nullptr) {
        raiseWithLocation(kResourceNotFound, detail::at(detail::kIteratorHeader, detail::kIteratorEndLine));
    }
    cJSON* element = position_;
    // The position moves on before the element is returned, so the caller may delete that element
    // and continue.
    position_ = position_->next;
    return element;
}

ArrayIterator findMember(const cJSON* object, const char* key) {
    requireObject(object);
    return ArrayIterator(key != nullptr ? cJSON_GetObjectItem(object, key) : nullptr);
}

}  // namespace qojsonlh
