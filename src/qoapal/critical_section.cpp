/*
 * Creates and destroys a critical section under the control of the holder's initialised flag. The
 * flag is set only after successful creation and cleared on destruction, so repeating either call
 * in sequence does nothing.
 */
#include "component_name.h"
#include "qoapal/critical_section.h"

namespace nQOAPAL000 {

void createCriticalSection(tCriticalSectionHolder& holder, nQOAPALS100::tStatus& status) noexcept {
    if (status.code < 0 || holder.initialised != 0) return;
    if (!InitializeCriticalSectionAndSpinCount(&holder.section, 0)) {
        status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kMemoryFull, ZR9_COMPONENT_NAME, __FILE__, __LINE__);
        return;
    }
    holder.initialised = 1;
}

void destroyCriticalSection(tCriticalSectionHolder& holder) noexcept {
    if (holder.initialised == 0) return;
    DeleteCriticalSection(&holder.section);
    holder.initialised = 0;
}

}  // namespace nQOAPAL000
