// A fixed-capacity array stored in place: nothing is allocated, and an insertion that would not
// fit is refused after the capacity assertion has been reported.
#pragma once

#include <cstdint>

namespace nQOAPAL000 {

// Prints "ASSERT(_size+n <= kMaxSize)" as the array's assertion line and calls the assertion hook.
void reportArrayCapacityExceeded() noexcept;

template <typename T, uint64_t kMaxSize>
class tArray {
public:
    static constexpr uint64_t kCapacity = kMaxSize;

    tArray() noexcept = default;
    tArray(const tArray&) = delete;
    tArray& operator=(const tArray&) = delete;

    // Inserts n entries before position (at most size: a larger one appends). False, with
    // nothing changed, when they do not fit.
    bool insert(uint64_t position, const T* entries, uint64_t n) noexcept {
        if (n > kMaxSize - size_) {
            reportArrayCapacityExceeded();
            return false;
        }
        if (position > size_) position = size_;
        for (uint64_t i = size_; i > position; --i) entries_[i - 1 + n] = entries_[i - 1];
        for (uint64_t i = 0; i < n; ++i) entries_[position + i] = entries[i];
        size_ += n;
        return true;
    }
    bool pushBack(const T& entry) noexcept { return insert(size_, &entry, 1); }

    // Removes n entries from position on and closes the gap; the emptied slots are cleared.
    void erase(uint64_t position, uint64_t n = 1) noexcept {
        if (position >= size_) return;
        if (n > size_ - position) n = size_ - position;
        for (uint64_t i = position; i + n < size_; ++i) entries_[i] = entries_[i + n];
        for (uint64_t i = size_ - n; i < size_; ++i) entries_[i] = T{};
        size_ -= n;
    }
    void clear() noexcept { erase(0, size_); }

    uint64_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T& operator[](uint64_t index) noexcept { return entries_[index]; }
    const T& operator[](uint64_t index) const noexcept { return entries_[index]; }
    T* begin() noexcept { return entries_; }
    T* end() noexcept { return entries_ + size_; }
    const T* begin() const noexcept { return entries_; }
    const T* end() const noexcept { return entries_ + size_; }

private:
    T entries_[kMaxSize] = {};
    uint64_t size_ = 0;
};

}  // namespace nQOAPAL000
