// The C run time's thread start (declared here as the Windows C run time declares it).
#pragma once
#include <windows.h>

#include <cstdint>

#ifndef __cdecl
#define __cdecl
#endif
#ifndef __stdcall
#define __stdcall
#endif

// Starts a thread running start(argument); answers its handle (close it with CloseHandle), or 0
// with errno set when the thread cannot be created.
extern "C" STANDIN_WIN32_API uintptr_t __cdecl _beginthreadex(void* security, unsigned stackSize,
                                                              unsigned(__stdcall* start)(void*), void* argument,
                                                              unsigned flags, unsigned* threadId);
