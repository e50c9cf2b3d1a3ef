#include "double_byte_code_pages.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace standin {
namespace {

const char* iconvName(UINT codePage) {
  switch (codePage) {
    case 932: return "CP932";
    case 949: return "CP949";
    case 936: return "CP936";
    default: return nullptr;
  }
}

// What Windows gives for a byte sequence the code page does not define.
char16_t defaultUnicodeOf(UINT codePage) { return codePage == 932 ? u'\u30FB' : u'?'; }

// One conversion descriptor per call: iconv descriptors are not shareable between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much as possible; returns the errno of the stop (0 when all was converted).
  int run(const char*& in, std::size_t& inLeft, std::string& out) {
    char buffer[256];
    while (inLeft > 0) {
      char* input = const_cast<char*>(in);
      char* output = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t result = ::iconv(cd_, &input, &inLeft, &output, &outLeft);
      const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
      in = input;
      out.append(buffer, sizeof buffer - outLeft);
      if (error != 0 && error != E2BIG) return error;
    }
    return 0;
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool isDoubleByteCodePage(UINT codePage) { return iconvName(codePage) != nullptr; }

DWORD utf16FromDoubleByte(UINT codePage, std::string_view text, bool strict, std::u16string& out) {
  Converter converter("UTF-16LE", iconvName(codePage));
  if (!converter.ok()) return ERROR_INVALID_PARAMETER;
  const char* in = text.data();
  std::size_t left = text.size();
  std::string bytes;
  while (left > 0) {
    if (converter.run(in, left, bytes) == 0) break;
    if (strict) return ERROR_NO_UNICODE_TRANSLATION;
    const char16_t replacement = defaultUnicodeOf(codePage);
    bytes.append(reinterpret_cast<const char*>(&replacement), sizeof replacement);
    ++in;  // skip the offending byte and go on
    --left;
  }
  out.resize(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return ERROR_SUCCESS;
}

DWORD doubleByteFromUtf16(UINT codePage, std::u16string_view text, char defaultChar, bool& usedDefault,
                          std::string& out) {
  Converter converter(iconvName(codePage), "UTF-16LE");
  if (!converter.ok()) return ERROR_INVALID_PARAMETER;
  usedDefault = false;
  const char* in = reinterpret_cast<const char*>(text.data());
  std::size_t left = text.size() * 2;
  while (left > 0) {
    if (converter.run(in, left, out) == 0) break;
    out.push_back(defaultChar);
    usedDefault = true;
    // Skip the unconvertible unit, or the whole pair when it starts a valid surrogate pair.
    std::size_t skip = 2;
    char16_t unit;
    std::memcpy(&unit, in, 2);
    if (unit >= 0xD800 && unit <= 0xDBFF && left >= 4) {
      char16_t next;
      std::memcpy(&next, in + 2, 2);
      if (next >= 0xDC00 && next <= 0xDFFF) skip = 4;
    }
    skip = skip > left ? left : skip;
    in += skip;
    left -= skip;
  }
  return ERROR_SUCCESS;
}

}  // namespace standin
