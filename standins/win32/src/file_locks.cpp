// Byte-range locks over open-file-description locks (they belong to the open file, so they
// exclude other processes and other opens in this process, as Windows locks exclude other
// handles), and the C run time's descriptor-to-handle mapping.
#include <fcntl.h>
#include <fileapi.h>
#include <io.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <map>
#include <mutex>

#include "handle_table.h"
#include "host_errors.h"
#include "sync_objects.h"

namespace standin {
namespace {

// The handle of a C run-time descriptor: it does not own the descriptor (the stream does).
class DescriptorObject final : public HandleObject {
 public:
  DescriptorObject(int fd, dev_t device, ino_t inode) : HandleObject(HandleKind::File), fd_(fd), device_(device), inode_(inode) {}
  int descriptor() const override { return fd_; }
  bool sameFile(const struct stat& info) const { return info.st_dev == device_ && info.st_ino == inode_; }

 private:
  int fd_;
  dev_t device_;
  ino_t inode_;
};

std::mutex& descriptorLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::map<int, HANDLE>& descriptorHandles() {
  static auto* map = new std::map<int, HANDLE>();
  return *map;
}

// Offset and length of a Windows range as fcntl wants them. A range that reaches beyond the
// largest host offset covers everything from its start (length 0).
bool hostRange(const OVERLAPPED* overlapped, DWORD lengthLow, DWORD lengthHigh, struct flock& range) {
  if (overlapped == nullptr) return false;
  const std::uint64_t offset = (static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
  const std::uint64_t length = (static_cast<std::uint64_t>(lengthHigh) << 32) | lengthLow;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > kMax) return false;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = length > kMax - offset ? 0 : static_cast<off_t>(length);
  range.l_pid = 0;
  return true;
}

// Completes the overlapped record of a call that finished before returning.
void complete(OVERLAPPED* overlapped) {
  overlapped->Internal = 0;
  overlapped->InternalHigh = 0;
  if (overlapped->hEvent != nullptr) SetEvent(overlapped->hEvent);
}

BOOL applyLock(HANDLE file, short type, int command, DWORD lengthLow, DWORD lengthHigh, OVERLAPPED* overlapped) {
  auto object = lookupHandle(file);
  const int fd = object ? object->descriptor() : -1;
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  struct flock range{};
  if ((lengthLow == 0 && lengthHigh == 0) || !hostRange(overlapped, lengthLow, lengthHigh, range)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  range.l_type = type;
  int result;
  do {
    result = ::fcntl(fd, command, &range);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    SetLastError(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : win32ErrorOf(errno));
    return FALSE;
  }
  complete(overlapped);
  return TRUE;
}

}  // namespace
}  // namespace standin

extern "C" {

BOOL WINAPI LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD lengthLow, DWORD lengthHigh,
                       LPOVERLAPPED overlapped) {
  if (reserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const short type = (flags & LOCKFILE_EXCLUSIVE_LOCK) != 0 ? F_WRLCK : F_RDLCK;
  const int command = (flags & LOCKFILE_FAIL_IMMEDIATELY) != 0 ? F_OFD_SETLK : F_OFD_SETLKW;
  return standin::applyLock(file, type, command, lengthLow, lengthHigh, overlapped);
}

BOOL WINAPI UnlockFileEx(HANDLE file, DWORD reserved, DWORD lengthLow, DWORD lengthHigh, LPOVERLAPPED overlapped) {
  if (reserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return standin::applyLock(file, F_UNLCK, F_OFD_SETLK, lengthLow, lengthHigh, overlapped);
}

BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL) {
  if (overlapped == nullptr || transferred == nullptr || !standin::lookupHandle(file)) {
    SetLastError(overlapped == nullptr || transferred == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Every call completes before it returns, so the record already holds the outcome.
  *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (overlapped->Internal != 0) {
    SetLastError(static_cast<DWORD>(overlapped->Internal));
    return FALSE;
  }
  return TRUE;
}

int _fileno(FILE* stream) {
  if (stream == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::fileno(stream);  // -1 for the cookie streams of text mode
  if (fd < 0) errno = EBADF;
  return fd;
}

intptr_t _get_osfhandle(int descriptor) {
  struct stat info{};
  if (descriptor < 0 || ::fstat(descriptor, &info) != 0) {
    errno = EBADF;
    return reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  }
  std::lock_guard<std::mutex> lock(standin::descriptorLock());
  auto& handles = standin::descriptorHandles();
  // A descriptor number is reused after close: the handle is kept only while it names the same file.
  if (auto known = handles.find(descriptor); known != handles.end()) {
    auto object = std::dynamic_pointer_cast<standin::DescriptorObject>(standin::lookupHandle(known->second));
    if (object && object->sameFile(info)) return reinterpret_cast<intptr_t>(known->second);
    standin::removeHandle(known->second, false);
    handles.erase(known);
  }
  HANDLE handle = standin::insertHandle(std::make_shared<standin::DescriptorObject>(descriptor, info.st_dev, info.st_ino));
  if (handle == nullptr) {
    errno = EMFILE;
    return reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  }
  handles.emplace(descriptor, handle);
  return reinterpret_cast<intptr_t>(handle);
}

}  // extern "C"
