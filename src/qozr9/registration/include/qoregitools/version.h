// Packed layout versions of named hardware-access objects: "major.minor.fix<stage>build", e.g. 1.0.0d1.
// Exception-free: shared by the library and the kernel driver.
#pragma once

#include <compare>
#include <cstdint>

namespace nQOAPALS100 {
struct tStatus;
}

namespace qoregitools {

inline constexpr const char* kLibraryComponent = "qozr9";

// Codes of versions and registrations.
inline constexpr std::int32_t kVersionTooOld = -240000;           // below the oldest compatible version
inline constexpr std::int32_t kVersionNewerWarning = 240000;      // served beyond the object's version
inline constexpr std::int32_t kMalformedVersion = -240008;
inline constexpr std::int32_t kVersionOfUnversioned = -240022;
inline constexpr std::int32_t kNoVersionRequested = -240023;
inline constexpr std::int32_t kVersionOutOfRange = -240026;

// word 0: major 31-24, minor 23-20, fix 19-16, stage 15-14 (d a b f), build 13-0 when below 16384;
// word 1: the build when it is 16384 or more. Both 0: no version given.
struct Version {
  std::uint32_t words[2] = {0, 0};

  static constexpr std::uint32_t kLargeBuild = 16384;

  constexpr Version() = default;
  constexpr Version(std::uint32_t word0, std::uint32_t word1) : words{word0, word1} {}
  // Parses a version text; null or "" give the empty version. A malformed text leaves the version
  // empty and records its code (with the given component) in the status.
  Version(const char* text, nQOAPALS100::tStatus& status, const char* component = kLibraryComponent) noexcept;

  constexpr bool isEmpty() const { return words[0] == 0 && words[1] == 0; }
  constexpr std::uint32_t major() const { return words[0] >> 24; }
  constexpr std::uint32_t minor() const { return (words[0] >> 20) & 0xF; }
  constexpr std::uint32_t fix() const { return (words[0] >> 16) & 0xF; }
  constexpr std::uint32_t stage() const { return (words[0] >> 14) & 0x3; }
  constexpr std::uint32_t build() const { return words[1] != 0 ? words[1] : (words[0] & 0x3FFF); }

  friend constexpr std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.words[0] <=> b.words[0]; c != 0) return c;
    return a.words[1] <=> b.words[1];
  }
  friend constexpr bool operator==(const Version& a, const Version& b) = default;
};
static_assert(sizeof(Version) == 8);

// The text of a version, at most 31 characters and a terminating zero.
struct VersionText {
  char text[32];
};
VersionText toString(const Version& version) noexcept;

}  // namespace qoregitools
