// The translator's growable array of plain values: growth to the largest of capacity + half, 8
// and the size needed; memory exhaustion is reported into the status, never thrown, and a failed
// operation leaves the vector as it was.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "qohtl/err/allocator.h"

namespace qohtl {

template <typename T>
class Vector {
    static_assert(std::is_trivially_copyable_v<T>, "qohtl::Vector holds plain values");

public:
    Vector() noexcept = default;
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    ~Vector() {
        count_ = 0;
        err::Allocator::deallocate(elements_);
    }

    std::uint64_t size() const noexcept { return count_; }
    std::uint64_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return count_ == 0; }
    T* data() noexcept { return elements_; }
    const T* data() const noexcept { return elements_; }
    T& operator[](std::uint64_t i) noexcept { return elements_[i]; }
    const T& operator[](std::uint64_t i) const noexcept { return elements_[i]; }
    T* begin() noexcept { return elements_; }
    T* end() noexcept { return elements_ + count_; }
    const T* begin() const noexcept { return elements_; }
    const T* end() const noexcept { return elements_ + count_; }
    void clear() noexcept { count_ = 0; }

    // Room for n elements.
    bool reserve(std::uint64_t n, qoerr::Status& status) noexcept {
        if (status.isError()) return false;
        if (n <= capacity_) return true;
        std::uint64_t grown = capacity_ + capacity_ / 2;
        if (grown < 8) grown = 8;
        if (grown < n) grown = n;
        if (grown > ~std::uint64_t{0} / sizeof(T)) {
            err::Allocator::reportMemoryFull(status);
            return false;
        }
        T* fresh = static_cast<T*>(err::Allocator::allocate(grown * sizeof(T), status));
        if (fresh == nullptr) return false;
        if (count_ != 0) std::memcpy(static_cast<void*>(fresh), elements_, count_ * sizeof(T));
        err::Allocator::deallocate(elements_);
        elements_ = fresh;
        capacity_ = grown;
        return true;
    }

    void push_back(const T& value, qoerr::Status& status) noexcept {
        if (status.isError()) return;
        if (count_ == capacity_) {
            const T copy = value;  // value may live in the old block
            if (count_ == ~std::uint64_t{0}) {
                err::Allocator::reportMemoryFull(status);
                return;
            }
            if (!reserve(count_ + 1, status)) return;
            elements_[count_++] = copy;
            return;
        }
        elements_[count_++] = value;
    }

    void append(const T* first, const T* last, qoerr::Status& status) noexcept {
        if (status.isError() || first == last) return;
        const auto n = static_cast<std::uint64_t>(last - first);
        if (n > ~std::uint64_t{0} - count_) {
            err::Allocator::reportMemoryFull(status);
            return;
        }
        const bool inside = elements_ != nullptr && first >= elements_ && first < elements_ + count_;
        const std::uint64_t offset = inside ? static_cast<std::uint64_t>(first - elements_) : 0;
        if (!reserve(count_ + n, status)) return;
        const T* source = inside ? elements_ + offset : first;
        std::memmove(static_cast<void*>(elements_ + count_), source, n * sizeof(T));
        count_ += n;
    }

    // Cuts to n elements, or extends to n with zero-filled elements.
    void resize(std::uint64_t n, qoerr::Status& status) noexcept {
        if (status.isError()) return;
        if (n > count_) {
            if (!reserve(n, status)) return;
            std::memset(static_cast<void*>(elements_ + count_), 0, (n - count_) * sizeof(T));
        }
        count_ = n;
    }

    // Inserts [first, last) before position (a pointer into this vector, its end included); the
    // range may lie inside the vector itself.
    void insert(T* position, const T* first, const T* last, qoerr::Status& status) noexcept {
        if (status.isError() || first == last) return;
        const auto at = static_cast<std::uint64_t>(position - elements_);
        if (elements_ == nullptr) {
            append(first, last, status);
            return;
        }
        const auto n = static_cast<std::uint64_t>(last - first);
        if (n > ~std::uint64_t{0} - count_) {
            err::Allocator::reportMemoryFull(status);
            return;
        }
        const bool inside = first >= elements_ && first < elements_ + count_;
        const std::uint64_t offset = inside ? static_cast<std::uint64_t>(first - elements_) : 0;
        if (!reserve(count_ + n, status)) return;
        std::memmove(static_cast<void*>(elements_ + at + n), elements_ + at, (count_ - at) * sizeof(T));
        if (inside) {
            // The source moved with the tail when it lay behind the insertion point; a range
            // that straddles it is copied in two parts.
            const std::uint64_t before = offset < at ? (at - offset < n ? at - offset : n) : 0;
            std::memmove(static_cast<void*>(elements_ + at), elements_ + offset, before * sizeof(T));
            const std::uint64_t restFrom = offset + before < at ? offset + before : offset + before + n;
            std::memmove(static_cast<void*>(elements_ + at + before), elements_ + restFrom, (n - before) * sizeof(T));
        } else {
            std::memcpy(static_cast<void*>(elements_ + at), first, n * sizeof(T));
        }
        count_ += n;
    }

private:
    std::uint64_t capacity_ = 0;
    std::uint64_t count_ = 0;
    T* elements_ = nullptr;
};

}  // namespace qohtl
