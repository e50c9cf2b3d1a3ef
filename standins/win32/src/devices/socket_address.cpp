/*
 * Binds and connects Unix sockets through one helper, which turns a path into a sockaddr_un and
 * passes it to the system call. A short path is copied as it is; a longer one is reached through
 * its parent folder, held open until the call is done. Both entry points answer 0 or an errno
 * value, which socketFailureText turns into a message.
 */
#include "socket_address.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace standin::devdb {
namespace {

// Stops the build where sun_path has another size, since the copies below rely on room for the
// path and its terminator.
static_assert(sizeof(sockaddr_un{}.sun_path) == kSocketAddressPathBytes + 1);

// Calls call(address) with an address that leads to path; answers what it answered (0 or errno).
template <typename Call>
int withAddress(const std::filesystem::path& path, Call call) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& native = path.native();
  if (native.size() <= kSocketAddressPathBytes) {
    std::memcpy(address.sun_path, native.c_str(), native.size() + 1);
    return call(address);
  }
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // O_PATH is enough to name the folder through /proc and needs no read permission on it.
  const int folder = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno;
  const std::string through = "/proc/self/fd/" + std::to_string(folder);
  const std::string alias = through + "/" + path.filename().native();
  // Only a /proc that leads to the very folder opened: anything else mounted there is not used.
  struct stat opened {};
  struct stat reached {};
  // Stays the answer when the alias is too long or the folder check fails; the call is not made
  // then.
  int result = ENAMETOOLONG;
  if (alias.size() <= kSocketAddressPathBytes && ::fstat(folder, &opened) == 0 &&
      ::stat(through.c_str(), &reached) == 0 && opened.st_dev == reached.st_dev && opened.st_ino == reached.st_ino) {
    std::memcpy(address.sun_path, alias.c_str(), alias.size() + 1);
    // The errno value is already stored here, so closing the folder cannot change the answer.
    result = call(address);
  }
  ::close(folder);
  return result;
}

}  // namespace

int bindSocket(int socket, const std::filesystem::path& path) {
  return withAddress(path, [socket](const sockaddr_un& address) {
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  });
}

int connectSocket(int socket, const std::filesystem::path& path) {
  return withAddress(path, [socket](const sockaddr_un& address) {
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  });
}

std::string socketFailureText(const std::filesystem::path& path, int error) {
  // PATH_MAX counts the terminator, so a path of exactly PATH_MAX bytes is already too long. This
  // limit shares its errno with the socket address limit and is tested first.
  if (error == ENAMETOOLONG && path.native().size() >= PATH_MAX) {
    return path.string() + " is longer than the " + std::to_string(PATH_MAX - 1) + " bytes the system takes in a path";
  }
  if (error == ENAMETOOLONG) {
    return path.string() + " is longer than the " + std::to_string(kSocketAddressPathBytes) +
           " bytes a socket address holds, and its folder cannot be reached through /proc/self/fd";
  }
  return path.string() + ": " + std::strerror(error);
}

}  // namespace standin::devdb
