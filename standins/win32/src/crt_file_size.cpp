// The C run time's length and commit calls on a descriptor (binary-mode streams have one).
#include <io.h>
#include <unistd.h>

#include <cerrno>

#include "host_errors.h"

namespace {

int fail(int hostError) {
  SetLastError(standin::win32ErrorOf(hostError));
  errno = hostError == EBADF ? 9 : hostError == ENOSPC ? 28 : hostError == EINVAL ? 22 : 5;  // EBADF, ENOSPC, EINVAL, EIO
  return -1;
}

}  // namespace

extern "C" {

int _chsize(int descriptor, LONG size) {
  if (descriptor < 0) return fail(EBADF);
  if (size < 0) return fail(EINVAL);
  while (::ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return fail(errno);
  }
  return 0;
}

int _commit(int descriptor) {
  if (descriptor < 0) return fail(EBADF);
  while (::fsync(descriptor) != 0) {
    if (errno != EINTR) return fail(errno);
  }
  return 0;
}

}  // extern "C"
