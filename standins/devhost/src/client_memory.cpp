#include "client_memory.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace devhost {

ClientMemory::ClientMemory(std::uint32_t processId) : processId_(processId) {
#ifdef SYS_pidfd_open
  if (processId != 0) process_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
#endif
  if (process_ < 0) process_ = -1;
}

ClientMemory::~ClientMemory() {
  if (process_ >= 0) ::close(process_);
}

bool ClientMemory::clientAlive() const {
  pollfd exited = {process_, POLLIN, 0};
  return ::poll(&exited, 1, 0) == 0;
}

ClientMemory::Outcome ClientMemory::failure(int error) {
  if (error == EPERM || error == ENOSYS) {
    // Not allowed here (for example a ptrace restriction): stop trying for this client.
    ::close(process_);
    process_ = -1;
    return Outcome::Unavailable;
  }
  return Outcome::Fault;  // EFAULT, ESRCH: unmapped memory or a client that is gone
}

ClientMemory::Outcome ClientMemory::read(void* destination, std::uint64_t address, std::size_t length) {
  if (process_ < 0) return Outcome::Unavailable;
  iovec local{destination, length};
  iovec remote{reinterpret_cast<void*>(address), length};
  const ssize_t moved = ::process_vm_readv(static_cast<pid_t>(processId_), &local, 1, &remote, 1, 0);
  if (moved < 0) return failure(errno);
  // Checked after the copy: a process still running then was the client during the whole copy.
  if (static_cast<std::size_t>(moved) != length || !clientAlive()) return Outcome::Fault;
  return Outcome::Done;
}

ClientMemory::Outcome ClientMemory::write(std::uint64_t address, const void* source, std::size_t length) {
  if (process_ < 0) return Outcome::Unavailable;
  // Checked before: never write into a process that merely inherited the client's number.
  if (!clientAlive()) return Outcome::Fault;
  iovec local{const_cast<void*>(source), length};
  iovec remote{reinterpret_cast<void*>(address), length};
  const ssize_t moved = ::process_vm_writev(static_cast<pid_t>(processId_), &local, 1, &remote, 1, 0);
  if (moved < 0) return failure(errno);
  return static_cast<std::size_t>(moved) == length ? Outcome::Done : Outcome::Fault;
}

}  // namespace devhost
