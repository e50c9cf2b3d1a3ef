// BSTRs: a u32 byte length, the UTF-16 units and a NUL, in one block; the BSTR points at the units.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

#include "text.h"

extern "C" {

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

BSTR WINAPI SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  const std::size_t units = standin::length16(text);
  if (units > (0xFFFFFFFFu - sizeof(std::uint32_t) - sizeof(OLECHAR)) / sizeof(OLECHAR) / 2) return nullptr;
  const std::uint32_t bytes = static_cast<std::uint32_t>(units * sizeof(OLECHAR));
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  auto* units16 = reinterpret_cast<OLECHAR*>(block + sizeof(std::uint32_t));
  std::memcpy(units16, text, bytes);
  units16[units] = 0;
  return units16;
}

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
