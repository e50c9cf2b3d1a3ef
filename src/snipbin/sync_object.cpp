/*
 * Implements a re-entrant lock on a heap-allocated critical section, plus a timed variant that
 * polls because the section itself cannot wait with a limit.
 */
#include "snipbin/sync_object.h"

#include <memory>

namespace Snipbin {

CqoCS::CqoCS() {
    auto section = std::make_unique<CRITICAL_SECTION>();
    InitializeCriticalSection(section.get());
    section_ = section.release();
}

CqoCS::~CqoCS() {
    DeleteCriticalSection(section_);
    delete section_;
}

bool CqoCS::lock() {
    EnterCriticalSection(section_);
    return true;
}

bool CqoCS::lock(DWORD timeoutMs) {
    if (timeoutMs == INFINITE) return lock();
    if (TryEnterCriticalSection(section_)) return true;
    // A critical section has no timed wait: try again, yielding first and then sleeping briefly.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // The first 64 rounds only yield, later ones sleep 1 ms. The try comes before the deadline
    // check, so a timeout of 0 still gets a second attempt.
    for (unsigned attempt = 0;; ++attempt) {
        Sleep(attempt < 64 ? 0 : 1);
        if (TryEnterCriticalSection(section_)) return true;
        if (GetTickCount64() >= deadline) return false;
    }
}

void CqoCS::unlock() {
    LeaveCriticalSection(section_);
}

}  // namespace Snipbin
