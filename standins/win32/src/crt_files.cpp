// The C run time's wide-path file calls: _wfsopen (text-mode streams of our own over a
// descriptor that stays private; binary-mode streams on a descriptor) and _wstat64.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <share.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "standin/machine_root.h"
#include "text.h"

namespace standin {
namespace {

// Windows errno number of a host errno value.
int windowsErrno(int hostErrno) {
  // A path that runs through a non-folder is reported as not found, and the refusals for folders,
  // permissions and read-only file systems all become access denied.
  switch (hostErrno) {
    case ENAMETOOLONG: return WCRT_ENAMETOOLONG;
    case ENOTDIR: return WCRT_ENOENT;
    case EISDIR:
    case EPERM:
    case EROFS: return WCRT_EACCES;
    default: return hostErrno;  // the classic numbers (2, 5, 12, 13, 17, 22) agree
  }
}

// One parsed mode in two forms: flags for open() and hostMode for the stdio layer. hostMode
// carries no b or t, since text decides which kind of stream is built.
struct OpenMode {
  int flags = 0;
  bool text = true;
  const char* hostMode = "r";
};

// The first character picks the access and the rest may come in any order; if both b and t appear,
// the last one wins. "r+b" gives O_RDWR, "r+" and text false. On false, parsed may already be
// partly changed, so it must not be used.
bool parseMode(std::u16string_view mode, OpenMode& parsed) {
  if (mode.empty()) return false;
  bool plus = false;
  for (std::size_t i = 1; i < mode.size(); ++i) {
    switch (mode[i]) {
      case u'+': plus = true; break;
      case u'b': parsed.text = false; break;
      case u't': parsed.text = true; break;
      default: return false;
    }
  }
  switch (mode[0]) {
    case u'r':
      parsed.flags = plus ? O_RDWR : O_RDONLY;
      parsed.hostMode = plus ? "r+" : "r";
      break;
    case u'w':
      parsed.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      parsed.hostMode = plus ? "w+" : "w";
      break;
    case u'a':
      parsed.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      parsed.hostMode = plus ? "a+" : "a";
      break;
    default: return false;
  }
  return true;
}

// A text-mode stream: CR LF reads as LF, LF writes as CR LF.
struct TextStream {
  // Owned by the stream once it is open; the close callback closes it.
  int fd;
  std::string pending;  // converted bytes not yet handed out
  // Set while a CR has been read but the byte after it is not yet known. It has to outlive a
  // single read, because a CR LF pair can be split between two chunks.
  bool carriageReturn = false;
  bool end = false;

  // Keeps reading until there is something to hand out or the file ends. A chunk holding only a CR
  // leaves pending empty, and returning 0 then would look like the end of the file. For the chunks
  // "a\r" and "\nb", the first call gives "a" and the next gives "\nb".
  ssize_t read(char* buffer, std::size_t size) {
    while (pending.empty() && !end) {
      char raw[4096];
      const ssize_t count = ::read(fd, raw, sizeof raw);
      if (count < 0) {
        if (errno == EINTR) continue;
        errno = windowsErrno(errno);
        return -1;
      }
      if (count == 0) {
        end = true;
        // No LF can follow any more, so a CR at the very end is passed on as it is.
        if (carriageReturn) pending.push_back('\r');
        carriageReturn = false;
        break;
      }
      for (ssize_t i = 0; i < count; ++i) {
        const char c = raw[i];
        if (carriageReturn) {
          carriageReturn = false;
          if (c == '\n') {
            pending.push_back('\n');
            continue;
          }
          pending.push_back('\r');
        }
        if (c == '\r') {
          carriageReturn = true;
        } else {
          pending.push_back(c);
        }
      }
    }
    const std::size_t count = std::min(size, pending.size());
    std::memcpy(buffer, pending.data(), count);
    pending.erase(0, count);
    return static_cast<ssize_t>(count);
  }

  // Returns the caller's size and not the number of raw bytes, because stdio compares the result
  // with what it handed over: "a\n" puts 3 bytes in the file and returns 2.
  ssize_t write(const char* buffer, std::size_t size) {
    std::string raw;
    raw.reserve(size + size / 8);
    for (std::size_t i = 0; i < size; ++i) {
      if (buffer[i] == '\n') raw.push_back('\r');
      raw.push_back(buffer[i]);
    }
    std::size_t written = 0;
    // write() may accept only part of the data, so the loop goes on from the first byte not yet
    // written.
    while (written < raw.size()) {
      const ssize_t count = ::write(fd, raw.data() + written, raw.size() - written);
      if (count < 0) {
        if (errno == EINTR) continue;
        errno = windowsErrno(errno);
        return -1;
      }
      written += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(size);
  }

  int seek(off64_t* offset, int whence) {
    // A move by 0 from the current position is how stdio asks where it is, so it must leave the
    // pending bytes and the held CR in place.
    if (whence == SEEK_CUR && *offset == 0) {
      const off64_t raw = ::lseek64(fd, 0, SEEK_CUR);
      if (raw < 0) return -1;
      *offset = raw - static_cast<off64_t>(pending.size()) - (carriageReturn ? 1 : 0);
      return 0;
    }
    // Pending bytes and a held CR belong to the old position and would otherwise be read after the
    // move. Clearing end lets reading go on after a seek back from the end of the file.
    pending.clear();
    carriageReturn = false;
    end = false;
    const off64_t result = ::lseek64(fd, *offset, whence);
    if (result < 0) return -1;
    *offset = result;
    return 0;
  }
};

// The lambdas capture nothing, so they convert to the plain C function pointers that fopencookie
// takes; each finds its TextStream through the cookie.
cookie_io_functions_t textFunctions() {
  cookie_io_functions_t functions{};
  functions.read = [](void* cookie, char* buffer, std::size_t size) {
    return static_cast<TextStream*>(cookie)->read(buffer, size);
  };
  functions.write = [](void* cookie, const char* buffer, std::size_t size) {
    return static_cast<TextStream*>(cookie)->write(buffer, size);
  };
  functions.seek = [](void* cookie, off64_t* offset, int whence) {
    return static_cast<TextStream*>(cookie)->seek(offset, whence);
  };
  // fclose() ends up here, and this is where the TextStream of an opened stream is freed, so
  // nothing else may delete it or close its descriptor.
  functions.close = [](void* cookie) {
    auto* stream = static_cast<TextStream*>(cookie);
    const int result = ::close(stream->fd);
    delete stream;
    return result;
  };
  return functions;
}

// Sets errno itself on failure, so callers just return. A null or empty path is an invalid
// argument, and a path that cannot be mapped counts as not found.
bool mapPath(const WCHAR* path, std::filesystem::path& host) {
  DWORD error = 0;
  if (path == nullptr || path[0] == 0 || !hostPathOf(path, host, error)) {
    errno = path == nullptr || path[0] == 0 ? WCRT_EINVAL : WCRT_ENOENT;
    return false;
  }
  return true;
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

// Checks the mode, maps the path and opens a descriptor, which then goes to fdopen for binary mode
// or to a TextStream for text mode. Until one of those has taken it over, each failure path has to
// close it.
FILE* _wfsopen(const WCHAR* path, const WCHAR* mode, int shareFlag) {
  OpenMode parsed;
  if (mode == nullptr || !parseMode(mode, parsed) || shareFlag != _SH_DENYNO) {
    errno = WCRT_EINVAL;
    return nullptr;
  }
  std::filesystem::path host;
  if (!mapPath(path, host)) return nullptr;
  const int fd = ::open(host.c_str(), parsed.flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    errno = windowsErrno(errno);
    return nullptr;
  }
  struct stat info {};
  // The host lets a folder be opened for reading, so the open above can succeed on one and the
  // type must be checked separately.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = WCRT_EACCES;  // Windows refuses to open a folder as a file
    return nullptr;
  }
  if (!parsed.text) {
    FILE* stream = ::fdopen(fd, parsed.hostMode);
    if (stream == nullptr) {
      // Saved first because close() may overwrite errno.
      const int error = errno;
      ::close(fd);
      errno = windowsErrno(error);
    }
    return stream;
  }
  auto* cookie = new (std::nothrow) TextStream{fd, {}, false, false};
  if (cookie == nullptr) {
    ::close(fd);
    errno = WCRT_ENOMEM;
    return nullptr;
  }
  // When this fails the close callback does not run, so the descriptor and the cookie are both
  // released by hand below.
  FILE* stream = ::fopencookie(cookie, parsed.hostMode, textFunctions());
  if (stream == nullptr) {
    ::close(fd);
    delete cookie;
    errno = WCRT_ENOMEM;
    return nullptr;
  }
  // O_APPEND moves the file offset only when something is written. Without this seek the stream
  // would start out at position 0.
  if ((parsed.flags & O_APPEND) != 0) std::fseek(stream, 0, SEEK_END);
  return stream;
}

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) { return _wfsopen(path, mode, _SH_DENYNO); }

int _wstat64(const WCHAR* path, struct _stat64* buffer) {
  if (buffer == nullptr) {
    errno = WCRT_EINVAL;
    return -1;
  }
  std::filesystem::path host;
  if (!mapPath(path, host)) return -1;
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) {
    errno = windowsErrno(errno);
    return -1;
  }
  *buffer = {};
  std::uint16_t mode = 0;
  if (S_ISDIR(info.st_mode)) {
    mode = _S_IFDIR | _S_IEXEC;
  } else if (S_ISREG(info.st_mode)) {
    mode = _S_IFREG;
  } else {
    // Whatever is neither a folder nor a regular file, such as a pipe or a socket, is reported as
    // a character device.
    mode = _S_IFCHR;
  }
  // The read bit is set without looking at the host's permissions; only the owner's write bit is
  // carried over. A writable regular file has 0600 here, which the spreading below turns into
  // 0666.
  mode |= _S_IREAD;
  if ((info.st_mode & S_IWUSR) != 0) mode |= _S_IWRITE;
  // Windows repeats the owner's bits for group and others.
  mode |= static_cast<std::uint16_t>(((mode & 0700) >> 3) | ((mode & 0700) >> 6));
  buffer->st_mode = mode;
  buffer->st_nlink = 1;
  buffer->st_size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::int64_t>(info.st_size);
  buffer->st_atime = info.st_atim.tv_sec;
  buffer->st_mtime = info.st_mtim.tv_sec;
  buffer->st_ctime = info.st_ctim.tv_sec;
  return 0;
}

// Takes the Windows number, not the host's. The texts are string literals, so the caller must not
// free them.
const char* standin_crtErrorText(int windowsErrno) {
  switch (windowsErrno) {
    case 0: return "No error";
    case WCRT_ENOENT: return "No such file or directory";
    case WCRT_EIO: return "Input/output error";
    case WCRT_ENOMEM: return "Not enough space";
    case WCRT_EACCES: return "Permission denied";
    case WCRT_EEXIST: return "File exists";
    case WCRT_EINVAL: return "Invalid argument";
    case WCRT_ENAMETOOLONG: return "Filename too long";
    default: return "Unknown error";
  }
}

}  // extern "C"
