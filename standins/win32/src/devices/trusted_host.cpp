#include "trusted_host.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "device_client.h"

namespace standin::devices {
namespace {

void refuse(const std::string& why) {
  OutputDebugStringA(("device host refused: " + why + "\n").c_str());
}

}  // namespace

int connectToTrustedHost(const std::filesystem::path& socketPath, DWORD& error) {
  error = ERROR_FILE_NOT_FOUND;
  const int socket = connectToHost(socketPath);
  if (socket < 0) return -1;
  ucred peer{};
  socklen_t length = sizeof peer;
  struct stat folder {};
  const std::filesystem::path folderPath = socketPath.parent_path();
  std::string why;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    why = "the credentials of " + socketPath.string() + " cannot be read";
  } else if (peer.uid != ::getuid() && peer.uid != 0) {
    why = "the host at " + socketPath.string() + " runs as user " + std::to_string(peer.uid);
  } else if (::lstat(folderPath.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
    why = folderPath.string() + " is not a folder";
  } else if (folder.st_uid != peer.uid) {
    why = folderPath.string() + " belongs to user " + std::to_string(folder.st_uid) + ", the host runs as user " +
          std::to_string(peer.uid);
  } else if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = folderPath.string() + " is writable by other users";
  }
  if (!why.empty()) {
    refuse(why);
    ::close(socket);
    error = ERROR_ACCESS_DENIED;
    return -1;
  }
  return socket;
}

}  // namespace standin::devices
