// LoadLibrary / GetProcAddress / FreeLibrary.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Loads a host library under Windows module names and looks up a function in it. The tests point
// STANDIN_LIBRARY_PATH at the folder of a test module before they load it, and pair a successful
// load with a FreeLibrary so that the next round does not start with a reference left over. The
// last test names modules in STANDIN_HIDDEN_LIBRARIES, which is read anew for a load, and removes
// the variable at its end so that later loads are not refused.
TEST(Win32Libraries, DllNameLoadsTheHostLibrary) {
  ::setenv("STANDIN_LIBRARY_PATH", STANDIN_TEST_MODULE_DIR, 1);
  for (const char* name : {"standintestmodule.dll", "STANDINTESTMODULE.DLL", "standintestmodule"}) {
    HMODULE module = LoadLibraryA(name);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_EQ(GetModuleHandleA("standintestmodule.dll"), module);
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "standinTestAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "noSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));
  }
}

TEST(Win32Libraries, MissingModuleFailsWithModNotFound) {
  EXPECT_EQ(LoadLibraryW(u"zr9-no-such-module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(GetModuleHandleA("zr9-no-such-module.dll"), nullptr);
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);  // the program itself
}

}  // namespace

namespace {

TEST(Win32Libraries, HiddenModulesAreRefusedInEverySpelling) {
  ::setenv("STANDIN_LIBRARY_PATH", STANDIN_TEST_MODULE_DIR, 1);
  struct Case {
    const char* hidden;
    bool refused;
  };
  // Entries are separated by commas and compared without regard to letter case, surrounding
  // spaces, a lib prefix or an ending. The whole name has to match, so standintest does not hide
  // standintestmodule, and empty entries hide nothing.
  const Case cases[] = {
      {"standintestmodule", true},          {"other, StandInTestModule.DLL", true},
      {"libstandintestmodule.so", true},    {"standintest", false},
      {"", false},                          {",,", false},
  };
  for (const auto& c : cases) {
    ::setenv("STANDIN_HIDDEN_LIBRARIES", c.hidden, 1);
    // Clears what an earlier row left, so that the error checked below comes from this load.
    SetLastError(0);
    HMODULE module = LoadLibraryA("standintestmodule.dll");
    if (c.refused) {
      EXPECT_EQ(module, nullptr) << c.hidden;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << c.hidden;
    } else {
      EXPECT_NE(module, nullptr) << c.hidden;
      if (module != nullptr) FreeLibrary(module);
    }
  }
  ::unsetenv("STANDIN_HIDDEN_LIBRARIES");
}

}  // namespace
