// Bounded views over the counted regions of the switch-state buffer: a u32 count followed by a
// fixed number of element slots. The views never own or resize the bytes they look at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>

#include "sass/switch_state_errors.h"

namespace sass {

namespace detail {

inline std::uint32_t loadCount(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void storeCount(std::uint8_t* p, std::uint32_t n) noexcept {
    p[0] = static_cast<std::uint8_t>(n);
    p[1] = static_cast<std::uint8_t>(n >> 8);
    p[2] = static_cast<std::uint8_t>(n >> 16);
    p[3] = static_cast<std::uint8_t>(n >> 24);
}

// Row views take contents by assign; buffer elements by plain copy.
template <typename T>
void copyElement(T& destination, const T& source) {
    if constexpr (requires { destination.assign(source); }) {
        destination.assign(source);
    } else {
        destination = source;
    }
}

}  // namespace detail

// Common operations of the 1-D and 2-D views; the concrete views supply size, begin and setSize.
template <typename T>
class FixedCapacityContainerBase {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    FixedCapacityContainerBase(const FixedCapacityContainerBase&) = delete;
    FixedCapacityContainerBase& operator=(const FixedCapacityContainerBase&) = delete;
    virtual ~FixedCapacityContainerBase() = default;

    virtual std::uint32_t size() const = 0;
    virtual T* begin() = 0;
    virtual const T* begin() const = 0;
    virtual T* end() { return begin() + size(); }
    virtual const T* end() const { return begin() + size(); }
    virtual std::uint64_t capacity() const { return capacity_; }

    // Copies other's elements to the front of this view and takes its count. Checked before
    // anything is written, so a refused assign changes nothing.
    virtual void assign(const FixedCapacityContainerBase& other) {
        if (other.capacity() != capacity() || !elementsCompatible(other)) {
            raiseCapacityMismatch();
        }
        const std::uint32_t n = other.size();
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (n != 0) {
                std::memmove(static_cast<void*>(begin()), static_cast<const void*>(other.begin()), n * sizeof(T));
            }
        } else if (this != &other) {
            const T* source = other.begin();
            T* destination = begin();
            for (std::uint32_t i = 0; i < n; ++i) {
                detail::copyElement(destination[i], source[i]);
            }
        }
        setSize(n);
    }

    // No bounds check: callers pass indices below the capacity.
    virtual T& operator[](std::size_t index) { return begin()[index]; }
    virtual const T& operator[](std::size_t index) const { return begin()[index]; }

    virtual bool operator==(const FixedCapacityContainerBase& other) const {
        if (capacity() != other.capacity() || size() != other.size()) {
            return false;
        }
        const T* mine = begin();
        const T* theirs = other.begin();
        for (std::uint32_t i = 0; i < size(); ++i) {
            if (!(mine[i] == theirs[i])) {
                return false;
            }
        }
        return true;
    }
    virtual bool operator!=(const FixedCapacityContainerBase& other) const { return !(*this == other); }

    virtual T& front() { return *begin(); }
    virtual const T& front() const { return *begin(); }
    virtual T& back() { return *(end() - 1); }
    virtual const T& back() const { return *(end() - 1); }
    virtual bool empty() const { return size() == 0; }

    virtual void push_back(const T& value) {
        const std::uint32_t n = size();
        if (n >= capacity()) {
            raiseBufferIsFull();
        }
        detail::copyElement(begin()[n], value);
        setSize(n + 1);
    }

    // Moves the later elements one place to the front; the old last slot keeps its bytes.
    virtual void erase(const T* position) {
        const T* first = begin();
        const T* last = end();
        const std::less<const T*> before;
        if (before(position, first) || !before(position, last)) {
            raiseInvalidPosition();
        }
        const auto at = static_cast<std::size_t>(position - first);
        const std::uint32_t n = size();
        T* elements = begin();
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(elements + at), static_cast<const void*>(elements + at + 1),
                         (n - at - 1) * sizeof(T));
        } else {
            for (std::size_t i = at; i + 1 < n; ++i) {
                detail::copyElement(elements[i], elements[i + 1]);
            }
        }
        setSize(n - 1);
    }

    virtual void clear() { setSize(0); }
    // Writes the count as given; no check.
    virtual void setSize(std::uint32_t n) = 0;

protected:
    explicit FixedCapacityContainerBase(std::uint64_t capacity) noexcept : capacity_(capacity) {}

private:
    // Row views must also agree on their column capacity, or a 2-D assign could stop half-way.
    bool elementsCompatible(const FixedCapacityContainerBase& other) const {
        if constexpr (requires(const T& row) { row.capacity(); }) {
            return (*this)[0].capacity() == other[0].capacity();
        } else {
            (void)other;
            return true;
        }
    }

    std::uint64_t capacity_;
};

// A counted run of buffer elements: u32 count, then capacity slots of E.
template <typename E>
class FixedCapacity1DBufferWrapper final : public FixedCapacityContainerBase<E> {
    static_assert(alignof(E) == 1, "buffer elements are unaligned");
    static_assert(std::is_trivially_copyable_v<E>);

public:
    // countPointer: the region's u32 count; the elements follow it.
    FixedCapacity1DBufferWrapper(void* countPointer, std::uint64_t capacity)
        : FixedCapacityContainerBase<E>(capacity), count_(static_cast<std::uint8_t*>(countPointer)) {
        if (count_ == nullptr) {
            raiseNullBuffer();
        }
        if (capacity == 0 || capacity < detail::loadCount(count_)) {
            raiseInsufficientCapacity();
        }
        elements_ = reinterpret_cast<E*>(count_ + 4);
    }

    // Bytes of a region with the given capacity.
    static constexpr std::uint64_t regionBytes(std::uint64_t capacity) noexcept { return 4 + capacity * sizeof(E); }

    std::uint32_t size() const override { return detail::loadCount(count_); }
    E* begin() override { return elements_; }
    const E* begin() const override { return elements_; }
    void setSize(std::uint32_t n) override { detail::storeCount(count_, n); }

private:
    std::uint8_t* count_;
    E* elements_ = nullptr;
};

// A counted run of rows: u32 row count, then row-capacity rows of {u32 count; column-capacity E}.
// Its elements are row views, built once for every row slot.
template <typename E>
class FixedCapacity2DBufferWrapper final : public FixedCapacityContainerBase<FixedCapacity1DBufferWrapper<E>> {
public:
    using Row = FixedCapacity1DBufferWrapper<E>;

    FixedCapacity2DBufferWrapper(void* rowCountPointer, std::uint64_t rowCapacity, std::uint64_t columnCapacity)
        : FixedCapacityContainerBase<Row>(rowCapacity),
          columnCapacity_(columnCapacity),
          count_(static_cast<std::uint8_t*>(rowCountPointer)) {
        if (count_ == nullptr) {
            raiseNullBuffer();
        }
        if (rowCapacity == 0 || rowCapacity < detail::loadCount(count_)) {
            raiseInsufficientCapacity();
        }
        rows_.build(count_ + 4, rowCapacity, columnCapacity);
    }

    static constexpr std::uint64_t regionBytes(std::uint64_t rowCapacity, std::uint64_t columnCapacity) noexcept {
        return 4 + rowCapacity * Row::regionBytes(columnCapacity);
    }

    std::uint64_t columnCapacity() const noexcept { return columnCapacity_; }
    std::uint32_t size() const override { return detail::loadCount(count_); }
    Row* begin() override { return rows_.data(); }
    const Row* begin() const override { return rows_.data(); }
    void setSize(std::uint32_t n) override { detail::storeCount(count_, n); }

private:
    // Owns the row views; on a failed build and at the end destroys them last first.
    class RowArray {
    public:
        RowArray() = default;
        RowArray(const RowArray&) = delete;
        RowArray& operator=(const RowArray&) = delete;
        ~RowArray() { release(); }

        void build(std::uint8_t* firstRow, std::uint64_t rowCapacity, std::uint64_t columnCapacity) {
            rows_ = allocator_.allocate(static_cast<std::size_t>(rowCapacity));
            slots_ = static_cast<std::size_t>(rowCapacity);
            try {
                for (std::uint64_t r = 0; r < rowCapacity; ++r) {
                    std::construct_at(rows_ + r, firstRow + r * Row::regionBytes(columnCapacity), columnCapacity);
                    ++built_;
                }
            } catch (...) {
                release();
                throw;
            }
        }
        Row* data() const noexcept { return rows_; }

    private:
        void release() noexcept {
            while (built_ != 0) {
                --built_;
                std::destroy_at(rows_ + built_);
            }
            if (rows_ != nullptr) {
                allocator_.deallocate(rows_, slots_);
                rows_ = nullptr;
            }
        }

        std::allocator<Row> allocator_;
        Row* rows_ = nullptr;
        std::size_t slots_ = 0;
        std::size_t built_ = 0;
    };

    std::uint64_t columnCapacity_;
    std::uint8_t* count_;
    RowArray rows_;
};

}  // namespace sass
