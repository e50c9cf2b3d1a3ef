// Memory-mapped I/O for drivers: mapping device memory and the HAL register routines.
// Included by wdm.h (after its basic types). A mapped address is a reserved, inaccessible range: only these routines
// reach the device behind it (a plain dereference faults at once).
#pragma once
#include <ntdef.h>

NTKERNELAPI PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes,
                               MEMORY_CACHING_TYPE CacheType);
NTKERNELAPI VOID MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes);

NTKERNELAPI UCHAR READ_REGISTER_UCHAR(volatile UCHAR* Register);
NTKERNELAPI USHORT READ_REGISTER_USHORT(volatile USHORT* Register);
NTKERNELAPI ULONG READ_REGISTER_ULONG(volatile ULONG* Register);
NTKERNELAPI ULONG64 READ_REGISTER_ULONG64(volatile ULONG64* Register);
// Each write is a full barrier.
NTKERNELAPI VOID WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value);
NTKERNELAPI VOID WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value);
NTKERNELAPI VOID WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value);
NTKERNELAPI VOID WRITE_REGISTER_ULONG64(volatile ULONG64* Register, ULONG64 Value);

inline void KeMemoryBarrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
