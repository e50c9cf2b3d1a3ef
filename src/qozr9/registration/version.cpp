/*
 * Turns version text into two packed words and back. The constructor picks the dotted or dotless
 * form, and a small parser walks the text with a failure flag that is not reset, so the steps can
 * run in sequence and be judged once at the end. The words are written only after every check has
 * passed, which is what leaves a refused version empty.
 */
#include "qoregitools/version.h"

#include <cstdio>

#include "qoapal/status.h"

namespace qoregitools {
namespace {

struct Parser {
  const char* p;
  bool ok = true;

  bool isDigit(char c) const { return c >= '0' && c <= '9'; }

  // A decimal number of at least one digit; digits that do not fit 32 bits fail instead of wrapping.
  std::uint32_t number() {
    if (!ok || !isDigit(*p)) {
      ok = false;
      return 0;
    }
    std::uint64_t value = 0;
    while (isDigit(*p)) {
      value = value * 10 + static_cast<std::uint32_t>(*p - '0');
      // Checked after each digit, so the 64-bit value stays far from overflowing itself.
      if (value > 0xFFFFFFFFull) {
        ok = false;
        return 0;
      }
      ++p;
    }
    return static_cast<std::uint32_t>(value);
  }

  std::uint32_t singleDigit() {
    if (!ok || !isDigit(*p)) {
      ok = false;
      return 0;
    }
    return static_cast<std::uint32_t>(*p++ - '0');
  }

  void expect(char c) {
    if (ok && *p == c) ++p;
    else ok = false;
  }

  std::uint32_t stage() {
    if (!ok) return 0;
    switch (*p) {
      case 'd': ++p; return 0;
      case 'a': ++p; return 1;
      case 'b': ++p; return 2;
      case 'f': ++p; return 3;
      default: ok = false; return 0;
    }
  }
};

bool hasDot(const char* text) {
  for (; *text; ++text)
    if (*text == '.') return true;
  return false;
}

std::size_t length(const char* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

Version::Version(const char* text, nQOAPALS100::tStatus& status, const char* component) noexcept {
  if (text == nullptr || *text == '\0') return;
  Parser parser{text};
  std::uint32_t major = 0, minor = 0, fix = 0;
  if (hasDot(text)) {
    major = parser.number();
    parser.expect('.');
    minor = parser.number();
    parser.expect('.');
    fix = parser.number();
  } else {
    // The shortest dotless text has three digits, a stage letter and one build digit, as in
    // "100d1".
    if (length(text) < 5) {
      status.setCodeIfMoreSevere(kMalformedVersion, component, __FILE__, __LINE__);
      return;
    }
    major = parser.singleDigit();
    minor = parser.singleDigit();
    fix = parser.singleDigit();
  }
  const std::uint32_t stageCode = parser.stage();
  const std::uint32_t build = parser.number();
  // Text left over after the build, even a space, makes the whole version malformed.
  if (!parser.ok || *parser.p != '\0') {
    status.setCodeIfMoreSevere(kMalformedVersion, component, __FILE__, __LINE__);
    return;
  }
  // Must come before the shifts, since a larger number would spill into the neighbouring field.
  if (major > 255 || minor > 15 || fix > 15) {
    status.setCodeIfMoreSevere(kVersionOutOfRange, component, __FILE__, __LINE__);
    return;
  }
  // 3.4.5a70000 gives 0x03454000 here, and its build goes to the second word.
  words[0] = (major << 24) | (minor << 20) | (fix << 16) | (stageCode << 14);
  if (build < kLargeBuild) words[0] |= build;
  else words[1] = build;
}

VersionText toString(const Version& version) noexcept {
  // Indexed by the two-bit stage, so the order must match the codes returned by the parser.
  static constexpr char kStages[] = {'d', 'a', 'b', 'f'};
  VersionText out{};
  std::snprintf(out.text, sizeof out.text, "%u.%u.%u%c%u", version.major(), version.minor(), version.fix(),
                kStages[version.stage()], version.build());
  return out;
}

}  // namespace qoregitools
