// The translator's growable byte string: every operation that may allocate takes a status, does
// nothing when it already holds an error and reports memory exhaustion into it instead of
// throwing; a failed operation leaves the string as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qoerr/status.h"

namespace qohtl {

class BasicString {
public:
    static constexpr std::uint64_t npos = ~std::uint64_t{0};

    BasicString() noexcept = default;
    BasicString(const BasicString&) = delete;
    BasicString& operator=(const BasicString&) = delete;
    BasicString(BasicString&& other) noexcept;
    BasicString& operator=(BasicString&& other) noexcept;
    ~BasicString() { reset(); }

    // The text; "" for a string that never allocated.
    const char* c_str() const noexcept { return data_ == nullptr ? "" : data_; }
    char* data() noexcept { return data_; }
    std::uint64_t size() const noexcept { return length_; }
    std::uint64_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return length_ == 0; }
    const char* begin() const noexcept { return c_str(); }
    const char* end() const noexcept { return c_str() + length_; }
    char operator[](std::uint64_t index) const noexcept { return c_str()[index]; }

    // Room for n characters: first allocation 127, then growth by half at least.
    void reserve(std::uint64_t n, qoerr::Status& status) noexcept;
    void assign(const char* text, std::uint64_t n, qoerr::Status& status) noexcept;
    void assign(const char* first, const char* last, qoerr::Status& status) noexcept;
    void assign(const char* text, qoerr::Status& status) noexcept;
    // The range may lie inside the string itself.
    void append(const char* first, const char* last, qoerr::Status& status) noexcept;
    void append(const char* text, qoerr::Status& status) noexcept;
    void push_back(char c, qoerr::Status& status) noexcept;
    // Inserts before position (a pointer into this string, its end included); the range may lie
    // inside the string itself.
    void insert(const char* position, const char* first, const char* last, qoerr::Status& status) noexcept;
    // Removes up to count characters from index; never allocates, the capacity stays.
    void eraseAt(std::uint64_t index, std::uint64_t count) noexcept;
    // Removes [first, last), pointers into this string.
    void erase(const char* first, const char* last) noexcept;
    void clear() noexcept { eraseAt(0, length_); }
    std::uint64_t find(char c, std::uint64_t from = 0) const noexcept;
    // Index of the last character not in set, or npos.
    std::uint64_t findLastNotOf(const char* set) const noexcept;
    // Frees the text and zeroes the three fields.
    void reset() noexcept;

private:
    // New buffer of capacity for n characters (the reserve rule); null after reporting.
    char* grownBuffer(std::uint64_t n, std::uint64_t& newCapacity, qoerr::Status& status) const noexcept;
    bool owns(const char* p) const noexcept { return data_ != nullptr && p >= data_ && p <= data_ + length_; }

    char* data_ = nullptr;
    std::uint64_t capacity_ = 0;
    std::uint64_t length_ = 0;
};

static_assert(sizeof(BasicString) == 24);

// Appends characters to a string with the status that goes with it (the output of the UTF-8
// writers and formatters).
struct StringSink {
    BasicString* string;
    qoerr::Status* status;

    static void write(const char* first, std::uint64_t count, StringSink& sink) noexcept;
};

// Owner of an array allocated with new[].
template <typename T>
class ScopedArray {
public:
    explicit ScopedArray(T* array = nullptr) noexcept : array_(array) {}
    ScopedArray(const ScopedArray&) = delete;
    ScopedArray& operator=(const ScopedArray&) = delete;
    ~ScopedArray() { delete[] array_; }
    T* get() const noexcept { return array_; }
    T& operator[](std::size_t i) const noexcept { return array_[i]; }

private:
    T* array_;
};

}  // namespace qohtl
