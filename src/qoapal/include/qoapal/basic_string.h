// A growable character string that never throws: an allocation that fails leaves the text as it
// was and sets a sticky flag, which the platform code turns into -52000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace nQOAPAL000 {

class tBasicString {
 public:
  tBasicString() noexcept = default;
  tBasicString(const tBasicString&) = delete;
  tBasicString& operator=(const tBasicString&) = delete;

  const char* c_str() const noexcept { return data_ ? data_.get() : ""; }
  char* data() noexcept { return data_.get(); }
  std::size_t length() const noexcept { return length_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return length_ == 0; }
  bool allocationFailed() const noexcept { return allocationFailed_; }

  // Room for `characters` characters and a terminator.
  bool reserve(std::size_t characters) noexcept;
  // New length; added characters are NUL. False (text unchanged) when it cannot allocate.
  bool resize(std::size_t characters) noexcept;
  bool append(const char* text, std::size_t count) noexcept;
  bool append(const char* text) noexcept;
  bool assign(const char* text) noexcept;
  // Ends the text at its first NUL (after a system call filled the buffer).
  void trimAtTerminator() noexcept;
  // Takes as text what a system call wrote into the reserved buffer, up to its first NUL.
  void adoptBufferText() noexcept;
  void clear() noexcept;
  // Removes [first, last), pointers into the text (its end included); other ranges do nothing.
  // Never allocates; the capacity stays.
  void erase(const char* first, const char* last) noexcept;

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;  // characters, without the terminator
  std::size_t length_ = 0;
  bool allocationFailed_ = false;
};

}  // namespace nQOAPAL000
