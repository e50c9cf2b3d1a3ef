// File mappings over the descriptor of a file handle; views are shared host mappings, so every
// process that maps the same file sees the same bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "handle_table.h"
#include "host_errors.h"

namespace standin {
namespace {

// Owns its descriptor and closes it with the last reference. The size is fixed at creation, and
// MapViewOfFile checks its ranges against it, not against the file.
class MappingObject final : public HandleObject {
 public:
  MappingObject(int fd, ULONGLONG size, bool writable) : HandleObject(HandleKind::Other), fd_(fd), size_(size), writable_(writable) {}
  ~MappingObject() override { ::close(fd_); }
  int fd() const { return fd_; }
  ULONGLONG size() const { return size_; }
  bool writable() const { return writable_; }

 private:
  int fd_;  // our own duplicate: the mapping keeps the file open, as on Windows
  ULONGLONG size_;
  bool writable_;
};

// Allocated and never freed, like the map it guards, so both still work while static objects are
// destroyed at exit.
std::mutex& viewLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
// Base address -> length of every view of the process.
std::map<const void*, std::size_t>& views() {
  static auto* map = new std::map<const void*, std::size_t>();
  return *map;
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

HANDLE WINAPI CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                                 DWORD maximumSizeLow, LPCWSTR name) {
  if (name != nullptr || file == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // The protection is in the low byte; section flags above it are dropped, so 0x08000004 counts as
  // PAGE_READWRITE (4).
  const DWORD access = protect & 0xFF;
  if (access != PAGE_READWRITE && access != PAGE_READONLY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = lookupHandle(file);
  const int source = object ? object->descriptor() : -1;
  if (source < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  struct stat info{};
  if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ULONGLONG size = (static_cast<ULONGLONG>(maximumSizeHigh) << 32) | maximumSizeLow;
  // A size of 0 means the file's current size, which leaves nothing to map when the file is empty.
  if (size == 0) {
    if (info.st_size == 0) {
      SetLastError(ERROR_FILE_INVALID);
      return nullptr;
    }
    size = static_cast<ULONGLONG>(info.st_size);
  } else if (static_cast<ULONGLONG>(info.st_size) < size) {
    // A mapping larger than the file makes the file grow, which takes write access: 5000 bytes
    // over a file of 4096 extends it to 5000 with zeros.
    if (access != PAGE_READWRITE) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    int result;
    do {
      result = ::ftruncate(source, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      // ftruncate gives EBADF or EINVAL for a descriptor not open for writing, hence access
      // denied.
      SetLastError(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : win32ErrorOf(errno));
      return nullptr;
    }
  }
  const int fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(win32ErrorOf(errno));
    return nullptr;
  }
  HANDLE handle = insertHandle(std::make_shared<MappingObject>(fd, size, access == PAGE_READWRITE));
  if (handle == nullptr) return nullptr;
  // Callers of CreateFileMapping read the last error even after success, to look for
  // ERROR_ALREADY_EXISTS, so an old value must not remain.
  SetLastError(ERROR_SUCCESS);
  return handle;
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto object = std::dynamic_pointer_cast<MappingObject>(lookupHandle(mapping));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
  if (write && !object->writable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const ULONGLONG offset = (static_cast<ULONGLONG>(offsetHigh) << 32) | offsetLow;
  const auto page = static_cast<ULONGLONG>(::sysconf(_SC_PAGESIZE));
  // The offset is compared with the size before the subtraction, which therefore cannot wrap. For
  // 10000 bytes and 4096-byte pages, offset 8192 leaves 1808: asking for 2000 is refused, and 0
  // maps all 1808.
  if (offset % page != 0 || offset >= object->size() || bytes > object->size() - offset) {
    SetLastError(offset % page != 0 ? ERROR_MAPPED_ALIGNMENT : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::size_t length = bytes == 0 ? static_cast<std::size_t>(object->size() - offset) : bytes;
  // The host keeps the mapping alive by itself, so the view outlasts both the mapping handle and
  // its descriptor.
  void* view = ::mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, object->fd(),
                      static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : win32ErrorOf(errno));
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(viewLock());
  // UnmapViewOfFile gets only an address, while munmap needs the length as well.
  views()[view] = length;
  return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress) {
  std::size_t length = 0;
  {
    std::lock_guard<std::mutex> lock(viewLock());
    // Only the exact base address is found; an address inside a view fails.
    auto found = views().find(baseAddress);
    if (found == views().end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    length = found->second;
    // The entry goes before the memory does. After munmap another thread's MapViewOfFile may get
    // the same address, and erasing then would remove the new view's entry.
    views().erase(found);
  }
  ::munmap(const_cast<void*>(baseAddress), length);
  return TRUE;
}

}  // extern "C"
