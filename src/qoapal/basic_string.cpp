/*
 * Keeps a growable, terminated text in one owned buffer that has one byte more than capacity_, so
 * that the terminator fits even at full length. Growth goes through reserve(), which on failure
 * leaves text and buffer as they were, sets allocationFailed_ and returns false. Callers may also
 * write into the buffer directly and then let trimAtTerminator() or adoptBufferText() work out the
 * length.
 */
#include "qoapal/basic_string.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace nQOAPAL000 {

bool tBasicString::reserve(std::size_t characters) noexcept {
  if (characters <= capacity_ && data_) return true;
  // Doubling keeps repeated appends cheap: with capacity 16, a request for 17 gives 32, while a
  // request for 40 gives 40.
  const std::size_t grown = std::max(2 * capacity_, characters);
  std::unique_ptr<char[]> bigger(new (std::nothrow) char[grown + 1]);
  if (!bigger) {
    allocationFailed_ = true;
    return false;
  }
  if (length_ != 0) std::memcpy(bigger.get(), data_.get(), length_);
  std::memset(bigger.get() + length_, 0, grown + 1 - length_);
  data_ = std::move(bigger);
  capacity_ = grown;
  return true;
}

bool tBasicString::resize(std::size_t characters) noexcept {
  if (!reserve(characters)) return false;
  // After a shrink, old text may still lie behind the terminator; it must not reappear when the
  // string grows.
  if (characters > length_) std::memset(data_.get() + length_, 0, characters - length_);
  length_ = characters;
  data_[length_] = 0;
  return true;
}

bool tBasicString::append(const char* text, std::size_t count) noexcept {
  // Even an empty append makes sure that a terminated buffer exists.
  if (count == 0) return reserve(length_);
  // A range of this string's own text moves with the buffer when it grows.
  const char* begin = data_.get();
  const bool own = begin != nullptr && text >= begin && text < begin + capacity_ + 1;
  const std::size_t offset = own ? static_cast<std::size_t>(text - begin) : 0;
  if (!reserve(length_ + count)) return false;
  // The old buffer is gone after growth, so the source is found again by its offset in the new
  // one.
  if (own) text = data_.get() + offset;
  std::memmove(data_.get() + length_, text, count);
  length_ += count;
  data_[length_] = 0;
  return true;
}

bool tBasicString::append(const char* text) noexcept { return append(text, text ? std::strlen(text) : 0); }

bool tBasicString::assign(const char* text) noexcept {
  clear();
  return append(text);
}

void tBasicString::trimAtTerminator() noexcept {
  if (data_) length_ = ::strnlen(data_.get(), length_);
}

void tBasicString::adoptBufferText() noexcept {
  if (!data_) return;
  // Index capacity_ is the extra byte, so this bounds the scan without cutting any text.
  data_[capacity_] = 0;
  length_ = ::strnlen(data_.get(), capacity_);
}

void tBasicString::erase(const char* first, const char* last) noexcept {
  const char* begin = data_.get();
  if (begin == nullptr || first < begin || last < first || last > begin + length_) return;
  const std::size_t index = static_cast<std::size_t>(first - begin);
  const std::size_t count = static_cast<std::size_t>(last - first);
  // The extra byte moves the terminator too: erasing 2 characters at index 1 of "abcdef" moves 4
  // bytes, "def" and the zero.
  std::memmove(data_.get() + index, data_.get() + index + count, length_ - index - count + 1);
  length_ -= count;
}

void tBasicString::clear() noexcept {
  length_ = 0;
  if (data_) data_[0] = 0;
}

}  // namespace nQOAPAL000
