// Critical sections: a recursive lock placed in the caller's CRITICAL_SECTION storage.
#include <windows.h>

#include <mutex>
#include <new>

namespace {
// The mutex is built inside the caller's Opaque bytes, so a host library with a larger mutex must
// stop the build here.
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::Opaque));
static_assert(alignof(std::recursive_mutex) <= 16);

// Valid only between InitializeCriticalSection and DeleteCriticalSection, while a mutex lives in
// the storage. std::launder is needed to reach an object created there by placement new.
std::recursive_mutex& lockOf(LPCRITICAL_SECTION section) {
  return *std::launder(reinterpret_cast<std::recursive_mutex*>(section->Opaque));
}
}  // namespace

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) { new (section->Opaque) std::recursive_mutex(); }
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
  InitializeCriticalSection(section);
  return TRUE;
}
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) { lockOf(section).lock(); }
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) { return lockOf(section).try_lock() ? TRUE : FALSE; }
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) { lockOf(section).unlock(); }
// Ends the mutex's life without freeing memory, which stays the caller's.
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) { lockOf(section).~recursive_mutex(); }

}  // extern "C"
