// A critical section held by value, with a flag saying whether it was initialised.
#pragma once

#include <windows.h>

#include <cstdint>

#include "qoapal/status.h"

namespace nQOAPAL000 {

struct tCriticalSectionHolder {
    CRITICAL_SECTION section;
    std::uint32_t initialised;  // 0 until createCriticalSection succeeded
};

// Initialises the section of a zeroed holder and marks it initialised. Does nothing under an
// error status or on a holder already initialised; a failure is reported as -52000.
void createCriticalSection(tCriticalSectionHolder& holder, nQOAPALS100::tStatus& status) noexcept;
// Deletes an initialised section and clears the mark.
void destroyCriticalSection(tCriticalSectionHolder& holder) noexcept;

}  // namespace nQOAPAL000
