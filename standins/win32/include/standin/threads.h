// Thread controls of the Win32 stand-in for tests. None of this exists on Windows.
#pragma once
#include <windows.h>

// Threads created from now on start with this priority value (THREAD_PRIORITY_NORMAL restores the
// default), so a test can show what code does with a thread that does not start at normal priority.
extern "C" STANDIN_WIN32_API void standin_setNewThreadPriority(int priority);
