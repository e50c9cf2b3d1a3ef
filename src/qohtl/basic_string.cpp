/*
 * Implements a growing, zero-terminated byte string that reports errors through a Status. Growth
 * goes through grownBuffer, which picks the size and allocates; the caller copies the text across
 * and only then frees the old block, so a failed allocation leaves the string as it was. Most
 * writers do nothing once the Status holds an error, so several calls can run in a row with one
 * check at the end. Source text may lie inside the string itself, and each writer handles that in
 * its own way.
 */
#include "qohtl/basic_string.h"

#include <cstring>
#include <utility>

#include "qohtl/err/allocator.h"

namespace qohtl {

namespace {
constexpr std::uint64_t kFirstCapacity = 127;
constexpr std::uint64_t kMax = ~std::uint64_t{0};
}  // namespace

// The source is left empty with a null buffer, so only one string ever frees the block.
BasicString::BasicString(BasicString&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      length_(std::exchange(other.length_, 0)) {}

BasicString& BasicString::operator=(BasicString&& other) noexcept {
    // Without this check, moving a string onto itself would free its own text first.
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

void BasicString::reset() noexcept {
    err::Allocator::deallocate(data_);
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
}

// Capacity grows by half, but at least to n and at least to 127. From 200, a request for 210 gives
// 300, while 500 gives 500. The capacity leaves out the terminator, so one more byte is allocated.
char* BasicString::grownBuffer(std::uint64_t n, std::uint64_t& newCapacity, qoerr::Status& status) const noexcept {
    newCapacity = n > kFirstCapacity ? n : kFirstCapacity;
    const std::uint64_t half = capacity_ / 2;
    // The first test keeps the sum from wrapping around for huge capacities.
    if (capacity_ <= kMax - half && capacity_ + half >= newCapacity) newCapacity = capacity_ + half;
    // The extra byte for the terminator would wrap this size to 0 and ask for an empty block.
    if (newCapacity == kMax) {
        err::Allocator::reportMemoryFull(status);
        return nullptr;
    }
    return static_cast<char*>(err::Allocator::allocate(newCapacity + 1, status));
}

void BasicString::reserve(std::uint64_t n, qoerr::Status& status) noexcept {
    // The capacity test makes reserve(0) allocate on a string without a buffer, so that it gets a
    // terminator.
    if (status.isError() || (n <= capacity_ && capacity_ != 0)) return;
    std::uint64_t newCapacity = 0;
    char* fresh = grownBuffer(n, newCapacity, status);
    if (fresh == nullptr) return;
    if (data_ != nullptr) std::memcpy(fresh, data_, length_);
    fresh[length_] = 0;
    err::Allocator::deallocate(data_);
    data_ = fresh;
    capacity_ = newCapacity;
}

void BasicString::assign(const char* text, std::uint64_t n, qoerr::Status& status) noexcept {
    if (status.isError()) return;
    // Assigning nothing empties the string but keeps its buffer for later use.
    if (n == 0) {
        eraseAt(0, length_);
        return;
    }
    if (n > capacity_) {
        // Built aside, so a failure (or a text inside this string) leaves the old one intact.
        std::uint64_t newCapacity = 0;
        char* fresh = grownBuffer(n, newCapacity, status);
        if (fresh == nullptr) return;
        std::memcpy(fresh, text, n);
        fresh[n] = 0;
        err::Allocator::deallocate(data_);
        data_ = fresh;
        capacity_ = newCapacity;
    } else {
        // memmove, since the text may be a part of this string and overlap the target.
        std::memmove(data_, text, n);
        data_[n] = 0;
    }
    length_ = n;
}

void BasicString::assign(const char* first, const char* last, qoerr::Status& status) noexcept {
    assign(first, first == nullptr ? 0 : static_cast<std::uint64_t>(last - first), status);
}

void BasicString::assign(const char* text, qoerr::Status& status) noexcept {
    assign(text, text == nullptr ? 0 : std::strlen(text), status);
}

void BasicString::append(const char* first, const char* last, qoerr::Status& status) noexcept {
    if (status.isError() || first == nullptr || first == last) return;
    const auto count = static_cast<std::uint64_t>(last - first);
    // Checked by subtraction, because length_ + count could itself wrap.
    if (count > kMax - length_) {
        err::Allocator::reportMemoryFull(status);
        return;
    }
    const bool inside = owns(first);
    // reserve may free the block that first points into, so the place is kept as an offset and
    // turned back into a pointer afterwards.
    const std::uint64_t offset = inside ? static_cast<std::uint64_t>(first - data_) : 0;
    reserve(length_ + count, status);
    if (status.isError() || capacity_ < length_ + count) return;
    const char* source = inside ? data_ + offset : first;
    std::memmove(data_ + length_, source, count);
    length_ += count;
    data_[length_] = 0;
}

void BasicString::append(const char* text, qoerr::Status& status) noexcept {
    if (text != nullptr) append(text, text + std::strlen(text), status);
}

void BasicString::push_back(char c, qoerr::Status& status) noexcept { append(&c, &c + 1, status); }

void BasicString::insert(const char* position, const char* first, const char* last, qoerr::Status& status) noexcept {
    if (status.isError() || first == nullptr || first == last) return;
    // Opening the gap would shift the source text, so a range of this string is copied first. The
    // copy lies elsewhere, so the inner call does not come back here.
    if (owns(first)) {
        BasicString copy;
        copy.assign(first, last, status);
        if (status.isError()) return;
        insert(position, copy.begin(), copy.end(), status);
        return;
    }
    // A position outside the string inserts at its end.
    const std::uint64_t index = owns(position) ? static_cast<std::uint64_t>(position - data_) : length_;
    const auto count = static_cast<std::uint64_t>(last - first);
    if (count > kMax - length_) {
        err::Allocator::reportMemoryFull(status);
        return;
    }
    reserve(length_ + count, status);
    if (status.isError() || capacity_ < length_ + count) return;
    // The + 1 moves the terminator too. Inserting 2 characters at index 1 of "abcd" moves 4 - 1 +
    // 1 = 4 bytes to index 3.
    std::memmove(data_ + index + count, data_ + index, length_ - index + 1);
    std::memcpy(data_ + index, first, count);
    length_ += count;
}

void BasicString::eraseAt(std::uint64_t index, std::uint64_t count) noexcept {
    if (data_ == nullptr || index >= length_) return;
    // Cuts an overlong count to the rest of the string; comparing with the difference avoids a sum
    // that could wrap.
    if (count > length_ - index) count = length_ - index;
    // Closes the gap, terminator included: erasing 2 at index 1 of "abcde" moves 3 bytes and
    // leaves "ade".
    std::memmove(data_ + index, data_ + index + count, length_ - index - count + 1);
    length_ -= count;
}

void BasicString::erase(const char* first, const char* last) noexcept {
    // A foreign or reversed range is ignored, since the differences below only make sense within
    // this buffer.
    if (!owns(first) || !owns(last) || last < first) return;
    eraseAt(static_cast<std::uint64_t>(first - data_), static_cast<std::uint64_t>(last - first));
}

std::uint64_t BasicString::find(char c, std::uint64_t from) const noexcept {
    for (std::uint64_t i = from; i < length_; ++i) {
        if (data_[i] == c) return i;
    }
    return npos;
}

std::uint64_t BasicString::findLastNotOf(const char* set) const noexcept {
    for (std::uint64_t i = length_; i > 0; --i) {
        // strchr also finds the terminator of the set, so a zero byte in the string is tested
        // separately and counts as not in the set. With a set of one space, "ab  " gives index 1.
        if (std::strchr(set, data_[i - 1]) == nullptr || data_[i - 1] == 0) return i - 1;
    }
    return npos;
}

void StringSink::write(const char* first, std::uint64_t count, StringSink& sink) noexcept {
    // Once push_back fails, the error in the status turns the remaining calls into no-ops, so the
    // string keeps the part written so far.
    for (std::uint64_t i = 0; i < count; ++i) sink.string->push_back(first[i], *sink.status);
}

}  // namespace qohtl
