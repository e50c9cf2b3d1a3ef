#include "qoapal/number_format.h"

#include <algorithm>

namespace nQOAPAL000 {

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr uint32_t kLargestBase = 36;

// Digits of value in base, most significant first; returns the end (no terminator).
char* writeDigits(char* out, uint64_t value, uint32_t base) noexcept {
    char reversed[64];
    size_t count = 0;
    do {
        reversed[count++] = kDigits[value % base];
        value /= base;
    } while (value != 0);
    while (count > 0) *out++ = reversed[--count];
    return out;
}

}  // namespace

char* formatUnsigned(char* buffer, uint64_t value, uint32_t base) noexcept {
    char* out = buffer;
    if (base == 16) {
        *out++ = '0';
        *out++ = 'x';
    } else if (base != 10) {
        out = writeDigits(out, base, 10);
        *out++ = '#';
    }
    // Bases without digits of their own (0, 1, above 36) would divide by zero or run past the
    // digit table: their value is written in decimal after the "<base>#" mark.
    const uint32_t digitBase = base >= 2 && base <= kLargestBase ? base : 10;
    out = writeDigits(out, value, digitBase);
    *out = 0;
    return out;
}

char* formatDecimal(uint32_t value, char* buffer) noexcept { return writeDigits(buffer, value, 10); }

uint32_t parseDecimal(const char* text) noexcept {
    if (text == nullptr) return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' || *text == '\r') ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    return value;
}

}  // namespace nQOAPAL000
