// Reading files by their Windows path through the platform layer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "inifile/inifile.h"
#include "zr9test/machine_root.h"

namespace {

// Frees the document through the library's own function when the fixture is destroyed.
struct IniDeleter {
  void operator()(Ini* ini) const noexcept { IniDispose(ini); }
};
using IniPtr = std::unique_ptr<Ini, IniDeleter>;

// Each test gets its own document and an empty folder that stands for C:\ini below the machine
// root. The folder is removed afterwards, so no file carries over to the next test.
class IniReadFromFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(zr9test::machineRoot() / "C" / "ini"); }
  void TearDown() override { std::filesystem::remove_all(zr9test::machineRoot() / "C" / "ini"); }

  // Writes bytes to C:\ini\<name> and returns the Windows path.
  static std::u16string write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before it is read. Binary mode keeps the line ends as given.
    std::ofstream(zr9test::machineRoot() / "C" / "ini" / name, std::ios::binary) << bytes;
    // Each char is widened on its own, which suits ASCII file names only.
    return u"C:\\ini\\" + std::u16string(name.begin(), name.end());
  }

  IniPtr ini_{IniNew()};
};

TEST_F(IniReadFromFileTest, ReadsFilesWithEveryLineEnd) {
  for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
    const std::string e = lineEnd;
    // The last line has no line end, and its quotes protect the blanks around x. The same file and
    // document are reused for each line end, so every pass must replace the content of the one
    // before.
    const auto path = write("ends.ini", "\xEF\xBB\xBF[Relays]" + e + "K0 = 12" + e + "Name Line1=a" + e +
                                            "Name Line2=b" + e + "last=\"  x  \"");
    ASSERT_EQ(IniReadFromFile(ini_.get(), path.c_str()), 0);
    const char* value = nullptr;
    ASSERT_EQ(IniGetRawString(ini_.get(), "relays", "k0", &value), 1);
    // The value must be checked before the next call, which writes into the same pool.
    EXPECT_STREQ(value, "12");
    ASSERT_EQ(IniGetRawString(ini_.get(), "Relays", "Name", &value), 1);
    EXPECT_STREQ(value, "ab");
    ASSERT_EQ(IniGetRawString(ini_.get(), "Relays", "last", &value), 1);
    EXPECT_STREQ(value, "  x  ");
  }
}

TEST_F(IniReadFromFileTest, ErrorCodes) {
  // A missing file and a missing folder give the same code; a null path or document does too.
  EXPECT_EQ(IniReadFromFile(ini_.get(), u"C:\\ini\\missing.ini"), -22);
  EXPECT_EQ(IniReadFromFile(ini_.get(), u"C:\\nofolder\\missing.ini"), -22);
  EXPECT_EQ(IniReadFromFile(ini_.get(), u"C:\\ini"), -5001);  // a folder exists but is no file
  EXPECT_EQ(IniReadFromFile(ini_.get(), write("utf16.ini", std::string("\xFF\xFE[\0S\0]\0", 8)).c_str()), -3);
  EXPECT_EQ(IniReadFromFile(ini_.get(), write("utf32.ini", std::string("\0\0\xFE\xFF\0\0\0[", 8)).c_str()), -3);
  EXPECT_EQ(IniReadFromFile(ini_.get(), nullptr), -22);
  EXPECT_EQ(IniReadFromFile(nullptr, u"C:\\ini\\missing.ini"), -22);
}

// None of these may hang or be read: a FIFO nobody writes, a link to an endless device, a file
// beyond the size limit (sparse, so it costs no disk).
TEST_F(IniReadFromFileTest, RefusesWhatIsNotASmallRegularFile) {
  const auto folder = zr9test::machineRoot() / "C" / "ini";
  // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the test
  // here.
  ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder / "zero.ini");
  write("huge.ini", "[S]\nk=v\n");
  std::filesystem::resize_file(folder / "huge.ini", kIniMaximumFileSize + 1);
  write("limit.ini", "[S]\nk=v\n");
  // Exactly the limit is still accepted, one byte more is not. The added bytes read as NUL, which
  // ends lines, so the tail is blank lines and the section keeps its one item.
  std::filesystem::resize_file(folder / "limit.ini", kIniMaximumFileSize);
  for (const char16_t* path : {u"C:\\ini\\fifo.ini", u"C:\\ini\\zero.ini", u"C:\\ini\\huge.ini"}) {
    EXPECT_EQ(IniReadFromFile(ini_.get(), path), -5001);
  }
  EXPECT_EQ(IniReadFromFile(ini_.get(), u"C:\\ini\\limit.ini"), 0);
  EXPECT_EQ(IniGetNumItems(ini_.get(), "S"), 1);
}

// An empty file is no error: the read returns 0 and leaves no sections.
TEST_F(IniReadFromFileTest, EmptyFileGivesAnEmptyDocument) {
  ASSERT_EQ(IniReadFromFile(ini_.get(), write("empty.ini", "").c_str()), 0);
  EXPECT_TRUE(ini_->sections.empty());
}

}  // namespace
