// Input iterator over the modified tags of a property bag, in the order the bag gives them.
#pragma once

#include <qosysapi.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "sysapicpp/property_bag_handle.h"

namespace sysapicpp {

class TagIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint32_t*;
    using reference = const std::uint32_t&;

    // At the first modified tag; at its end when the bag has none.
    static TagIterator begin(const PropertyBagHandle& bag);
    static TagIterator end() noexcept { return TagIterator(); }

    TagIterator() noexcept = default;
    // Clones the enumerator of an iterator that is not at its end (HResultException on failure).
    TagIterator(const TagIterator& other);
    TagIterator& operator=(TagIterator other) noexcept;
    ~TagIterator();

    reference operator*() const noexcept { return tag_; }
    TagIterator& operator++();
    bool operator==(const TagIterator& other) const noexcept { return atEnd_ && other.atEnd_; }
    bool operator!=(const TagIterator& other) const noexcept { return !(*this == other); }

private:
    void advance() noexcept;
    void swap(TagIterator& other) noexcept;

    IvkSysPropertyBag4* bag_ = nullptr;
    IvkSysEnumPropertyTag* tags_ = nullptr;
    bool atEnd_ = true;
    std::uint32_t tag_ = 0;
};

// The bag's modified tags in ascending order; tags present but not marked are left out.
std::vector<std::uint32_t> modifiedTags(const PropertyBagHandle& bag);

}  // namespace sysapicpp
