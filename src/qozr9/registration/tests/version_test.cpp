/*
 * Checks version parsing, packing, printing and ordering, then the rules by which a registration
 * serves or refuses a version. Nearly all versions come from text through the two helpers, which
 * start each case with a new status, so one failure cannot hide the next. The expected words are
 * spelled out in hexadecimal because ordering compares the packed words directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "qoapal/status.h"
#include "qoregitools/registration.h"

namespace {

using qoregitools::Registration;
using qoregitools::Version;

// On an expected failure it also checks that the version stayed empty and that the default
// component was recorded.
Version parse(const char* text, std::int32_t expectedCode = 0) {
  nQOAPALS100::tStatus status;
  Version v(text, status);
  EXPECT_EQ(status.code, expectedCode) << (text ? text : "(null)");
  if (expectedCode != 0) {
    EXPECT_TRUE(v.isEmpty()) << text;
    EXPECT_STREQ(status.component, "qozr9");
  }
  return v;
}

TEST(Version, PacksNumbersStageAndBuildIntoTwoWords) {
  struct Case {
    const char* text;
    std::uint32_t word0, word1;
  };
  // For 18.1.0f0, 18 gives 0x12000000, minor 1 adds 0x00100000 and stage f, which is 3, adds
  // 0xC000. Build 16383 is the last to fit the first word; 16384 moves to the second and leaves
  // the low bits zero.
  for (Case c : {Case{"1.0.0d1", 0x01000001, 0}, Case{"18.1.0f0", 0x1210C000, 0}, Case{"100d1", 0x01000001, 0},
                 Case{"1.0.0d16383", 0x01003FFF, 0}, Case{"1.0.0d16384", 0x01000000, 16384},
                 Case{"255.15.15b7", 0xFFFF8007, 0}, Case{"0.0.0a0", 0x00004000, 0}}) {
    const Version v = parse(c.text);
    EXPECT_EQ(v.words[0], c.word0) << c.text;
    EXPECT_EQ(v.words[1], c.word1) << c.text;
  }
  EXPECT_TRUE(parse(nullptr).isEmpty());
  EXPECT_TRUE(parse("").isEmpty());
}

TEST(Version, RefusesMalformedAndOutOfRangeTexts) {
  // "1000" is below the five characters of the dotless form, "10xd1" fails at its third digit, and
  // the last two hold numbers beyond 32 bits.
  for (const char* text : {"1.0.0", "1.0.0d", "1.0.0x1", "1.0.0D1", "1000", "1.0", "1..0d1", "a.0.0d1", "1.0.0d1x",
                           "1.0.0d1 ", "10xd1", "1.0.0d99999999999", "4294967296.0.0d1"}) {
    parse(text, qoregitools::kMalformedVersion);
  }
  // These are well formed, but one number each is just past its field: 255 for major, 15 for minor
  // and fix.
  for (const char* text : {"256.0.0f0", "1.16.0d0", "1.0.16d0"}) parse(text, qoregitools::kVersionOutOfRange);
}

TEST(Version, PrintsWhatItParsed) {
  for (const char* text : {"1.2.3b45", "1.0.0d1", "18.1.0f0", "3.4.5a70000"}) {
    EXPECT_STREQ(qoregitools::toString(parse(text)).text, text);
  }
  // The dotless form is accepted as input only; printing uses dots.
  EXPECT_STREQ(qoregitools::toString(parse("100d1")).text, "1.0.0d1");
}

TEST(Version, OrdersByMajorMinorFixStageBuild) {
  EXPECT_LT(parse("0.9.0f0"), parse("1.0.0d1"));
  // The stage outranks the build: d1 packs to 0x01000001 and a0 to 0x01004000.
  EXPECT_LT(parse("1.0.0d1"), parse("1.0.0a0"));
  EXPECT_LT(parse("1.0.0b9"), parse("1.0.0f0"));
  EXPECT_LT(parse("1.0.0d1"), parse("1.0.1d0"));
  // The first words are equal here, so the second word decides.
  EXPECT_LT(parse("1.0.0d16384"), parse("1.0.0d16385"));
}

// A non-zero initial code simulates a caller whose status already holds a warning or an error.
std::int32_t check(const Registration& registration, const char* requested, std::int32_t initial = 0) {
  nQOAPALS100::tStatus status;
  if (initial != 0) status.setCodeIfMoreSevere(initial, "caller", "c", 1);
  Version v(requested, status);
  registration.checkVersion(v, status);
  return status.code;
}

TEST(Registration, VersionedObjectServesItsRange) {
  nQOAPALS100::tStatus status;
  const Registration map("1.0.0d1", "1.0.0d1", status);
  ASSERT_EQ(status.code, 0);
  EXPECT_TRUE(map.isVersioned());
  EXPECT_EQ(check(map, "1.0.0d1"), 0);
  EXPECT_EQ(check(map, "1.0.1d0"), qoregitools::kVersionNewerWarning);
  EXPECT_EQ(check(map, "0.9.0f0"), qoregitools::kVersionTooOld);
  EXPECT_EQ(check(map, nullptr), qoregitools::kNoVersionRequested);
  // The warning is taken only over a clean status; errors are never replaced.
  EXPECT_EQ(check(map, "1.0.1d0", 5), 5);
  EXPECT_EQ(check(map, "0.9.0f0", -1), -1);

  // Distinct bounds show that a version between them is served without a warning.
  const Registration range("2.0.0f0", "1.5.0f0", status);
  EXPECT_EQ(check(range, "1.6.0f0"), 0);
  EXPECT_EQ(check(range, "1.4.0f0"), qoregitools::kVersionTooOld);
}

TEST(Registration, UnversionedObjectRefusesAnyVersion) {
  const Registration window;
  EXPECT_FALSE(window.isVersioned());
  EXPECT_TRUE(window.getVersion().isEmpty());
  EXPECT_EQ(check(window, nullptr), 0);
  EXPECT_EQ(check(window, "1.0.0d1"), qoregitools::kVersionOfUnversioned);
}

TEST(Registration, ReportsWithTheGivenComponent) {
  const Registration driverObject("qozr9_driver");
  nQOAPALS100::tStatus status;
  driverObject.checkVersion(Version(0x01000001, 0), status);
  EXPECT_EQ(status.code, qoregitools::kVersionOfUnversioned);
  EXPECT_STREQ(status.component, "qozr9_dri");  // nine characters survive
}

}  // namespace
