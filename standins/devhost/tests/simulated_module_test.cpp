// The device host's simulated modules: their BAR0 addresses and folders, flash files, knobs and
// access logs, through a real devhost process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zr9test/machine_root.h>

#include "device_test_support.h"

namespace devhost_test {
namespace {

std::filesystem::path modulesFolder() { return zr9test::machineRoot() / "devhost" / "modules"; }

void expectCleanStop(HostProcess& host) {
  const std::string log = host.log();
  EXPECT_EQ(host.stop(), 0) << log;
  EXPECT_EQ(host.log().find("LEAK"), std::string::npos) << host.log();
}

TEST(SimulatedModules, TwoModulesGetTheirOwnBar0AndFolders) {
  HostProcess host({"model=TK21,chassis=1,slot=2,serial=5A01", "model=TK31,chassis=2,slot=5"});
  const std::string log = host.log();
  std::set<std::string> addresses;
  const std::regex bar0("BAR0 at (0x[0-9A-F]+)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), bar0); it != std::sregex_iterator(); ++it) {
    addresses.insert((*it)[1]);
  }
  EXPECT_EQ(addresses.size(), 2u) << log;
  for (const auto& address : addresses) EXPECT_EQ(std::stoull(address, nullptr, 16) % 0x40000, 0u) << address;
  EXPECT_EQ(std::filesystem::file_size(modulesFolder() / "5A01" / "quill-flash.bin"), 0x20000u);
  EXPECT_EQ(std::filesystem::file_size(modulesFolder() / "205" / "quill-flash.bin"), 0x20000u);  // 2 * 256 + 5

  // faults and log on the running host; the module without a serial is named by its folder.
  bool ok = false;
  EXPECT_EQ(host.control("faults 5A01 chip-signature+temperature=30", &ok), "faults set: chip-signature+temperature=30");
  EXPECT_TRUE(ok);
  const std::string lines = host.control("log 205 5", &ok);
  EXPECT_TRUE(ok) << lines;
  EXPECT_NE(host.control("log 5A01 x", &ok).find("error: log needs KEY [COUNT]"), std::string::npos);
  EXPECT_FALSE(ok);
  EXPECT_NE(host.control("log NOPE", &ok).find("no such module"), std::string::npos);
  expectCleanStop(host);
}

TEST(SimulatedModules, BadKnobsAreRefusedWithTheKnownKnobs) {
  HostProcess host({"model=TK11,chassis=1,slot=3,serial=5A02"});
  for (const char* command : {"faults 5A02 no-such-knob", "faults 5A02 temperature=hot", "faults 5A02 geo",
                              "add model=TK12,chassis=1,slot=4,serial=5A03,faults=spi-wel=sideways"}) {
    SCOPED_TRACE(command);
    bool ok = true;
    const std::string answer = host.control(command, &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(answer.find("known knobs: chip-signature"), std::string::npos) << answer;
  }
  EXPECT_EQ(interfacePaths().size(), 1u);  // the refused module never arrived
  expectCleanStop(host);
}

// A module folder the test plants before its host starts; a host removes only the folders it made.
struct PlantedFolder {
  explicit PlantedFolder(std::filesystem::path where) : path(std::move(where)) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~PlantedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  PlantedFolder(const PlantedFolder&) = delete;
  PlantedFolder& operator=(const PlantedFolder&) = delete;
  const std::filesystem::path path;
};

TEST(SimulatedModules, AFlashOrCounterFileOfTheWrongSizeRefusesItsModuleAndStaysAsItIs) {
  HostProcess host({"model=TK11,chassis=1,slot=6,serial=5A05"});
  const struct {
    const char* file;
    const char* serial;
  } cases[] = {{"quill-flash.bin", "5A04"}, {"fpga-flash.bin", "5A06"}, {"relay-counters.bin", "5A07"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const PlantedFolder planted(modulesFolder() / c.serial);
    const auto file = planted.path / c.file;
    { std::ofstream(file, std::ios::binary) << std::string(1000, 'x'); }
    bool ok = true;
    const std::string answer = host.control(std::string("add model=TK11,chassis=1,slot=7,serial=") + c.serial, &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(answer.find(file.string()), std::string::npos) << answer;
    EXPECT_EQ(std::filesystem::file_size(file), 1000u);
    EXPECT_EQ(interfacePaths().size(), 1u);
  }
  expectCleanStop(host);
}

// Images a module text may name that are no flash image, planted under the test's machine root:
// a named pipe whose write end the test holds (so a blocking read of it never ends), a folder and a
// file of another size.
class PlantedImages {
 public:
  PlantedImages() : folder(zr9test::machineRoot() / "images") {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "a-folder");
    { std::ofstream(folder / "short.bin", std::ios::binary) << std::string(1000, 'x'); }
    if (::mkfifo(pipe().c_str(), 0600) != 0) throw std::runtime_error("cannot make the named pipe");
    writer_ = ::open(pipe().c_str(), O_RDWR | O_CLOEXEC);
    if (writer_ < 0) throw std::runtime_error("cannot open the named pipe");
  }
  ~PlantedImages() {
    release();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  PlantedImages(const PlantedImages&) = delete;
  PlantedImages& operator=(const PlantedImages&) = delete;

  std::filesystem::path pipe() const { return folder / "pipe"; }
  // Lets a host blocked on the pipe go: its reads see the end, and an open waiting for a writer
  // gets one that closes at once.
  void release() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
    const int passing = ::open(pipe().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (passing >= 0) ::close(passing);
  }

  const std::filesystem::path folder;

 private:
  int writer_ = -1;
};

// A control command's answer, sent from another thread: a host that stalls on a file fails the
// test instead of hanging it, and is then let go by closing the pipe.
std::string answerOf(const HostProcess& host, const std::string& command, bool& ok, PlantedImages& images) {
  auto answer = std::async(std::launch::async, [&host, command] {
    bool done = false;
    std::string text = host.control(command, &done);
    return std::make_pair(done, text);
  });
  const bool answered =
      eventually([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_TRUE(answered) << "the host stalled on the file";
  if (!answered) images.release();
  const auto [done, text] = answer.get();
  ok = done;
  return text;
}

// A module that would share a running module's folder, and an image that is not a regular file
// of the flash's size, are refused at once with the reason, on the command line and when added
// to a running host, which keeps serving its modules.
TEST(SimulatedModules, ASharedFolderOrAnImageThatIsNoFlashIsRefusedWhileTheHostKeepsAnswering) {
  PlantedImages images;
  const std::string pipe = images.pipe().string(), folder = (images.folder / "a-folder").string();
  const std::string shortFile = (images.folder / "short.bin").string();
  const std::vector<std::string> running = {"model=TK11,chassis=1,slot=2,serial=5A10", "model=TK11,chassis=1,slot=3"};
  const struct {
    std::string items;   // of the refused module, in chassis 1 slot 4
    std::string reason;  // in its refusal
  } cases[] = {
      {"serial=5A10", " is already used by the running module "},
      {"serial=05a10", " is already used by the running module "},  // the same number
      {"serial=103", " is already used by the running module "},    // the folder of chassis 1 slot 3
      {"serial=5A11,quill=/dev/zero", "/dev/zero is a character device"},
      {"serial=5A11,quill=" + pipe, pipe + " is a named pipe"},
      {"serial=5A11,quill=" + folder, folder + " is a folder"},
      {"serial=5A11,quill=" + shortFile, shortFile + " holds 1000 bytes, not 131072"},
      {"serial=5A11,fpga=/dev/zero", "/dev/zero is a character device"},
      {"serial=5A11,fpga=" + pipe, pipe + " is a named pipe"},
  };
  const auto keepsAnswering = [](const HostProcess& host) {
    bool ok = false;
    EXPECT_EQ(host.control("status", &ok).rfind("devices=2 ", 0), 0u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(interfacePaths().size(), 2u);
  };
  for (const auto& c : cases) {
    const std::string module = "model=TK11,chassis=1,slot=4," + c.items;
    {
      SCOPED_TRACE("--control add " + module);
      HostProcess host(running);
      bool ok = true;
      const std::string answer = answerOf(host, "add " + module, ok, images);
      EXPECT_FALSE(ok);
      EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
      keepsAnswering(host);
      expectCleanStop(host);
    }
    {
      SCOPED_TRACE("--module " + module);
      // Whichever of two modules with one folder comes first runs; the other is refused. A host
      // that never gets ready fails this case only.
      std::unique_ptr<HostProcess> host;
      try {
        host = std::make_unique<HostProcess>(running, std::vector<std::string>{"--module", module});
      } catch (const std::runtime_error& error) {
        ADD_FAILURE() << error.what();
        continue;
      }
      EXPECT_NE(host->log().find(c.reason), std::string::npos) << host->log();
      keepsAnswering(*host);
      expectCleanStop(*host);
    }
  }
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST(SimulatedModules, NewFlashFilesHoldTheFactoryContentsWithTheModulesSerial) {
  HostProcess host({"model=TK31,chassis=1,slot=2,serial=C0FFEE01"});
  const auto quill = fileBytes(modulesFolder() / "C0FFEE01" / "quill-flash.bin");
  auto expected = fileBytes(std::filesystem::path(FACTORY_FLASH_DIR) / "TK31-quill.bin");
  ASSERT_EQ(quill.size(), 0x20000u);
  ASSERT_EQ(expected.size(), 0x20000u);
  // CapabilitiesListA, CapabilitiesListB and Manufacturing hold the serial; nothing else differs
  // but the Manufacturing checksum.
  EXPECT_EQ(u32At(quill, 0x15010), 0xC0FFEE01u);
  EXPECT_EQ(u32At(quill, 0x16010), 0xC0FFEE01u);
  EXPECT_EQ(u32At(quill, 0x19008), 0xC0FFEE01u);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < quill.size(); ++i) differing += quill[i] != expected[i];
  EXPECT_LE(differing, 16u);
  EXPECT_NE(u32At(quill, 0x19FFC), u32At(expected, 0x19FFC));
  // The FPGA flash has no serial field: its template as it is.
  EXPECT_EQ(fileBytes(modulesFolder() / "C0FFEE01" / "fpga-flash.bin"),
            fileBytes(std::filesystem::path(FACTORY_FLASH_DIR) / "TK31-fpga.bin"));

  // A module without a serial number carries chassis * 256 + slot, the number its folder has.
  bool ok = false;
  host.control("add model=TK11,chassis=3,slot=4", &ok);
  ASSERT_TRUE(ok);
  const auto unnamed = fileBytes(modulesFolder() / "304" / "quill-flash.bin");
  ASSERT_EQ(unnamed.size(), 0x20000u);
  for (const std::size_t at : {0x15010u, 0x16010u, 0x19008u}) EXPECT_EQ(u32At(unnamed, at), 0x304u) << at;
  expectCleanStop(host);
}

TEST(SimulatedModules, SerialNumbersAreOneToEightHexDigits) {
  HostProcess host({"model=TK11,chassis=1,slot=2,serial=A1"});
  for (const char* text : {"serial=G1", "serial=123456789", "serial=", "serial=5A-1", "quill="}) {
    SCOPED_TRACE(text);
    bool ok = true;
    const std::string answer = host.control(std::string("add model=TK12,chassis=1,slot=4,") + text, &ok);
    EXPECT_FALSE(ok) << answer;
  }
  EXPECT_EQ(interfacePaths().size(), 1u);
  expectCleanStop(host);
}

}  // namespace
}  // namespace devhost_test
