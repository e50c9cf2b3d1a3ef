// What the three named dispatchers share: the lookup of a name that lies in the requesting
// process's memory, and the two name lists copied back to it.
#pragma once

#include <cstdint>
#include <cstring>

#include "armki/requestor.h"
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/memory.h"
#include "qoregitools/dispatcher_base.h"

namespace armki {

inline constexpr std::uint64_t kMaximumNameLength = 4096;
inline constexpr std::int32_t kInvalidParameter = -52005;

// A zeroed pool block of `size` bytes, freed with its owner (none for size 0).
class PoolBuffer {
 public:
  PoolBuffer(std::uint64_t size, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal() || size == 0) return;
    data_ = static_cast<std::uint8_t*>(nQOAPAL000::allocate(size, status));
    if (data_ != nullptr) std::memset(data_, 0, size);
  }
  ~PoolBuffer() {
    if (data_ != nullptr) nQOAPAL000::freeBlock(data_);
  }
  PoolBuffer(const PoolBuffer&) = delete;
  PoolBuffer& operator=(const PoolBuffer&) = delete;
  std::uint8_t* data() const noexcept { return data_; }

 private:
  std::uint8_t* data_ = nullptr;
};

// The object under the name at [address, address + length) of the requesting process. The name
// need not be terminated there; a zero byte inside ends it. A length above 4,096 is refused
// before anything is allocated.
template <class T>
T* lookupFromRequestor(qoregitools::DispatcherBase<T>& dispatcher, Requestor& requestor, std::uint64_t address,
                       std::uint64_t length, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return nullptr;
  if (length > kMaximumNameLength) {
    nQOAPAL000::recordFailure(status, kInvalidParameter, "armki/ARMDispatcher", __LINE__);
    return nullptr;
  }
  PoolBuffer name(length + 1, status);
  if (name.data() == nullptr) return nullptr;
  requestor.copyFromUser(address, name.data(), length, status);
  if (status.isFatal()) return nullptr;
  name.data()[length] = 0;
  return dispatcher.lookup(reinterpret_cast<const char*>(name.data()), status);
}

// Every name in its 64-byte entry; no entries: -240031 (nothing to copy into).
template <class T>
void copyNamesToUser(const qoregitools::DispatcherBase<T>& dispatcher, Requestor& requestor, std::uint64_t address,
                     nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  const std::uint64_t count = dispatcher.getCount();
  PoolBuffer names(count * qoregitools::kNameEntrySize, status);
  dispatcher.copyNames(reinterpret_cast<char*>(names.data()), status);
  if (status.isNotFatal()) requestor.copyToUser(address, names.data(), count * qoregitools::kNameEntrySize, status);
}

// Text over a fixed block, for joining the names into a buffer sized beforehand.
class FixedText {
 public:
  FixedText(char* data, std::size_t capacity) noexcept : data_(data), capacity_(capacity) {}
  void clear() noexcept { length_ = 0; }
  bool reserve(std::size_t count) const noexcept { return count <= capacity_; }
  bool empty() const noexcept { return length_ == 0; }
  bool append(const char* text, std::size_t count) noexcept {
    if (count > capacity_ - length_) return false;
    std::memcpy(data_ + length_, text, count);
    length_ += count;
    return true;
  }
  bool append(const char* text) noexcept { return append(text, std::strlen(text)); }
  std::size_t size() const noexcept { return length_; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

// The TAB-joined list, its current length (the terminator excluded): nothing for no entries.
template <class T>
void copyNameListToUser(const qoregitools::DispatcherBase<T>& dispatcher, Requestor& requestor, std::uint64_t address,
                        nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  const std::uint64_t length = dispatcher.getNamesLength() - 1;
  PoolBuffer list(length, status);
  if (status.isFatal()) return;
  FixedText text(reinterpret_cast<char*>(list.data()), static_cast<std::size_t>(length));
  dispatcher.joinNames(text, status);
  if (status.isNotFatal()) requestor.copyToUser(address, list.data(), text.size(), status);
}

}  // namespace armki
