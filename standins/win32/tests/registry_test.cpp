// The file-backed registry: keys, values, views, volatility, size protocol, processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scratch_paths.h"
#include "standin/registry_admin.h"
#include "zr9test/child_process.h"
#include "zr9test/machine_root.h"

namespace {

using zr9test::ChildBody;
using zr9test::ChildLink;
using zr9test::ChildProcess;

// These tests call the Win32 registry functions and check status codes, sizes and data, with the
// keys kept in one store file below the machine root. FreshRegistry deletes that file before and
// after a test, and Key closes its handle at scope end, so a Key declared after the FreshRegistry
// is closed before the file goes. Tests on the shared fixture work below a key named after the
// running test, while the others open their own paths. The last test starts several writer
// processes on the same store, releases them together and then reads back what they wrote.
struct Key {
  HKEY handle = nullptr;
  ~Key() {
    // Null means there is nothing to close. A test that closes the handle itself must reset it to
    // null or store a new one, or it would be closed a second time here.
    if (handle != nullptr) RegCloseKey(handle);
  }
};

// Gives the text as registry data, two bytes per character with the terminator included: "abc"
// becomes (3 + 1) * 2 = 8 bytes.
std::vector<BYTE> bytesOf(const std::u16string& text) {
  std::vector<BYTE> bytes((text.size() + 1) * 2);
  std::memcpy(bytes.data(), text.c_str(), bytes.size());
  return bytes;
}

class Win32Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name becomes the last part of the path, as in
    // SOFTWARE\Test\AnsiFormsConvertText.
    const std::string name = std::string("SOFTWARE\\Test\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use key_.handle
    // without checking it.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_.handle,
                              nullptr),
              ERROR_SUCCESS);
  }
  // Member order matters: the store is cleared before SetUp creates the key, and key_, destroyed
  // first, closes its handle before the store is removed.
  standin_test::FreshRegistry registry_;
  Key key_;
};

TEST_F(Win32Registry, ValuesOfEveryTypeRoundTripAndNamesIgnoreCase) {
  const DWORD dword = 0x12345678;
  const ULONGLONG qword = 0x1122334455667788ULL;
  // The length is passed because the text holds nulls and would otherwise end at "one". It counts
  // 3 + 1 + 3 + 1 + 1 = 9 units, the 18 bytes used below.
  const std::u16string multi(u"one\0two\0\0", 9);
  const BYTE binary[] = {0, 1, 2, 255};
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {u"Text", REG_SZ, bytesOf(u"C:\\Tarvek\\Topologies")},
      {u"Count", REG_DWORD, std::vector<BYTE>(reinterpret_cast<const BYTE*>(&dword), reinterpret_cast<const BYTE*>(&dword) + 4)},
      {u"Big", REG_QWORD, std::vector<BYTE>(reinterpret_cast<const BYTE*>(&qword), reinterpret_cast<const BYTE*>(&qword) + 8)},
      {u"List", REG_MULTI_SZ, std::vector<BYTE>(reinterpret_cast<const BYTE*>(multi.data()), reinterpret_cast<const BYTE*>(multi.data()) + 18)},
      {u"Blob", REG_BINARY, std::vector<BYTE>(binary, binary + 4)},
      {u"", REG_SZ, bytesOf(u"default")},
  };
  // All values are written before the first is read, so one that overwrote another would show up
  // in the second loop.
  for (const auto& c : cases) {
    ASSERT_EQ(RegSetValueExW(key_.handle, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
  }
  for (const auto& c : cases) {
    std::u16string upper(c.name);
    // Raises only a to z, so "Text" is looked up as "TEXT". The empty name, which stands for the
    // key's default value, stays empty.
    for (auto& ch : upper) ch = static_cast<char16_t>(ch >= u'a' && ch <= u'z' ? ch - 32 : ch);
    DWORD type = 0;
    DWORD size = 0;
    // With a null buffer the call succeeds and reports only type and size; the second call then
    // reads into a buffer of exactly that size.
    ASSERT_EQ(RegQueryValueExW(key_.handle, upper.c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.data.size());
    std::vector<BYTE> data(size);
    ASSERT_EQ(RegQueryValueExW(key_.handle, upper.c_str(), nullptr, nullptr, data.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(data, c.data);
  }
  DWORD size = 4;
  BYTE buffer[4];
  EXPECT_EQ(RegQueryValueExW(key_.handle, u"Missing", nullptr, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
  // A data buffer without a size pointer is refused, since its capacity would be unknown.
  EXPECT_EQ(RegQueryValueExW(key_.handle, u"Text", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Win32Registry, MoreDataReportsTheSizeAndLongValuesReadWhole) {
  const std::u16string longText(700, u'x');  // more than a 512-byte first attempt
  // 701 units with the terminator make 1402 bytes.
  const auto bytes = bytesOf(longText);
  ASSERT_EQ(RegSetValueExW(key_.handle, u"Long", 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
  std::vector<BYTE> buffer(512);
  DWORD size = 512;
  DWORD type = 0;
  LSTATUS status;
  // size goes in as the capacity and comes out as the size needed. The first pass offers 512, gets
  // ERROR_MORE_DATA with 1402 and grows the buffer; the second pass offers 1402 and succeeds.
  while ((status = RegQueryValueExW(key_.handle, u"Long", nullptr, &type, buffer.data(), &size)) == ERROR_MORE_DATA) {
    EXPECT_EQ(size, bytes.size());
    buffer.resize(size);
  }
  ASSERT_EQ(status, ERROR_SUCCESS);
  EXPECT_EQ(size, bytes.size());
  // Cuts the buffer to the bytes actually returned, so that the comparison covers no leftover
  // space.
  buffer.resize(size);
  EXPECT_EQ(buffer, bytes);
  // The exact size works; one byte less does not.
  size = static_cast<DWORD>(bytes.size()) - 1;
  // Offers 1401 bytes for a value of 1402.
  EXPECT_EQ(RegQueryValueExW(key_.handle, u"Long", nullptr, nullptr, buffer.data(), &size), ERROR_MORE_DATA);
}

TEST_F(Win32Registry, AnsiFormsConvertText) {
  const char text[] = "Caf\xE9";  // code page 1252
  // sizeof counts the terminator, so five bytes are passed.
  ASSERT_EQ(RegSetValueExA(key_.handle, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  WCHAR wide[8];
  DWORD size = sizeof wide;
  ASSERT_EQ(RegQueryValueExW(key_.handle, u"name", nullptr, nullptr, reinterpret_cast<LPBYTE>(wide), &size), ERROR_SUCCESS);
  // Four characters and the terminator at two bytes each.
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::u16string(wide), u"Caf\u00E9");
  char narrow[8];
  size = sizeof narrow;
  ASSERT_EQ(RegQueryValueExA(key_.handle, "NAME", nullptr, nullptr, reinterpret_cast<LPBYTE>(narrow), &size), ERROR_SUCCESS);
  // Back in code page 1252 each character takes one byte again, which makes five with the
  // terminator.
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(narrow, text);
}

TEST_F(Win32Registry, SubkeysEnumerateSortedAndDeleteOnlyLeaves) {
  // The names are created out of order, and "gamma" is never created by itself: it comes into
  // being on the way to "gamma\inner".
  for (const char* name : {"beta", "Alpha", "gamma\\inner"}) {
    Key sub;
    ASSERT_EQ(RegCreateKeyExA(key_.handle, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub.handle, nullptr), ERROR_SUCCESS);
  }
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[16];
    // Reset on each pass because the call overwrites it: it goes in as the capacity with room for
    // the terminator and comes out as the length without it.
    DWORD length = sizeof name;
    const LSTATUS status = RegEnumKeyExA(key_.handle, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    // The end of the list is the only way out of the loop, apart from a failed assertion.
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(length, std::strlen(name));
    names.push_back(name);
  }
  // Only direct children are listed, so "inner" does not appear.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  WCHAR shortName[5];
  DWORD length = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(key_.handle, 0, shortName, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  DWORD subkeys = 0;
  DWORD maxLength = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key_.handle, nullptr, nullptr, nullptr, &subkeys, &maxLength, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 3u);
  // The longest name is counted without its terminator: "Alpha" and "gamma" have five characters.
  EXPECT_EQ(maxLength, 5u);

  EXPECT_EQ(RegDeleteKeyA(key_.handle, "GAMMA"), ERROR_ACCESS_DENIED);  // has a subkey
  // The leaf has to go first; after that its parent has no subkeys and the same delete that was
  // refused above succeeds.
  EXPECT_EQ(RegDeleteKeyA(key_.handle, "gamma\\inner"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(key_.handle, "GAMMA"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(key_.handle, "gamma"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32Registry, ValuesEnumerateInCreationOrderWithSizes) {
  const DWORD one = 1;
  // "Zeta" is created before "Alpha", so creation order and alphabetical order differ and the
  // indexes below show which one applies.
  RegSetValueExW(key_.handle, u"Zeta", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  const auto text = bytesOf(u"abc");
  RegSetValueExW(key_.handle, u"Alpha", 0, REG_SZ, text.data(), static_cast<DWORD>(text.size()));
  WCHAR name[16];
  DWORD nameLength = 16;
  DWORD type = 0;
  BYTE data[2];
  DWORD dataSize = sizeof data;
  // Index 1 is "Alpha", whose 8 bytes do not fit in the 2-byte buffer. The call fails but still
  // reports the size needed.
  EXPECT_EQ(RegEnumValueW(key_.handle, 1, name, &nameLength, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
  EXPECT_EQ(dataSize, 8u);
  // Both lengths are changed by the call above and must be set again before they are reused.
  nameLength = 16;
  DWORD dword = 0;
  dataSize = 4;
  ASSERT_EQ(RegEnumValueW(key_.handle, 0, name, &nameLength, nullptr, &type, reinterpret_cast<LPBYTE>(&dword), &dataSize),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Zeta");
  // As with subkeys, the returned length leaves out the terminator.
  EXPECT_EQ(nameLength, 4u);
  EXPECT_EQ(dword, 1u);
  nameLength = 16;
  // Two values exist, at indexes 0 and 1, so index 2 is past the end.
  EXPECT_EQ(RegEnumValueW(key_.handle, 2, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegDeleteValueW(key_.handle, u"zeta"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key_.handle, u"zeta"), ERROR_FILE_NOT_FOUND);
}

TEST(Win32RegistryViews, ThirtyTwoBitViewIsSeparateFromTheNativeView) {
  const standin_test::FreshRegistry registry;
  Key native;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek\\ViewTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &native.handle, nullptr),
            ERROR_SUCCESS);
  const auto value = bytesOf(u"native");
  RegSetValueExW(native.handle, u"OnlyNative", 0, REG_SZ, value.data(), static_cast<DWORD>(value.size()));

  Key view32;
  // The key created in the native view must not be found through the 32-bit one.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek\\ViewTest", 0, KEY_READ | KEY_WOW64_32KEY,
                          &view32.handle),
            ERROR_FILE_NOT_FOUND);
  // The lower-case "software" must be redirected as well: the key made here is the one found under
  // WOW6432Node below.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\Tarvek\\ViewTest", 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &view32.handle, nullptr),
            ERROR_SUCCESS);
  DWORD size = 0;
  // The path is the same but the key is another one, so the value written through the native
  // handle is absent.
  EXPECT_EQ(RegQueryValueExW(view32.handle, u"OnlyNative", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // The 32-bit view is the WOW6432Node subtree of the native view.
  Key redirected;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Tarvek\\ViewTest", 0, KEY_READ, &redirected.handle),
            ERROR_SUCCESS);
  // HKCU is not redirected.
  Key user;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tarvek", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &user.handle, nullptr),
            ERROR_SUCCESS);
  Key user32;
  // The flag makes no difference here: the key created without it is found.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tarvek", 0, KEY_READ | KEY_WOW64_32KEY, &user32.handle),
            ERROR_SUCCESS);
}

TEST(Win32RegistryErrors, HandlesAccessAndPaths) {
  const standin_test::FreshRegistry registry;
  Key readOnly;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Errors", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &readOnly.handle, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(readOnly.handle);
  // The key had to be created with full access first. This second handle replaces the closed one
  // and carries only read rights.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Errors", 0, KEY_READ, &readOnly.handle), ERROR_SUCCESS);
  const DWORD one = 1;
  // The refusal comes from the rights this handle was opened with, since the same key was created
  // with full access above.
  EXPECT_EQ(RegSetValueExW(readOnly.handle, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
  Key child;
  EXPECT_EQ(RegCreateKeyExW(readOnly.handle, u"child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child.handle, nullptr),
            ERROR_ACCESS_DENIED);
  // A path may neither start with a backslash nor hold an empty part between two of them, as the
  // next check shows.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\SOFTWARE", 0, KEY_READ, &child.handle), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\\\Test", 0, KEY_READ, &child.handle), ERROR_BAD_PATHNAME);
  // The refused call must leave the handle usable, because RegCloseKey still succeeds on it next.
  EXPECT_EQ(CloseHandle(readOnly.handle), FALSE);  // keys close with RegCloseKey only
  EXPECT_EQ(RegCloseKey(readOnly.handle), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(readOnly.handle), ERROR_INVALID_HANDLE);
  // The handle is already closed, so the destructor of Key must find null.
  readOnly.handle = nullptr;

  // A key deleted while open answers ERROR_KEY_DELETED.
  Key doomed;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &doomed.handle, nullptr),
            ERROR_SUCCESS);
  // The delete succeeds although doomed still holds the key open.
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Doomed"), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(doomed.handle, u"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
}

TEST(Win32RegistryVolatile, VolatileKeysVanishAndHoldOnlyVolatileChildren) {
  const standin_test::FreshRegistry registry;
  Key persistent;
  DWORD disposition = 0;
  // This non-volatile key is the control: it must still be there after the volatile ones are
  // cleared.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Persistent", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &persistent.handle, &disposition),
            ERROR_SUCCESS);
  Key key;
  // Missing keys on the way are created with the same option: Volatile and Session are volatile.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Volatile\\Session", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key.handle, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  Key stable;
  // A lasting key below a volatile one would lose its parent, so creating it is refused.
  EXPECT_EQ(RegCreateKeyExW(key.handle, u"Stable", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &stable.handle, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  Key again;
  // Asking without the volatile option opens the existing key and leaves it volatile, as the
  // clearing below shows.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Volatile\\Session", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &again.handle, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  ASSERT_EQ(standin_registryClearVolatile(), ERROR_SUCCESS);
  Key reopened;
  // Opens the parent, not Session, to prove that the key created on the way was volatile too.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Volatile", 0, KEY_READ, &reopened.handle), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Persistent", 0, KEY_READ, &reopened.handle), ERROR_SUCCESS);
}

TEST(Win32RegistryStore, DamagedStoreFailsAndIsKeptAsItWas) {
  const standin_test::FreshRegistry registry;
  Key key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Damage", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key.handle, nullptr),
            ERROR_SUCCESS);
  // This is the same file that FreshRegistry deletes. The key created above makes sure it exists
  // and has content.
  const auto store = zr9test::machineRoot() / "registry" / "store";
  std::string original;
  {
    std::ifstream in(store, std::ios::binary);
    // Reads the whole file; the braces close the stream before the file is opened for writing.
    original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  {
    std::ofstream out(store, std::ios::binary | std::ios::trunc);
    // Keeps only the first half, and the stream closes at the brace, so the shortened file is
    // complete before the registry call reads it.
    out << original.substr(0, original.size() / 2);
  }
  const DWORD one = 1;
  // The write must fail rather than start a new store over the damaged one.
  EXPECT_EQ(RegSetValueExW(key.handle, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_BADKEY);
  {
    std::ifstream in(store, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now.size(), original.size() / 2);  // not overwritten
  }
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next call.
  std::ofstream(store, std::ios::binary | std::ios::trunc) << original;
  // The handle opened before the damage works again once the store is whole.
  EXPECT_EQ(RegSetValueExW(key.handle, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
}

constexpr int kWriterProcesses = 4;
// Used by both the writers and the final check, so the two agree on 4 * 40 = 160 values in total.
constexpr DWORD kWrittenValues = 40;

std::string writerKey(int writer) { return "SOFTWARE\\Test\\Processes\\writer" + std::to_string(writer); }

// Writer number argument(0) writes its values once the test says go, and reads the next writer's
// key as it goes.
const ChildBody kWriter("Win32RegistryProcesses.writer", [](const ChildLink& link) {
  const int p = std::stoi(link.argument(0));
  // Reports ready, then blocks until the test answers. Even the creation of the key waits for
  // that, so the creations compete too.
  link.report('r');
  link.awaitByte();
  int failures = 0;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, writerKey(p).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != 0) {
    return 1;
  }
  for (DWORD i = 0; i < kWrittenValues; ++i) {
    const std::string value = "v" + std::to_string(i);
    // The comparison adds 0 or 1, so a failed write is counted and the loop goes on. Value "v7"
    // holds 7, which the test checks later.
    failures += RegSetValueExA(key, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4) != 0;
    // Readers run at the same time as the other writers.
    HKEY other = nullptr;
    // The modulo closes the ring: writer 3 reads the key of writer 0. A neighbour's key that
    // cannot be opened is not counted as a failure, since it may not have been created yet.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, writerKey((p + 1) % kWriterProcesses).c_str(), 0, KEY_READ, &other) ==
        ERROR_SUCCESS) {
      DWORD count = 0;
      // Only the success of the query counts; the number itself depends on how far the neighbour
      // has got.
      failures += RegQueryInfoKeyA(other, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                                   nullptr, nullptr, nullptr) != 0;
      RegCloseKey(other);
    }
  }
  RegCloseKey(key);
  // Code 1 above means that the writer's own key could not be created, 2 that a write or a query
  // failed.
  return failures == 0 ? 0 : 2;
});

TEST(Win32RegistryProcesses, ConcurrentWritersInSeveralProcessesLoseNothing) {
  const standin_test::FreshRegistry registry;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < kWriterProcesses; ++p) {
    children.push_back(std::make_unique<ChildProcess>(kWriter, std::vector<std::string>{std::to_string(p)}));
  }
  // All write at once: each starts only when every one is ready.
  for (auto& child : children) ASSERT_EQ(child->next(), 'r');
  // A separate loop from the one above, so that no writer is released while another is still
  // starting.
  for (auto& child : children) child->send('g');
  // All writers must have ended before the values are read back.
  for (auto& child : children) EXPECT_EQ(child->wait(), 0);
  for (int p = 0; p < kWriterProcesses; ++p) {
    Key key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, writerKey(p).c_str(), 0, KEY_READ, &key.handle), ERROR_SUCCESS);
    for (DWORD i = 0; i < kWrittenValues; ++i) {
      // Starts at a number no writer stores, since they write 0 to 39, so an untouched variable
      // cannot pass for a value read.
      DWORD value = 0xFFFFFFFF;
      DWORD size = 4;
      const std::string valueName = "v" + std::to_string(i);
      ASSERT_EQ(RegQueryValueExA(key.handle, valueName.c_str(), nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size),
                ERROR_SUCCESS);
      EXPECT_EQ(value, i);
    }
  }
}

}  // namespace
