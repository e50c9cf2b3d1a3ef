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

void CqoCS::unlock() {
    LeaveCriticalSection(section_);
}

}  // namespace Snipbin
