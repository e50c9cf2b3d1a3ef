// Folder change notifications, byte-range file locks and local file time.
#pragma once
#include <windows.h>

#ifndef ERROR_LOCK_VIOLATION
#define ERROR_LOCK_VIOLATION 33L
#endif
#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif

#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x00000020
#define FILE_NOTIFY_CHANGE_CREATION 0x00000040
#define FILE_NOTIFY_CHANGE_SECURITY 0x00000100

#define LOCKFILE_FAIL_IMMEDIATELY 0x00000001
#define LOCKFILE_EXCLUSIVE_LOCK 0x00000002

// Watches the folder itself (subtrees are not provided: watchSubtree must be FALSE). The handle
// is signalled on the first change and stays so until FindNextChangeNotification; it can be
// waited on together with other objects. Failure: INVALID_HANDLE_VALUE.
WINBASEAPI HANDLE WINAPI FindFirstChangeNotificationW(LPCWSTR folder, BOOL watchSubtree, DWORD filter);
// Re-arms: drops what came in since the signal and clears it. Once the folder itself has been
// deleted or moved away this fails with ERROR_ACCESS_DENIED, as on Windows.
WINBASEAPI BOOL WINAPI FindNextChangeNotification(HANDLE notification);
WINBASEAPI BOOL WINAPI FindCloseChangeNotification(HANDLE notification);

// Locks of byte ranges held by the open file; they exclude other processes and other handles of
// this process. Calls complete before they return (the overlapped event, if any, is set);
// overlapped gives the offset.
WINBASEAPI BOOL WINAPI LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD lengthLow, DWORD lengthHigh,
                                  LPOVERLAPPED overlapped);
WINBASEAPI BOOL WINAPI UnlockFileEx(HANDLE file, DWORD reserved, DWORD lengthLow, DWORD lengthHigh,
                                    LPOVERLAPPED overlapped);
WINBASEAPI BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);

// UTC file time to local file time, by the time zone rules of that instant (TZ).
WINBASEAPI BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
