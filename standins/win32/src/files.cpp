// Files by Windows path (mapped below the machine root), the I/O calls on file and device
// handles, folders and attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>
#include <string>

#include "device_backend.h"
#include "host_errors.h"
#include "standin/machine_root.h"
#include "standin/win32_testing.h"
#include "text.h"

namespace standin {
namespace {

// Carries out the Win32 file calls with POSIX ones: hostPathOf turns names into host paths, the
// handle table turns handles into objects, and errno values become last-error codes. CreateFileW
// offers a name to the device backend first and otherwise opens a host file or folder, wrapped in
// a FileObject that owns the descriptor. ReadFile, WriteFile and DeviceIoControl act through
// virtual calls on whatever object the handle holds, while the size, pointer and flush calls go
// through fileOf and take only the File and Directory kinds. The path calls share one piece of
// state, the refused deletion, which has its own mutex.
constexpr DWORD kReadRights = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;

// Owns the descriptor of a regular file or folder, together with the access asked for at open. The
// rights are kept here because openFile may open the host file O_RDWR just to create or truncate
// it; the descriptor can then do more than the caller may, and these flags hold the limit.
class FileObject final : public HandleObject {
 public:
  FileObject(HandleKind kind, int fd, bool canRead, bool canWrite, std::filesystem::path deleteOnClose)
      : HandleObject(kind), fd_(fd), canRead_(canRead), canWrite_(canWrite), deleteOnClose_(std::move(deleteOnClose)) {}
  // Runs when the last shared pointer goes, so a call that still holds the object keeps the
  // descriptor usable while the handle is being closed elsewhere. The deletion is by name and
  // follows the close; an empty path means there is nothing to delete.
  ~FileObject() override {
    ::close(fd_);
    if (!deleteOnClose_.empty()) ::unlink(deleteOnClose_.c_str());
  }

  int fd() const { return fd_; }
  int descriptor() const override { return fd_; }
  bool canRead() const { return canRead_; }
  bool canWrite() const { return canWrite_; }

  DWORD read(void* buffer, DWORD size, DWORD& done, OVERLAPPED* overlapped) override {
    done = 0;
    if (kind() == HandleKind::Directory || !canRead_) return ERROR_ACCESS_DENIED;
    ssize_t count;
    do {
      // With an OVERLAPPED the offset comes from the structure and pread leaves the descriptor's
      // own position alone; without one, read advances the position that setPointer works on.
      // EINTR means a signal came before any data, so the call is repeated.
      count = overlapped != nullptr ? ::pread(fd_, buffer, size, offsetOf(*overlapped)) : ::read(fd_, buffer, size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return win32ErrorOf(errno);
    // A short count is a success and is not topped up. A plain read at the end therefore succeeds
    // with done 0, unlike the positioned case below.
    done = static_cast<DWORD>(count);
    // A positioned read at or past the end reports the end of the file, as Windows does.
    if (overlapped != nullptr) {
      overlapped->InternalHigh = done;
      // A request for zero bytes also gives count 0, so the size test keeps it from being reported
      // as the end of the file.
      if (count == 0 && size > 0) return ERROR_HANDLE_EOF;
    }
    return ERROR_SUCCESS;
  }

  DWORD write(const void* buffer, DWORD size, DWORD& done, OVERLAPPED* overlapped) override {
    done = 0;
    if (kind() == HandleKind::Directory || !canWrite_) return ERROR_ACCESS_DENIED;
    const char* bytes = static_cast<const char*>(buffer);
    DWORD written = 0;
    // The host may take only part of the data, so the loop goes on from where it stopped. With
    // size 10 and a first count of 6, the second round writes 4 bytes from bytes + 6, and a
    // positioned write also moves its offset on by 6.
    while (written < size) {
      const ssize_t count = overlapped != nullptr
                                ? ::pwrite(fd_, bytes + written, size - written, offsetOf(*overlapped) + written)
                                : ::write(fd_, bytes + written, size - written);
      if (count < 0) {
        if (errno == EINTR) continue;
        // Bytes written before the failure are still counted, so a caller can get an error
        // together with a nonzero count.
        done = written;
        return win32ErrorOf(errno);
      }
      written += static_cast<DWORD>(count);
    }
    done = written;
    if (overlapped != nullptr) overlapped->InternalHigh = done;
    return ERROR_SUCCESS;
  }

 private:
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // OffsetHigh 1 and Offset 0x10 give 0x100000010.
  static off_t offsetOf(const OVERLAPPED& overlapped) {
    return static_cast<off_t>((static_cast<ULONGLONG>(overlapped.OffsetHigh) << 32) | overlapped.Offset);
  }
  int fd_;
  bool canRead_;
  bool canWrite_;
  std::filesystem::path deleteOnClose_;
};

// Follows symbolic links, as stat does. Every stat failure gives false, so a missing path looks
// the same as one that is not a folder.
bool isDirectory(const std::filesystem::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool parentExists(const std::filesystem::path& path) { return isDirectory(path.parent_path()); }

// The static cast relies on objects of the File and Directory kinds being FileObjects; another
// class using either kind would break it. Callers turn the null result into ERROR_INVALID_HANDLE.
std::shared_ptr<FileObject> fileOf(HANDLE handle) {
  auto object = lookupHandle(handle);
  if (!object || (object->kind() != HandleKind::File && object->kind() != HandleKind::Directory)) return nullptr;
  return std::static_pointer_cast<FileObject>(object);
}

// Tries the name as a device, then as a folder, then as a regular file. Success sets the last
// error as well, because that is how a caller learns whether OPEN_ALWAYS or CREATE_ALWAYS met an
// existing file.
HANDLE openFile(std::u16string_view name, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags) {
  const DeviceOpenResult device = tryOpenDevice(name, access, shareMode, disposition, flags);
  // Any outcome other than Failed or Opened falls through to the file system below.
  if (device.outcome == DeviceOpenResult::Outcome::Failed) {
    SetLastError(device.error);
    return INVALID_HANDLE_VALUE;
  }
  if (device.outcome == DeviceOpenResult::Outcome::Opened) {
    HANDLE handle = insertHandle(device.object);
    if (handle == nullptr) return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    return handle;
  }

  // The range test works because the five dispositions are consecutive, from CREATE_NEW (1) to
  // TRUNCATE_EXISTING (5).
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::filesystem::path path;
  DWORD error = ERROR_SUCCESS;
  if (!hostPathOf(name, path, error)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  const bool canRead = (access & kReadRights) != 0;
  const bool canWrite = (access & kWriteRights) != 0;

  if (isDirectory(path)) {
    // A folder opens only with backup semantics, and never for writing its data.
    if ((flags & FILE_FLAG_BACKUP_SEMANTICS) == 0 || disposition == CREATE_NEW || disposition == CREATE_ALWAYS ||
        disposition == TRUNCATE_EXISTING) {
      SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // O_DIRECTORY makes the open fail if the path has stopped being a folder since the check
    // above.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      SetLastError(win32ErrorOf(errno));
      return INVALID_HANDLE_VALUE;
    }
    // Both rights are false whatever access was asked for, so read, write and SetEndOfFile refuse
    // the handle, while GetFileSizeEx and FlushFileBuffers still accept it.
    HANDLE handle = insertHandle(std::make_shared<FileObject>(HandleKind::Directory, fd, false, false,
                                                              std::filesystem::path()));
    if (handle == nullptr) return INVALID_HANDLE_VALUE;
    SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  }
  // The host reports ENOENT for a missing folder and a missing file alike. Checking the parent
  // first lets the missing folder have its own code.
  if (!parentExists(path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition == TRUNCATE_EXISTING && !canWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }

  // Access with neither right, such as 0, still opens O_RDONLY because the host needs some mode;
  // FileObject then refuses reads on it.
  int mode = canRead && canWrite ? O_RDWR : canWrite ? O_WRONLY : O_RDONLY;
  mode |= O_CLOEXEC;
  // Must be taken before the open: afterwards O_CREAT may have made the file, and
  // ERROR_ALREADY_EXISTS could no longer be decided.
  const bool existed = std::filesystem::exists(path);
  switch (disposition) {
    case CREATE_NEW: mode |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: mode |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: mode |= O_CREAT; break;
    case TRUNCATE_EXISTING: mode |= O_TRUNC; break;
    default: break;
  }
  // A file opened without write access may still need creating or truncating.
  if ((mode & (O_CREAT | O_TRUNC)) != 0 && !canWrite) mode = (mode & ~O_ACCMODE) | O_RDWR;
  // Opened without blocking, so a FIFO never holds the caller up; only regular files are files
  // here (a FIFO or a device has no Windows counterpart under a drive).
  const int fd = ::open(path.c_str(), mode | O_NONBLOCK, 0666);
  if (fd < 0) {
    const int hostError = errno;
    // EEXIST is what O_CREAT with O_EXCL gives when CREATE_NEW meets an existing name.
    SetLastError(hostError == EEXIST ? ERROR_FILE_EXISTS : win32ErrorOf(hostError));
    return INVALID_HANDLE_VALUE;
  }
  struct stat opened{};
  // Asks the descriptor, not the path, so the answer is about the file really opened. O_NONBLOCK
  // was needed only for the open and is taken off again, leaving the other status flags as they
  // were.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || 
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  std::filesystem::path deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0 ? path : std::filesystem::path();
  HANDLE handle = insertHandle(std::make_shared<FileObject>(HandleKind::File, fd, canRead, canWrite, deleteOnClose));
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  const bool reportsExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// The one file whose deletion a test has refused (empty: none).
std::mutex refusedDeletionLock;
std::filesystem::path refusedDeletion;

// Compares mapped host paths, not file identity, so another hard link to the same file is not
// refused. The lock is needed because standin_refuseDeletion may replace the path from another
// thread.
bool deletionRefused(const std::filesystem::path& path) {
  std::lock_guard guard(refusedDeletionLock);
  return !refusedDeletion.empty() && refusedDeletion == path;
}

// Common start of the calls that take a path: on false the last error is already set and the
// caller only has to return its failure value.
bool mapOrFail(LPCWSTR name, std::filesystem::path& path) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  DWORD error = ERROR_SUCCESS;
  if (!hostPathOf(name, path, error)) {
    SetLastError(error);
    return false;
  }
  return true;
}

// Turns the move into an absolute position so that a negative target can be refused before it is
// applied. In a 100-byte file, FILE_END with -30 gives 100 - 30 = 70, while -130 gives -30 and
// fails with ERROR_NEGATIVE_SEEK. Positions past the end are allowed.
BOOL setPointer(HANDLE file, LONGLONG distance, DWORD method, LONGLONG& result) {
  auto object = fileOf(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  int whence = SEEK_SET;
  if (method == FILE_CURRENT) {
    whence = SEEK_CUR;
  } else if (method == FILE_END) {
    whence = SEEK_END;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Remembered because finding the end below really moves the descriptor; the negative case uses
  // it to put the position back.
  const off_t current = ::lseek(object->fd(), 0, SEEK_CUR);
  const off_t end = whence == SEEK_END ? ::lseek(object->fd(), 0, SEEK_END) : 0;
  const LONGLONG origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : end;
  if (origin + distance < 0) {
    ::lseek(object->fd(), current, SEEK_SET);
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  result = ::lseek(object->fd(), static_cast<off_t>(origin + distance), SEEK_SET);
  if (result < 0) {
    SetLastError(win32ErrorOf(errno));
    return FALSE;
  }
  return TRUE;
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition,
                          DWORD flagsAndAttributes, HANDLE) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return openFile(name, access, shareMode, disposition, flagsAndAttributes);
}

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                          DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(utf16FromAnsi(name).c_str(), access, shareMode, attributes, disposition, flagsAndAttributes,
                     templateFile);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  // Without either pointer there would be nowhere to report the count, so the call is refused
  // before the handle is looked at.
  if (bytesRead == nullptr && overlapped == nullptr) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  auto object = lookupHandle(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD done = 0;
  const DWORD error = object->read(buffer, bytesToRead, done, overlapped);
  // Stored on failure too: 0 at the end of a positioned read, for example.
  if (bytesRead != nullptr) *bytesRead = done;
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped) {
  if (bytesWritten == nullptr && overlapped == nullptr) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  auto object = lookupHandle(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD done = 0;
  const DWORD error = object->write(buffer, bytesToWrite, done, overlapped);
  // After a failed write this may hold the part that did go out.
  if (bytesWritten != nullptr) *bytesWritten = done;
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                            DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  if (bytesReturned == nullptr && overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object = lookupHandle(device);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD returned = 0;
  const DWORD error = object->deviceIoControl(controlCode, inBuffer, inSize, outBuffer, outSize, returned, overlapped);
  if (bytesReturned != nullptr) *bytesReturned = returned;
  // Set here for every object and also on failure, whereas for reads and writes FileObject fills
  // in InternalHigh itself.
  if (overlapped != nullptr) overlapped->InternalHigh = returned;
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
  auto object = fileOf(file);
  if (!object || fileSize == nullptr) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  struct stat info{};
  if (::fstat(object->fd(), &info) != 0) {
    SetLastError(win32ErrorOf(errno));
    return FALSE;
  }
  // The host gives folders a size of their own; it is hidden behind 0.
  fileSize->QuadPart = object->kind() == HandleKind::Directory ? 0 : info.st_size;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
  // A low part equal to INVALID_FILE_SIZE is told apart from failure by the last error.
  SetLastError(ERROR_SUCCESS);
  // A size of 0x1FFFFFFFF gives high part 1 and low part 0xFFFFFFFF, which equals
  // INVALID_FILE_SIZE although the call succeeded.
  return static_cast<DWORD>(size.QuadPart);
}

// When distanceHigh is given, the low part is taken as unsigned and only the high part carries the
// sign: distance -1 with high 0 moves by 4294967295, with high -1 by -1. On success *distanceHigh
// receives the upper half of the new position. The last error is cleared because a valid low half
// may equal INVALID_SET_FILE_POINTER.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  // Without the high part the distance is a signed 32-bit value.
  const LONGLONG move = distanceHigh != nullptr
                            ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                    static_cast<DWORD>(distance))
                            : distance;
  LONGLONG result = 0;
  if (!setPointer(file, move, moveMethod, result)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(result >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(result);
}

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer, DWORD moveMethod) {
  LONGLONG result = 0;
  if (!setPointer(file, distance.QuadPart, moveMethod, result)) return FALSE;
  if (newPointer != nullptr) newPointer->QuadPart = result;
  return TRUE;
}

// Cuts or extends the file to the current position, so callers set the pointer first. Bytes gained
// by extending read as zeros.
BOOL WINAPI SetEndOfFile(HANDLE file) {
  auto object = fileOf(file);
  if (!object || !object->canWrite()) {
    SetLastError(object ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const off_t position = ::lseek(object->fd(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(object->fd(), position) != 0) {
    SetLastError(win32ErrorOf(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
  auto object = fileOf(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (::fsync(object->fd()) != 0) {
    SetLastError(win32ErrorOf(errno));
    return FALSE;
  }
  return TRUE;
}

// Replaces any earlier refusal. Null, or a name that cannot be mapped, leaves the path empty and
// so lifts the refusal.
void standin_refuseDeletion(LPCWSTR name) {
  std::filesystem::path path;
  DWORD error = ERROR_SUCCESS;
  if (name != nullptr && !hostPathOf(name, path, error)) path.clear();
  std::lock_guard guard(refusedDeletionLock);
  refusedDeletion = path;
}

BOOL WINAPI DeleteFileW(LPCWSTR name) {
  std::filesystem::path path;
  if (!mapOrFail(name, path)) return FALSE;
  // Folders are turned away before unlink, so the code does not depend on which errno the host
  // would choose.
  if (isDirectory(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (deletionRefused(path)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (::unlink(path.c_str()) != 0) {
    const int error = errno;
    // ENOENT alone does not say whether the file or its folder is missing; the parent check
    // decides. The errno is saved first because that check makes host calls of its own.
    SetLastError(error == ENOENT && !parentExists(path) ? ERROR_PATH_NOT_FOUND : win32ErrorOf(error));
    return FALSE;
  }
  return TRUE;
}
BOOL WINAPI DeleteFileA(LPCSTR name) {
  // Null goes on to the W call, which sets the last error for both.
  if (name == nullptr) return DeleteFileW(nullptr);
  return DeleteFileW(utf16FromAnsi(name).c_str());
}

BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  std::filesystem::path path;
  if (!mapOrFail(name, path)) return FALSE;
  if (::mkdir(path.c_str(), 0777) != 0) {
    const int error = errno;
    // Anything already there (folder or file) is ERROR_ALREADY_EXISTS; a missing parent is 3.
    SetLastError(error == EEXIST ? ERROR_ALREADY_EXISTS : error == ENOENT ? ERROR_PATH_NOT_FOUND : win32ErrorOf(error));
    return FALSE;
  }
  return TRUE;
}
BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES attributes) {
  if (name == nullptr) return CreateDirectoryW(nullptr, attributes);
  return CreateDirectoryW(utf16FromAnsi(name).c_str(), attributes);
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR name) {
  std::filesystem::path path;
  if (!mapOrFail(name, path)) return FALSE;
  if (::rmdir(path.c_str()) != 0) {
    const int error = errno;
    // ENOTDIR means the name is there but is a file, or that a file stands in the middle of the
    // path.
    SetLastError(error == ENOTDIR ? ERROR_DIRECTORY_NAME_INVALID : win32ErrorOf(error));
    return FALSE;
  }
  return TRUE;
}
BOOL WINAPI RemoveDirectoryA(LPCSTR name) {
  if (name == nullptr) return RemoveDirectoryW(nullptr);
  return RemoveDirectoryW(utf16FromAnsi(name).c_str());
}

DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
  std::filesystem::path path;
  if (!mapOrFail(name, path)) return INVALID_FILE_ATTRIBUTES;
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    SetLastError(error == ENOENT && !parentExists(path) ? ERROR_PATH_NOT_FOUND : win32ErrorOf(error));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  // Looks at the owner's write bit only, not at whether this process could write.
  if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is valid only by itself, so it is returned just when no other attribute
  // applies.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}
DWORD WINAPI GetFileAttributesA(LPCSTR name) {
  if (name == nullptr) return GetFileAttributesW(nullptr);
  return GetFileAttributesW(utf16FromAnsi(name).c_str());
}

}  // extern "C"
