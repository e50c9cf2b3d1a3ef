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
