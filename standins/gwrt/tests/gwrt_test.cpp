/*
 * Checks the run time through its exported functions: making, replacing, copying and disposing
 * handles, converting text between UTF-8 and the system code page, the language string, and lookup
 * by name in the loaded module. Tests that make handles share a fixture that compares the live
 * handle count before and after, so they must dispose whatever they make. The language tests
 * change process-wide state and put it back at the end.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstring>
#include <string>

#include "gwrt.h"

namespace {

// Takes the length from the count, since the block has no terminator. The placeholder makes a
// missing block show up as a readable mismatch.
std::string textOf(LStrHandle handle) {
  if (handle == nullptr || *handle == nullptr) return "<no block>";
  return std::string(reinterpret_cast<const char*>(*handle) + offsetof(LStr, str), static_cast<std::size_t>((*handle)->cnt));
}

// Owns handles made in a test and checks that every one is disposed exactly once.
class GwrtTest : public ::testing::Test {
protected:
  // The count is compared with its starting value, not with zero, so handles that were live before
  // the test do not matter.
  void SetUp() override { before_ = GWRTStandinLiveHandleCount(); }
  void TearDown() override { EXPECT_EQ(GWRTStandinLiveHandleCount(), before_); }

  // The calling test owns the result and must dispose it. EXPECT is used because ASSERT cannot
  // appear in a function that returns a value.
  LStrHandle make(const std::string& bytes) {
    LStrHandle handle = nullptr;
    EXPECT_EQ(LStrFromPtr(&handle, static_cast<std::int32_t>(bytes.size()), bytes.data()), mgNoErr);
    return handle;
  }

private:
  std::uint64_t before_ = 0;
};

TEST_F(GwrtTest, CountedStringsAreMadeReplacedAndDisposedOnce) {
  LStrHandle handle = make("abc");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ((*handle)->cnt, 3);
  EXPECT_EQ(textOf(handle), "abc");

  // An existing handle is reused, not replaced.
  LStrHandle same = handle;
  ASSERT_EQ(LStrFromPtr(&handle, 11, "longer text"), mgNoErr);
  EXPECT_EQ(handle, same);
  EXPECT_EQ(textOf(handle), "longer text");

  // Bytes taken from the handle's own block survive the resize.
  ASSERT_EQ(LStrFromPtr(&handle, 4, reinterpret_cast<const char*>(*handle) + offsetof(LStr, str) + 7), mgNoErr);
  // Offset 7 in "longer text" is where "text" begins, so the source bytes lay inside the block
  // being shrunk.
  EXPECT_EQ(textOf(handle), "text");

  EXPECT_EQ(DSDisposeHandle(handle), mgNoErr);
  // The first disposal removed the handle from the registry, so the second is refused without
  // reading freed memory.
  EXPECT_EQ(DSDisposeHandle(handle), mZoneErr);
  EXPECT_EQ(DSDisposeHandle(nullptr), mgArgErr);
}

TEST_F(GwrtTest, BadArgumentsAreRefusedAndLeaveTheOutputAlone) {
  LStrHandle handle = nullptr;
  // Each of these calls is refused before a handle is made, so the output must still be null
  // afterwards.
  EXPECT_EQ(LStrFromPtr(nullptr, 1, "x"), mgArgErr);
  EXPECT_EQ(LStrFromPtr(&handle, -1, "x"), mgArgErr);
  EXPECT_EQ(LStrFromPtr(&handle, 3, nullptr), mgArgErr);
  EXPECT_EQ(handle, nullptr);

  // A handle that is not one of the run time's.
  std::uint8_t* block = nullptr;
  // The address of a local variable has the shape of a handle but was never registered.
  auto foreign = reinterpret_cast<LStrHandle>(&block);
  EXPECT_EQ(LStrFromPtr(&foreign, 1, "x"), mZoneErr);
  LStrHandle out = nullptr;
  EXPECT_EQ(ConvertSystemStringToUTF8(foreign, &out), mZoneErr);
  EXPECT_EQ(out, nullptr);
  // A missing output is an error even when the input is null too; a null input with a valid output
  // succeeds.
  EXPECT_EQ(ConvertSystemStringToUTF8(nullptr, nullptr), mgArgErr);
}

TEST_F(GwrtTest, EmptyTextHasABlockWithCountZero) {
  LStrHandle handle = nullptr;
  // Null bytes are allowed only because the length is 0.
  ASSERT_EQ(LStrFromPtr(&handle, 0, nullptr), mgNoErr);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ((*handle)->cnt, 0);
  LStrHandle converted = nullptr;
  ASSERT_EQ(ConvertUTF8StringToSystem(handle, &converted), mgNoErr);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ((*converted)->cnt, 0);
  DSDisposeHandle(converted);
  DSDisposeHandle(handle);
}

TEST_F(GwrtTest, SystemCodePageIsNotUtf8) {
  struct Case {
    const char* utf8;
    std::string system;
  };
  // In the second case the two accented letters take two bytes each in UTF-8 and one in the code
  // page, so 6 bytes become 4. In the last, two three-byte characters each become one question
  // mark.
  const std::array<Case, 4> cases{{
      {"plain", "plain"},
      {"K\xC3\xA4l\xC3\xA9", "K\xE4l\xE9"},       // Latin-1 range
      {"\xE2\x82\xAC 5", "\x80 5"},              // the euro sign sits at 0x80
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},        // not in the code page
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    LStrHandle utf8 = make(c.utf8);
    LStrHandle system = nullptr;
    ASSERT_EQ(ConvertUTF8StringToSystem(utf8, &system), mgNoErr);
    EXPECT_EQ(textOf(system), c.system);
    LStrHandle back = nullptr;
    ASSERT_EQ(ConvertSystemStringToUTF8(system, &back), mgNoErr);
    // Replaced characters cannot be recovered, so that case is converted back without comparing
    // the text.
    if (c.system != "??") {
      EXPECT_EQ(textOf(back), c.utf8);
    }
    DSDisposeHandle(back);
    DSDisposeHandle(system);
    DSDisposeHandle(utf8);
  }
}

TEST_F(GwrtTest, TextThatIsNotUtf8IsRefused) {
  // The last byte opens a two-byte sequence that the text ends without completing.
  LStrHandle bad = make("ab\xC3");
  LStrHandle out = nullptr;
  EXPECT_EQ(ConvertUTF8StringToSystem(bad, &out), mgArgErr);
  EXPECT_EQ(out, nullptr);
  DSDisposeHandle(bad);
}

TEST_F(GwrtTest, NullInputGivesNoBlockOrEmptiesTheOutput) {
  LStrHandle out = nullptr;
  EXPECT_EQ(ConvertSystemStringToUTF8(nullptr, &out), mgNoErr);
  EXPECT_EQ(out, nullptr);
  // An output that already holds a handle keeps it with count 0, so it still has to be disposed.
  out = make("old");
  EXPECT_EQ(ConvertUTF8StringToSystem(nullptr, &out), mgNoErr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ((*out)->cnt, 0);
  DSDisposeHandle(out);
}

TEST_F(GwrtTest, CopyHandleCopiesTheWholeBlock) {
  LStrHandle source = make("copy me");
  LStrHandle fresh = nullptr;
  // The copy takes the count along with the text, because both lie in the block. A null slot gets
  // a new handle, while an existing one is resized from "x" to the longer text.
  ASSERT_EQ(DSCopyHandle(&fresh, source), mgNoErr);
  ASSERT_NE(fresh, source);
  EXPECT_EQ(textOf(fresh), "copy me");
  LStrHandle existing = make("x");
  ASSERT_EQ(DSCopyHandle(&existing, source), mgNoErr);
  EXPECT_EQ(textOf(existing), "copy me");
  EXPECT_EQ(DSCopyHandle(nullptr, source), mgArgErr);
  EXPECT_EQ(DSCopyHandle(&fresh, nullptr), mZoneErr);
  for (LStrHandle h : {source, fresh, existing}) DSDisposeHandle(h);
}

TEST_F(GwrtTest, RawHandlesFromBothAllocators) {
  // Both allocators return the same kind of handle, so one disposal function serves both.
  for (auto allocate : {&DSNewHandle, &AZNewHandle}) {
    UHandle handle = allocate(16);
    ASSERT_NE(handle, nullptr);
    std::memset(*handle, 0xA5, 16);
    EXPECT_EQ(DSDisposeHandle(handle), mgNoErr);
  }
}

// Holds the length byte and at most 15 characters: "English" becomes 7 followed by its seven
// letters.
std::array<std::uint8_t, 16> shortString(const char* text) {
  std::array<std::uint8_t, 16> result{};
  result[0] = static_cast<std::uint8_t>(std::strlen(text));
  std::memcpy(result.data() + 1, text, result[0]);
  return result;
}

TEST(GwrtLanguage, ReportsTheLanguageAsAShortString) {
  std::array<std::uint8_t, kGWRTLanguageBufferSize> buffer{};
  GWRTStandinSetLanguage(nullptr);
  GetLangStr(buffer.data());
  // Holds only while the STANDIN_GWRT_LANGUAGE environment variable is unset or empty, since null
  // selects the start language.
  EXPECT_EQ(PStrCmp(buffer.data(), shortString("English").data()), 0);

  GWRTStandinSetLanguage("German");
  GetLangStr(buffer.data());
  EXPECT_EQ(PStrCmp(buffer.data(), shortString("German").data()), 0);
  EXPECT_NE(PStrCmp(buffer.data(), shortString("French").data()), 0);
  // A prefix must not compare equal; only the length bytes, 5 and 6, tell the two apart.
  EXPECT_NE(PStrCmp(buffer.data(), shortString("Germa").data()), 0);
  EXPECT_LT(PStrCmp(shortString("Germa").data(), buffer.data()), 0);

  // 300 characters are cut to 255, the largest value the length byte can hold.
  const std::string longName(300, 'x');
  GWRTStandinSetLanguage(longName.c_str());
  GetLangStr(buffer.data());
  EXPECT_EQ(buffer[0], 255);
  GWRTStandinSetLanguage(nullptr);
}

TEST(GwrtModule, LoadLibraryFindsTheRunTimeAndItsNames) {
  HMODULE module = LoadLibraryA("gwrt.dll");
  ASSERT_NE(module, nullptr);
  for (const char* name : {"gGWRTVersion", "AZNewHandle", "DSNewHandle", "DSDisposeHandle", "DSCopyHandle",
                           "LStrFromPtr", "ConvertUTF8StringToSystem", "ConvertSystemStringToUTF8", "GetLangStr",
                           "PStrCmp"}) {
    // EXPECT lets the loop go on, so one run reports every missing name.
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  }
  EXPECT_EQ(GetProcAddress(module, "gwrt::newHandle"), nullptr);
  // For an exported variable GetProcAddress gives the address of the data, so it is dereferenced
  // to compare the value.
  EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(GetProcAddress(module, "gGWRTVersion")), gGWRTVersion);
  EXPECT_EQ(GetModuleHandleA("gwrt.dll"), module);
  FreeLibrary(module);
}

}  // namespace
