// Conversion of counted strings between UTF-8 and the system code page. The system code page is the
// Win32 stand-in's ANSI code page (1252), so text that skips a conversion shows up as mojibake.
#include <windows.h>

#include <string>

#include "gwrt.h"
#include "handle_store.h"

namespace {

// UTF-8 to UTF-16 to the ANSI code page; characters the code page lacks become '?'.
MgErr systemFromUtf8(const std::string& utf8, std::string& system) {
  system.clear();
  if (utf8.empty()) return mgNoErr;
  if (utf8.size() > 0x7FFFFFFF) return mgArgErr;
  const int bytes = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, nullptr, 0);
  if (units <= 0) return mgArgErr;  // not UTF-8
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, wide.data(), units) != units) {
    return mgArgErr;
  }
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return mgArgErr;
  system.resize(static_cast<std::size_t>(size));
  if (WideCharToMultiByte(CP_ACP, 0, wide.data(), units, system.data(), size, nullptr, nullptr) != size) {
    return mgArgErr;
  }
  return mgNoErr;
}

// Every byte of the ANSI code page has a character, so this direction cannot fail on content.
MgErr utf8FromSystem(const std::string& system, std::string& utf8) {
  utf8.clear();
  if (system.empty()) return mgNoErr;
  if (system.size() > 0x7FFFFFFF) return mgArgErr;
  const int bytes = static_cast<int>(system.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, system.data(), bytes, nullptr, 0);
  if (units <= 0) return mgArgErr;
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, system.data(), bytes, wide.data(), units) != units) return mgArgErr;
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return mgArgErr;
  utf8.resize(static_cast<std::size_t>(size));
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), size, nullptr, nullptr) != size) {
    return mgArgErr;
  }
  return mgNoErr;
}

using Converter = MgErr (*)(const std::string&, std::string&);

MgErr convert(LStrHandle in, LStrHandle* out, Converter converter) {
  if (out == nullptr) return mgArgErr;
  try {
    if (in == nullptr) {
      // No input block: an existing output becomes empty, a null one stays without a block.
      return *out == nullptr ? mgNoErr : gwrt::storeCountedString(out, nullptr, 0);
    }
    const char* bytes = nullptr;
    std::size_t length = 0;
    if (!gwrt::readCountedString(in, bytes, length)) return mZoneErr;
    const std::string source(bytes, length);
    std::string converted;
    if (const MgErr error = converter(source, converted); error != mgNoErr) return error;
    return gwrt::storeCountedString(out, converted.data(), converted.size());
  } catch (...) {
    return mFullErr;
  }
}

}  // namespace

MgErr ConvertUTF8StringToSystem(LStrHandle in, LStrHandle* out) { return convert(in, out, &systemFromUtf8); }

MgErr ConvertSystemStringToUTF8(LStrHandle in, LStrHandle* out) { return convert(in, out, &utf8FromSystem); }
