// Task memory of the component-object runtime: blocks that one module allocates and another frees.
#pragma once
#include <windows.h>

WINBASEAPI LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes);
// Null block: a new allocation. Size 0: the block is freed and null returned.
WINBASEAPI LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
// Null is freed as nothing.
WINBASEAPI void WINAPI CoTaskMemFree(LPVOID block);
