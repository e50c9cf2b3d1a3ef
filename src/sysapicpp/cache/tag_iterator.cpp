/*
 * Presents the bag's COM enumerator of modified tags as a C++ iterator that always holds the tag
 * already fetched. begin fetches the first tag, each increment fetches the next, and any answer
 * from Next other than S_OK makes it an end iterator. A copy made before the end has its own
 * cloned enumerator and bag reference, so it advances independently.
 */
#include "sysapicpp/tag_iterator.h"

#include <utility>

#include "sysapicpp/hresult_exception.h"

namespace sysapicpp {

TagIterator TagIterator::begin(const PropertyBagHandle& bag) {
    TagIterator result;
    IvkSysEnumPropertyTag* tags = nullptr;
    if (FAILED(bag.get()->EnumerateModifiedTags(&tags)) || tags == nullptr) return result;
    result.bag_ = bag.get();
    result.bag_->AddRef();
    result.tags_ = tags;
    result.atEnd_ = false;
    // advance does nothing while atEnd_ is set, hence the flag is cleared first; an enumerator
    // without tags sets it again here.
    result.advance();
    return result;
}

TagIterator::TagIterator(const TagIterator& other) : atEnd_(other.atEnd_), tag_(other.tag_) {
    if (atEnd_) return;
    // The bag reference is taken only after the clone succeeded, because the destructor does not
    // run when this constructor throws.
    const HRESULT result = other.tags_->Clone(&tags_);
    if (FAILED(result) || tags_ == nullptr) {
        tags_ = nullptr;
        throw HResultException(FAILED(result) ? result : E_POINTER, __FILE__, __LINE__);
    }
    bag_ = other.bag_;
    if (bag_ != nullptr) bag_->AddRef();
}

TagIterator& TagIterator::operator=(TagIterator other) noexcept {
    swap(other);
    return *this;
}

TagIterator::~TagIterator() {
    if (tags_ != nullptr) tags_->Release();
    if (bag_ != nullptr) bag_->Release();
}

void TagIterator::swap(TagIterator& other) noexcept {
    std::swap(bag_, other.bag_);
    std::swap(tags_, other.tags_);
    std::swap(atEnd_, other.atEnd_);
    std::swap(tag_, other.tag_);
}

TagIterator& TagIterator::operator++() {
    advance();
    return *this;
}

void TagIterator::advance() noexcept {
    if (atEnd_) return;
    ULONG tag = 0;
    ULONG fetched = 0;
    if (tags_->Next(1, &tag, &fetched) == S_OK) {
        tag_ = tag;
    } else {
        atEnd_ = true;
        tag_ = 0;
    }
}

std::vector<std::uint32_t> modifiedTags(const PropertyBagHandle& bag) {
    std::vector<std::uint32_t> tags;
    for (TagIterator at = TagIterator::begin(bag); at != TagIterator::end(); ++at) tags.push_back(*at);
    return tags;
}

}  // namespace sysapicpp
