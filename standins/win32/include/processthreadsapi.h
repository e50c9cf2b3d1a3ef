// Other processes: opening one by id and reading its exit code.
#pragma once
#include <windows.h>

#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_SYNCHRONIZE 0x00100000

// A running process, or one that has exited but is not yet reaped, opens; a pid with no process
// gives ERROR_INVALID_PARAMETER, one the caller may not signal ERROR_ACCESS_DENIED.
WINBASEAPI HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// STILL_ACTIVE while the process runs; its exit status once it has exited (128 + the signal when
// a signal ended it). A process reaped or replaced since the open answers 0.
WINBASEAPI BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
