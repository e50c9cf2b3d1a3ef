/*
 * Performs one register access at a mapped virtual address, choosing the kernel routine from a
 * width given in bits. Loads come back zero-extended to 64 bits.
 */
#include "armgen/bus_access.h"

#include <wdm.h>

namespace armgen::bus {

uint64_t load(uint64_t address, uint8_t width) noexcept {
  switch (width) {
    case 8:
      return READ_REGISTER_UCHAR(reinterpret_cast<volatile UCHAR*>(address));
    case 16:
      return READ_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(address));
    case 64:
      return READ_REGISTER_ULONG64(reinterpret_cast<volatile ULONG64*>(address));
    // Width 32 has no case of its own: it lands here, as does any width not listed above.
    default:
      return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(address));
  }
}

// The value is cut to the register's width, so storing 0x1FF at width 8 writes 0xFF.
void store(uint64_t address, uint8_t width, uint64_t value) noexcept {
  switch (width) {
    case 8:
      WRITE_REGISTER_UCHAR(reinterpret_cast<volatile UCHAR*>(address), static_cast<UCHAR>(value));
      break;
    case 16:
      WRITE_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(address), static_cast<USHORT>(value));
      break;
    case 64:
      WRITE_REGISTER_ULONG64(reinterpret_cast<volatile ULONG64*>(address), value);
      break;
    default:
      WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(address), static_cast<ULONG>(value));
      break;
  }
  // Orders the store before every later access to the device.
  KeMemoryBarrier();
}

}  // namespace armgen::bus
