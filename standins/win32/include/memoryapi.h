// File mappings: views of one file that every process sees alike.
#pragma once
#include <windows.h>

#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F
#ifndef ERROR_FILE_INVALID
#define ERROR_FILE_INVALID 1006L
#endif
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132L
#endif
#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

// Only unnamed mappings of a file handle are provided (a name or INVALID_HANDLE_VALUE gives
// ERROR_NOT_SUPPORTED). A file shorter than the size asked for is extended to it; size 0 takes
// the file's size (an empty file gives ERROR_FILE_INVALID).
WINBASEAPI HANDLE WINAPI CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                            DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCWSTR name);
// A shared view: writes through it reach every view of the same file in every process. Size 0
// maps from the offset to the end of the mapping. The view outlives the mapping handle.
WINBASEAPI LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                                       SIZE_T bytes);
// Releases a view by its base address; any other address gives ERROR_INVALID_ADDRESS.
WINBASEAPI BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress);
