// The C run time's descriptor calls. Only binary-mode streams have a descriptor; a text-mode
// stream (see <share.h>) has none.
#pragma once
#include <windows.h>

#include <cstdio>

// The stream's descriptor, or -1 (errno EBADF) for a text-mode or null stream.
WINBASEAPI int _fileno(FILE* stream);
// The system handle behind a descriptor, owned by the descriptor (never closed by the caller);
// INVALID_HANDLE_VALUE (errno EBADF) for -1 or a closed descriptor.
WINBASEAPI intptr_t _get_osfhandle(int descriptor);

// Cuts or extends the file behind a descriptor to size bytes: 0, or -1 with a Windows errno
// number in errno (and the Win32 error as the last error).
WINBASEAPI int _chsize(int descriptor, LONG size);
// Writes the file's data behind a descriptor to disk: 0, or -1 as _chsize.
WINBASEAPI int _commit(int descriptor);
