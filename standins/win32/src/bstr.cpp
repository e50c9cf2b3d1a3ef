// BSTRs: a u32 byte length, the UTF-16 units and a NUL, in one block; the BSTR points at the units.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

#include "text.h"

extern "C" {

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// One block of the byte length, the units and a NUL; null when the length does not fit in 32 bits
// or memory runs out. Without text the units are zero.
BSTR allocate(const OLECHAR* text, std::size_t units) {
  if (units > (0xFFFFFFFFu - sizeof(std::uint32_t) - sizeof(OLECHAR)) / sizeof(OLECHAR) / 2) return nullptr;
  const std::uint32_t bytes = static_cast<std::uint32_t>(units * sizeof(OLECHAR));
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  auto* units16 = reinterpret_cast<OLECHAR*>(block + sizeof(std::uint32_t));
  if (text != nullptr) {
    std::memcpy(units16, text, bytes);
  } else {
    std::memset(units16, 0, bytes);
  }
  units16[units] = 0;
  return units16;
}

}  // namespace

BSTR WINAPI SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return allocate(text, standin::length16(text));
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT units) { return allocate(text, units); }

void WINAPI SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

UINT WINAPI SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - sizeof(std::uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

}  // extern "C"
