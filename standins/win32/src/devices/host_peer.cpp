/*
 * Judges the peer of a connected socket by the user id the kernel reports, then by the owner and
 * mode of the folder in the socket's path, and returns at the first check that fails.
 */
#include "host_peer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin::devdb {

HostPeer checkHostPeer(int socket, const std::filesystem::path& socketPath) {
  using Trust = HostPeer::Trust;
  ucred peer{};
  socklen_t length = sizeof peer;
  struct stat folder {};
  const std::filesystem::path folderPath = socketPath.parent_path();
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return {Trust::kAnotherUser, "the credentials of the host at " + socketPath.string() + " cannot be read"};
  }
  if (peer.uid != ::getuid() && peer.uid != 0) {
    return {Trust::kAnotherUser, "the host at " + socketPath.string() + " runs as another user (" +
                                     std::to_string(peer.uid) + ", this process runs as " +
                                     std::to_string(::getuid()) + ")"};
  }
  // lstat does not follow a link, so a symbolic link in place of the folder is refused as well.
  if (::lstat(folderPath.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
    return {Trust::kNotHostsSocket, folderPath.string() + " is not a folder"};
  }
  // A host running as root with a folder that belongs to user 1000 is refused here.
  if (folder.st_uid != peer.uid) {
    return {Trust::kNotHostsSocket, folderPath.string() + " belongs to user " + std::to_string(folder.st_uid) +
                                        ", the host runs as user " + std::to_string(peer.uid)};
  }
  // Mode 0775 fails on its group write bit; 0755 and 0700 pass.
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return {Trust::kNotHostsSocket, folderPath.string() + " is writable by other users"};
  }
  return {};
}

}  // namespace standin::devdb
