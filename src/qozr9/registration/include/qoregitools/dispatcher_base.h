// A registry of named objects, found by name with an optional version suffix ("Name_Ver1.0.0d1").
// Exception-free and allocation-checked: shared by the library and the kernel driver. No lock:
// registering and unregistering must not overlap lookups on the same dispatcher.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "qoapal/status.h"
#include "qoregitools/registration.h"

namespace qoregitools {

inline constexpr std::int32_t kNotRegistered = -240024;
inline constexpr std::int32_t kNullNameOrBuffer = -240031;
inline constexpr std::int32_t kMemoryFull = -52000;
inline constexpr std::int32_t kInvalidParameter = -52005;

// Bytes of one entry of a name list; a registered name is shorter, so it is always terminated there.
inline constexpr std::uint64_t kNameEntrySize = 64;
inline constexpr const char* kVersionSuffix = "_Ver";

// Splits "Name_Ver<version>" at the first "_Ver": returns the length of the registered name and parses
// the rest into `requested` (empty without a suffix).
std::size_t splitVersionSuffix(const char* name, Version& requested, nQOAPALS100::tStatus& status,
                               const char* component) noexcept;

template <class T>
class DispatcherBase {
 public:
  explicit DispatcherBase(const char* component = kLibraryComponent) noexcept : component_(component) {}
  DispatcherBase(const DispatcherBase&) = delete;
  DispatcherBase& operator=(const DispatcherBase&) = delete;

  // Frees the names, never the objects.
  virtual ~DispatcherBase() {
    clearEntries();
    delete[] entries_;
  }

  // Appends {copy of name, object}; a name may repeat, lookups take the first.
  virtual void registerObject(const char* name, T* object, nQOAPALS100::tStatus& status) noexcept {
    if (status.code < 0) return;
    if (name == nullptr) {
      status.setCodeIfMoreSevere(kNullNameOrBuffer, component_, __FILE__, __LINE__);
      return;
    }
    const std::size_t length = std::strlen(name);
    if (length >= kNameEntrySize) {  // could not be copied back terminated
      status.setCodeIfMoreSevere(kInvalidParameter, component_, __FILE__, __LINE__);
      return;
    }
    char* copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr || !growEntries()) {
      delete[] copy;
      status.setCodeIfMoreSevere(kMemoryFull, component_, __FILE__, __LINE__);
      return;
    }
    std::memcpy(copy, name, length + 1);
    entries_[size_++] = Entry{copy, object};
  }

  // Removes the first entry with exactly that name (no suffix understood) and returns its object;
  // null, status untouched, when none.
  virtual T* tryUnregister(const char* name) noexcept {
    if (name == nullptr) return nullptr;
    const std::uint64_t index = find(name, std::strlen(name));
    if (index == size_) return nullptr;
    T* object = entries_[index].object;
    delete[] entries_[index].name;
    for (std::uint64_t i = index + 1; i < size_; ++i) entries_[i - 1] = entries_[i];
    --size_;
    return object;
  }

  virtual T* unregister(const char* name, nQOAPALS100::tStatus& status) noexcept {
    if (status.code < 0) return nullptr;
    if (name == nullptr) {
      status.setCodeIfMoreSevere(kNullNameOrBuffer, component_, __FILE__, __LINE__);
      return nullptr;
    }
    T* object = tryUnregister(name);
    if (object == nullptr) status.setCodeIfMoreSevere(kNotRegistered, component_, __FILE__, __LINE__);
    return object;
  }

  // The object registered under the name, after its registration accepted the requested version;
  // null whenever the status holds an error afterwards (a warning still returns the object).
  virtual T* lookup(const char* name, nQOAPALS100::tStatus& status) noexcept {
    if (status.code < 0) return nullptr;
    if (name == nullptr) {
      status.setCodeIfMoreSevere(kNullNameOrBuffer, component_, __FILE__, __LINE__);
      return nullptr;
    }
    Version requested;
    const std::size_t length = splitVersionSuffix(name, requested, status, component_);
    if (status.code < 0) return nullptr;
    const std::uint64_t index = find(name, length);
    if (index == size_) {
      status.setCodeIfMoreSevere(kNotRegistered, component_, __FILE__, __LINE__);
      return nullptr;
    }
    T* object = entries_[index].object;
    static_cast<const Registration*>(object)->checkVersion(requested, status);
    return status.code < 0 ? nullptr : object;
  }

  virtual std::uint64_t getCount() const noexcept { return size_; }

  // Entry i's name goes to the 64 bytes at buffer + 64 i, with its terminating zero; the buffer must
  // hold getCount() * 64 bytes.
  virtual void copyNames(char* buffer, nQOAPALS100::tStatus& status) const noexcept {
    if (status.code < 0) return;
    if (buffer == nullptr) {
      status.setCodeIfMoreSevere(kNullNameOrBuffer, component_, __FILE__, __LINE__);
      return;
    }
    for (std::uint64_t i = 0; i < size_; ++i) {
      const std::size_t length = std::strlen(entries_[i].name);
      const std::size_t bytes = length + 1 < kNameEntrySize ? length + 1 : kNameEntrySize;
      std::memcpy(buffer + kNameEntrySize * i, entries_[i].name, bytes);
    }
  }

  // 1 (the terminator) + every name + a TAB between consecutive names; 1 for no entries.
  virtual std::uint64_t getNamesLength() const noexcept {
    std::uint64_t total = 1;
    bool any = false;
    for (std::uint64_t i = 0; i < size_; ++i) {
      const std::size_t length = std::strlen(entries_[i].name);
      if (any) ++total;
      total += length;
      any = any || length != 0;
    }
    return total;
  }

  // Empties the text, then appends the names in registration order with a TAB before each name that
  // follows a non-empty start: getNamesLength() - 1 characters. The whole list is reserved first, so an
  // allocation failure leaves the text empty rather than holding part of the list.
  // A template over the string type, so the kernel driver's string serves as well as the library's.
  template <class String>
  void joinNames(String& text, nQOAPALS100::tStatus& status) const noexcept {
    if (status.code < 0) return;
    text.clear();
    if (!text.reserve(static_cast<std::size_t>(getNamesLength() - 1))) {
      status.setCodeIfMoreSevere(kMemoryFull, component_, __FILE__, __LINE__);
      return;
    }
    for (std::uint64_t i = 0; i < size_; ++i) {
      const bool appended = (text.empty() || text.append("\t", 1)) && text.append(entries_[i].name);
      if (!appended) {
        text.clear();
        status.setCodeIfMoreSevere(kMemoryFull, component_, __FILE__, __LINE__);
        return;
      }
    }
  }

 protected:
  const char* component() const noexcept { return component_; }
  // Frees every entry's name and empties the registry; the objects are not touched.
  void clearEntries() noexcept {
    for (std::uint64_t i = 0; i < size_; ++i) delete[] entries_[i].name;
    size_ = 0;
  }
  // The name of entry i (i < getCount()), in registration order.
  const char* nameAt(std::uint64_t i) const noexcept { return entries_[i].name; }

 private:
  struct Entry {
    char* name;
    T* object;
  };

  std::uint64_t find(const char* name, std::size_t length) const noexcept {
    for (std::uint64_t i = 0; i < size_; ++i) {
      if (std::strlen(entries_[i].name) == length && std::memcmp(entries_[i].name, name, length) == 0) return i;
    }
    return size_;
  }

  // Room for one more entry: grows to the largest of size + 1, eight entries and one and a half
  // times the capacity, moving the entries; false (array unchanged) when out of memory.
  bool growEntries() noexcept {
    if (size_ < capacity_) return true;
    std::uint64_t next = capacity_ + capacity_ / 2;
    if (next < 8) next = 8;
    if (next < size_ + 1) next = size_ + 1;
    Entry* grown = new (std::nothrow) Entry[next];
    if (grown == nullptr) return false;
    for (std::uint64_t i = 0; i < size_; ++i) grown[i] = entries_[i];
    delete[] entries_;
    entries_ = grown;
    capacity_ = next;
    return true;
  }

  const char* component_;
  Entry* entries_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t capacity_ = 0;
};

}  // namespace qoregitools
