/*
 * Converts a GUID to braced hexadecimal text and back, with the same field layout in both
 * directions.
 */
#include "guid_text.h"

#include <cstdint>
#include <cstdio>

namespace standin {

std::string guidText(const GUID& g) {
  // The text is 38 characters, 39 bytes with its terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool parseGuidText(const std::string& text, GUID& guid) {
  unsigned data1 = 0, data2 = 0, data3 = 0, bytes[8] = {};
  int used = 0;
  // %n does not count towards the 11 conversions. used stays 0 when the closing brace is missing,
  // and is less than the size when more text follows it, so both are refused.
  if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &data1, &data2, &data3, &bytes[0],
                  &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7], &used) != 11 ||
      used != static_cast<int>(text.size())) {
    return false;
  }
  guid.Data1 = data1;
  guid.Data2 = static_cast<std::uint16_t>(data2);
  guid.Data3 = static_cast<std::uint16_t>(data3);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<std::uint8_t>(bytes[i]);
  return true;
}

}  // namespace standin
