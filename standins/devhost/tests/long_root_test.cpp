// Machine roots of any length: the host's socket lies below the root, and a socket address holds
// only 107 bytes of path.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>

#include <zr9test/machine_root.h>

#include "device_database.h"
#include "device_test_support.h"
#include "socket_address.h"
#include "test_driver_protocol.h"

namespace devhost_test {
namespace {

using standin::devdb::kSocketAddressPathBytes;

// Folder names of at most 100 bytes below `base`, so that `<folder>/s` is `length` bytes long;
// empty when `base` is too long for that.
std::filesystem::path folderWithSocketPathOf(const std::filesystem::path& base, std::size_t length) {
  const std::size_t fixed = base.native().size() + 2;  // and "/s"
  // Fewer than two bytes left cannot hold a separator and a one-letter name.
  if (length < fixed + 2) return {};
  std::size_t remaining = length - fixed;  // each name costs its bytes and a separator
  std::filesystem::path folder = base;
  // With a 20-byte base and a length of 1000, 978 bytes remain: eight rounds of 101 leave 170, a
  // separator and a last name of 169. Stopping at 201 keeps the last name between 1 and 200 bytes,
  // within the 255 that file systems commonly allow, and never leaves a remainder too small for a
  // name.
  for (char letter = 'a'; remaining > 201; ++letter, remaining -= 101) folder /= std::string(100, letter);
  return folder / std::string(remaining - 1, 'z');
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  // The iterator's own descriptor is counted too, in each call alike, so it cancels out when two
  // counts are compared.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class SocketAddress : public ::testing::Test {
 protected:
  void TearDown() override {
    // Sockets stay open until the test ends, also when an assertion returns early, so each round
    // of a loop starts with those of the earlier rounds still open.
    for (int socket : sockets_) ::close(socket);
    std::filesystem::remove_all(base_);
  }
  int newSocket() {
    const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (socket >= 0) sockets_.push_back(socket);
    return socket;
  }
  const std::filesystem::path base_ = zr9test::machineRoot() / "sockets";
  std::vector<int> sockets_;
};

TEST_F(SocketAddress, AListenerAtAPathOfAnyLengthIsReachedInItsOwnFolder) {
  // At the limit, one byte past it, and far past it (still within what the system takes in a path).
  for (const std::size_t length : {kSocketAddressPathBytes, kSocketAddressPathBytes + 1, std::size_t{1000},
                                   std::size_t{PATH_MAX - 100}}) {
    SCOPED_TRACE("socket path of " + std::to_string(length) + " bytes");
    const auto folder = folderWithSocketPathOf(base_, length);
    if (folder.empty()) continue;  // the machine root alone is longer: the longer cases still run
    std::filesystem::create_directories(folder);
    const auto path = folder / "s";
    ASSERT_EQ(path.native().size(), length);
    const std::size_t descriptorsBefore = openDescriptors();
    const int listener = newSocket();
    const int bound = standin::devdb::bindSocket(listener, path);
    ASSERT_EQ(bound, 0) << standin::devdb::socketFailureText(path, bound);
    ASSERT_EQ(::listen(listener, 4), 0);
    struct stat file {};
    ASSERT_EQ(::lstat(path.c_str(), &file), 0) << "the socket is made in its own folder";
    EXPECT_TRUE(S_ISSOCK(file.st_mode));
    const int client = newSocket();
    // The backlog lets the connection complete before it is accepted, so one thread can do both in
    // turn.
    const int connected = standin::devdb::connectSocket(client, path);
    ASSERT_EQ(connected, 0) << standin::devdb::socketFailureText(path, connected);
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    sockets_.push_back(accepted);
    char byte = 'x';
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // whole test program.
    ASSERT_EQ(::send(client, &byte, 1, MSG_NOSIGNAL), 1);
    byte = 0;
    ASSERT_EQ(::recv(accepted, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'x');
    // From 10 before, say, to 13: the listener, the client and the accepted socket. A descriptor
    // that binding or connecting left open would make it 14.
    EXPECT_EQ(openDescriptors(), descriptorsBefore + 3) << "only the three sockets stay open";
  }
}

TEST_F(SocketAddress, WhatNoAddressReachesNamesTheLimitAndThePath) {
  struct Case {
    const char* what;
    std::filesystem::path path;
    int error;
    std::string limit;  // in the text, beside the path
  };
  // With a 20-byte base, 21 names of 201 bytes, separator included, give 4241 bytes, past a
  // PATH_MAX of 4096. Each name is short enough by itself, so only the total length is refused.
  std::filesystem::path tooLong = base_;
  while (tooLong.native().size() < PATH_MAX) tooLong /= std::string(200, 'p');
  // Dropping the last name leaves a folder that is already past the limit: for a 20-byte base, 20
  // + 101 = 121 bytes.
  const auto longFolder = folderWithSocketPathOf(base_, 300).parent_path();
  std::filesystem::create_directories(longFolder);
  // PATH_MAX counts the terminating null, so the longest path is one byte shorter.
  const Case cases[] = {
      {"a path longer than the system takes", tooLong / "s", ENAMETOOLONG, std::to_string(PATH_MAX - 1)},
      {"a long folder with a name too long for the short way into it", longFolder / std::string(100, 'n'),
       ENAMETOOLONG, std::to_string(kSocketAddressPathBytes)},
      {"a long folder that does not exist", longFolder / "missing" / "s", ENOENT, "No such file"},
      {"a long path where nothing listens", longFolder / "s", ENOENT, "No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.path.native().size(), kSocketAddressPathBytes);
    EXPECT_EQ(standin::devdb::connectSocket(newSocket(), c.path), c.error);
    const std::string text = standin::devdb::socketFailureText(c.path, c.error);
    EXPECT_NE(text.find(c.path.string()), std::string::npos) << text;
    EXPECT_NE(text.find(c.limit), std::string::npos) << text;
  }
}

TEST(LongMachineRoot, TheHostServesHandlesAndControlOnARootLongerThanASocketAddress) {
  // Declared before the host, so it is destroyed after it. Its name alone exceeds the address
  // limit, wherever the root is placed.
  zr9test::OwnTestRoot root(std::string(150, 'r') + "-");
  const auto socketPath = standin::devdb::socketPath(root.path());
  ASSERT_GT(socketPath.native().size(), kSocketAddressPathBytes);
  HostProcess host({"model=TK11,chassis=1,slot=2,serial=A1"});
  bool ok = false;
  host.control("status", &ok);
  EXPECT_TRUE(ok) << "devhost --control reaches the host";
  struct stat info {};
  ASSERT_EQ(::stat(socketPath.c_str(), &info), 0);
  // Connecting needs write permission on the socket and search permission on its folder, so these
  // modes keep other ordinary users out.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(socketPath.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const auto paths = interfacePaths();
  ASSERT_EQ(paths.size(), 1u);
  HANDLE device = openDevice(paths[0]);
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  // A request runs on a connection of its own, made the same way.
  std::array<unsigned char, 3> in = {1, 2, 3};
  std::array<unsigned char, 3> out = {};
  OVERLAPPED overlapped{};
  DWORD bytes = 0;
  EXPECT_TRUE(DeviceIoControl(device, kEcho, in.data(), 3, out.data(), 3, &bytes, &overlapped)) << GetLastError();
  // The echo adds one to each byte, so the answer cannot be mistaken for the input or for the
  // zeroed buffer.
  EXPECT_EQ(out, (std::array<unsigned char, 3>{2, 3, 4}));
  CloseHandle(device);
  EXPECT_EQ(host.stop(), 0);
}

}  // namespace
}  // namespace devhost_test
