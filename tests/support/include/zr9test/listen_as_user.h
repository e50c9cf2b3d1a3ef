// A listening socket whose peers see another user: a Unix socket's peer reads the credentials its
// listener had when it began to listen, so a test run by root can stand in for another user's host.
#pragma once

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace zr9test {

inline constexpr uid_t kNobodyUser = 65534;

// Listens on socket as the effective user `user`, for the calling thread alone and only while it
// listens (the raw call changes no other thread's credentials, as the C library's would). False
// when this process may not act as that user (it does not run as root) or the listen fails.
inline bool listenAsUser(int socket, uid_t user, int backlog) {
  const uid_t own = ::geteuid();
  const long none = -1;
  if (::syscall(SYS_setresuid, none, static_cast<long>(user), none) != 0) return false;
  const bool listening = ::listen(socket, backlog) == 0;
  const bool restored = ::syscall(SYS_setresuid, none, static_cast<long>(own), none) == 0;
  return listening && restored;
}

}  // namespace zr9test
