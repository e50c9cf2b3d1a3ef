#include "ntstatus_to_win32.h"

namespace standin::devices {

namespace {
constexpr std::uint32_t kCustomerBit = 0x20000000;
}  // namespace

std::uint32_t win32ErrorOf(std::int32_t ntStatus) {
  struct Pair {
    std::uint32_t status;
    std::uint32_t error;
  };
  static constexpr Pair kTable[] = {
      {0x00000000, 0},    {0x00000103, 997},  {0xC0000017, 8},    {0xC000009A, 1450}, {0xC00000BB, 50},
      {0xC0000010, 1},    {0xC0000183, 1117}, {0xC0000001, 31},   {0xC000000D, 87},   {0xC000000E, 2},
      {0xC0000185, 1117}, {0xC00000B5, 121},  {0xC00000E5, 1359}, {0xC0000120, 995},  {0xC000009C, 23},
      {0xC000009D, 21},   {0xC0000056, 5},    {0xC00000A3, 21},   {0xC00002B6, 1617}, {0xC00002DE, 639},
      {0xC0000011, 38},   {0xC0000023, 122},  {0xC0000035, 183},  {0xC00000F0, 87},   {0xC0000708, 170},
      {0x80000011, 170},
      // beyond the driver's own statuses: what the I/O manager and the host can answer
      {0xC0000002, 1},    {0xC0000005, 998},  {0xC0000008, 6},    {0xC0000022, 5},    {0xC0000024, 6},
      {0xC0000034, 2},    {0xC0000128, 6},    {0x80000005, 234},
  };
  for (const auto& pair : kTable) {
    if (pair.status == static_cast<std::uint32_t>(ntStatus)) return pair.error;
  }
  // A customer-defined status (a driver's own code) reaches the caller unchanged, as on Windows.
  if ((static_cast<std::uint32_t>(ntStatus) & kCustomerBit) != 0) return static_cast<std::uint32_t>(ntStatus);
  return 317;  // ERROR_MR_MID_NOT_FOUND, as Windows answers a status it has no translation for
}

}  // namespace standin::devices
