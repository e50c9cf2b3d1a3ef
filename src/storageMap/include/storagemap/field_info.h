// The descriptor of one field of a storage map; each map owns a static table of them.
#pragma once

#include <cstdint>

namespace storagemap {

struct FieldInfo {
  const char* name;
  std::uint32_t id;             // equal to the byte offset in every map
  std::uint64_t offset;         // byte offset of element 0 in the record
  std::uint64_t elementCount;
  std::uint64_t stride;         // bytes from one element to the next
  std::int32_t type;            // element type id (element_types.h)
  std::uint64_t elementSize;    // for text: the capacity including the terminating zero
  bool wordSwap;                // exchange the 32-bit words of each element on the way to the window
};

}  // namespace storagemap
