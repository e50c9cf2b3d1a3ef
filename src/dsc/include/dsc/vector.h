// A growable array in task memory (the name lists handed to the configuration framework).
// Growth: 2 x capacity + 1 while the capacity is below 2^31, else capacity + 1; every size step
// is overflow-checked and a capacity or byte size beyond 32 bits throws OutOfRange.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "dsc/safe_integer.h"
#include "dsc/task_memory.h"

namespace qo::dsc {

template <typename T>
class Vector {
public:
    Vector() noexcept = default;
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    ~Vector() {
        destroyAll(data_, size_);
        coTaskFree(data_);
    }

    std::uint32_t size() const noexcept { return size_; }
    std::uint32_t capacity() const noexcept { return capacity_; }
    const T& operator[](std::uint32_t index) const noexcept { return data_[index]; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }

    // Appends a copy; on any failure the vector is as it was.
    void push_back(const T& value) {
        if (data_ != nullptr && size_ < capacity_) {
            new (data_ + size_) T(value);
            ++size_;
            return;
        }
        std::uint32_t newCapacity = capacity_;
        if (capacity_ < 0x80000000u) {
            SafeInteger::doubled(newCapacity);
            SafeInteger::add(newCapacity, 1);
        } else {
            SafeInteger::add(newCapacity, 1);
        }
        std::uint32_t bytes = newCapacity;
        SafeInteger::multiply(bytes, static_cast<std::uint32_t>(sizeof(T)));
        CoTaskPtr block(coTaskAllocate(bytes));
        T* fresh = static_cast<T*>(block.get());
        std::uint32_t copied = 0;
        try {
            for (; copied < size_; ++copied) new (fresh + copied) T(data_[copied]);
            new (fresh + copied) T(value);
        } catch (...) {
            destroyAll(fresh, copied);
            throw;
        }
        destroyAll(data_, size_);
        coTaskFree(data_);
        data_ = static_cast<T*>(block.release());
        capacity_ = newCapacity;
        ++size_;
    }

    // Test seam: an empty vector that claims a capacity it never allocated, so the growth past
    // 32 bits can be checked without gigabytes of memory.
    void pretendCapacityForTesting(std::uint32_t capacity) noexcept {
        if (size_ == 0 && data_ == nullptr) capacity_ = capacity;
    }

private:
    static void destroyAll(T* elements, std::uint32_t count) noexcept {
        for (std::uint32_t i = 0; i < count; ++i) elements[i].~T();
    }

    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace qo::dsc
