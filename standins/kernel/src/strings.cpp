// Counted strings. Allocated buffers come from the pool and are freed with RtlFree*String.
#include <cstring>

#include "internal.h"

namespace standin::kernel::detail {

// Converts between UTF-8, UTF-16 and the counted string structures, and compares, upcases and
// frees the latter. Lengths in those structures are in bytes and leave out any terminator, so the
// code divides by sizeof(WCHAR) before indexing UTF-16. The allocating conversions take pool
// memory under kStringTag, which the matching RtlFree routine gives back, while the RtlInit
// routines only point at the caller's text and must not be followed by a free.
// RtlUpcaseUnicodeChar is the one case rule behind upcasing and the case-blind comparisons.
std::u16string toU16(const std::string& text) {
  std::u16string result;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // By default a byte stands for itself, which covers ASCII and also a lead byte that is the
    // last byte of the text. For example, E2 82 AC takes the three-byte branch: 0x2000 | 0x80 |
    // 0x2C gives 0x20AC.
    char32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0 && i + 3 < text.size() + 0) {
      cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      n = 2;
    }
    if (cp >= 0x10000) {
      // Code points beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
      // upper ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
      cp -= 0x10000;
      result += static_cast<char16_t>(0xD800 + (cp >> 10));
      result += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      result += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return result;
}

std::string toUtf8(const std::u16string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
      // Joins a pair again and steps i past its second unit: 0xD83D, 0xDE00 gives 0x10000 + 0xF400
      // + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      result += static_cast<char>(cp);
    } else if (cp < 0x800) {
      result += static_cast<char>(0xC0 | (cp >> 6));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      result += static_cast<char>(0xE0 | (cp >> 12));
      result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      result += static_cast<char>(0xF0 | (cp >> 18));
      result += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return result;
}

std::u16string fromCounted(const UNICODE_STRING* text) {
  if (text == nullptr || text->Buffer == nullptr) return {};
  // Copies by Length, so the counted text needs no terminator and may hold a NUL.
  return std::u16string(text->Buffer, text->Length / sizeof(WCHAR));
}

bool equalNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (RtlUpcaseUnicodeChar(a[i]) != RtlUpcaseUnicodeChar(b[i])) return false;
  }
  return true;
}

std::u16string guidText(const GUID& g) {
  // The text is 38 characters, so with the NUL it takes 39 of the 40 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return toU16(text);
}

}  // namespace standin::kernel::detail

namespace standin::kernel {
std::u16string guidToText(const GUID& guid) { return detail::guidText(guid); }
}  // namespace standin::kernel

using namespace standin::kernel::detail;

namespace {
std::size_t lengthOf(PCWSTR text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}
}  // namespace

VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  destination->Buffer = const_cast<PWSTR>(source);
  if (source == nullptr) {
    destination->Length = destination->MaximumLength = 0;
    return;
  }
  // The cap keeps both fields within a USHORT: 0xFFFC bytes of text plus a 2-byte terminator is
  // 0xFFFE. Longer text is cut in Length, not refused.
  const std::size_t bytes = std::min<std::size_t>(lengthOf(source) * sizeof(WCHAR), 0xFFFC);
  destination->Length = static_cast<USHORT>(bytes);
  destination->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
}

VOID RtlInitAnsiString(PANSI_STRING destination, PCSTR source) {
  destination->Buffer = const_cast<PCHAR>(source);
  if (source == nullptr) {
    destination->Length = destination->MaximumLength = 0;
    return;
  }
  const std::size_t bytes = std::min<std::size_t>(std::strlen(source), 0xFFFE);
  destination->Length = static_cast<USHORT>(bytes);
  destination->MaximumLength = static_cast<USHORT>(bytes + 1);
}

NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING destination, PCANSI_STRING source, BOOLEAN allocate) {
  // The system's 8-bit text is ASCII; each byte becomes one UTF-16 unit (code page 1252's low half).
  const std::size_t bytes = static_cast<std::size_t>(source->Length) * sizeof(WCHAR);
  // The longest source is 32766 characters: 65532 bytes plus the terminator make 65534, while one
  // more character would need 65536. The limit holds for a caller's buffer too.
  if (bytes + sizeof(WCHAR) > 0xFFFF) return STATUS_INVALID_PARAMETER_2;
  if (allocate) {
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes + sizeof(WCHAR), kStringTag));
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    destination->Buffer = buffer;
    destination->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
  } else if (destination->MaximumLength < bytes) {
    return STATUS_BUFFER_OVERFLOW;
  }
  for (USHORT i = 0; i < source->Length; ++i) {
    // Going through unsigned char stops sign extension, so byte 0xE9 becomes 0x00E9 and not
    // 0xFFE9.
    destination->Buffer[i] = static_cast<WCHAR>(static_cast<unsigned char>(source->Buffer[i]));
  }
  destination->Length = static_cast<USHORT>(bytes);
  // A caller's buffer that just fits the text gets no terminator, and the call still succeeds.
  if (destination->MaximumLength >= bytes + sizeof(WCHAR)) destination->Buffer[source->Length] = 0;
  return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING destination, PCUNICODE_STRING source, BOOLEAN allocate) {
  const std::size_t count = source->Length / sizeof(WCHAR);
  if (allocate) {
    auto* buffer = static_cast<PCHAR>(ExAllocatePoolWithTag(PagedPool, count + 1, kStringTag));
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    destination->Buffer = buffer;
    destination->MaximumLength = static_cast<USHORT>(count + 1);
  } else if (destination->MaximumLength < count) {
    return STATUS_BUFFER_OVERFLOW;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const WCHAR c = source->Buffer[i];
    // Units from 0x100 up have no single byte here and become '?', so converting back does not
    // restore them.
    destination->Buffer[i] = c < 0x100 ? static_cast<char>(c) : '?';
  }
  destination->Length = static_cast<USHORT>(count);
  if (destination->MaximumLength > count) destination->Buffer[count] = 0;
  return STATUS_SUCCESS;
}

WCHAR RtlUpcaseUnicodeChar(WCHAR c) {
  if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 32);
  // 0xF7 is the division sign and would turn into the multiplication sign 0xD7. 0xFF is left alone
  // because its capital, U+0178, does not lie 32 below it.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<WCHAR>(c - 32);
  return c;
}

NTSTATUS RtlUpcaseUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source, BOOLEAN allocate) {
  if (allocate) {
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, source->Length + sizeof(WCHAR), kStringTag));
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    destination->Buffer = buffer;
    destination->MaximumLength = static_cast<USHORT>(source->Length + sizeof(WCHAR));
  } else if (destination->MaximumLength < source->Length) {
    return STATUS_BUFFER_OVERFLOW;
  }
  const std::size_t count = source->Length / sizeof(WCHAR);
  // Each unit is read before its place is written, so source and destination may share a buffer.
  // No terminator is added; readers go by Length.
  for (std::size_t i = 0; i < count; ++i) destination->Buffer[i] = RtlUpcaseUnicodeChar(source->Buffer[i]);
  destination->Length = source->Length;
  return STATUS_SUCCESS;
}

VOID RtlFreeUnicodeString(PUNICODE_STRING text) {
  if (text->Buffer != nullptr) ExFreePool(text->Buffer);
  // Clearing the fields makes a second free of the same string do nothing.
  text->Buffer = nullptr;
  text->Length = text->MaximumLength = 0;
}

VOID RtlFreeAnsiString(PANSI_STRING text) {
  if (text->Buffer != nullptr) ExFreePool(text->Buffer);
  text->Buffer = nullptr;
  text->Length = text->MaximumLength = 0;
}

LONG RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive) {
  const std::size_t na = a->Length / sizeof(WCHAR);
  const std::size_t nb = b->Length / sizeof(WCHAR);
  for (std::size_t i = 0; i < na && i < nb; ++i) {
    WCHAR ca = a->Buffer[i];
    WCHAR cb = b->Buffer[i];
    if (caseInsensitive) {
      ca = RtlUpcaseUnicodeChar(ca);
      cb = RtlUpcaseUnicodeChar(cb);
    }
    if (ca != cb) return static_cast<LONG>(ca) - static_cast<LONG>(cb);
  }
  // With a common prefix the shorter string sorts first: 3 units against 5 gives -2.
  return static_cast<LONG>(na) - static_cast<LONG>(nb);
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive) {
  return a->Length == b->Length && RtlCompareUnicodeString(a, b, caseInsensitive) == 0;
}
