/*
 * Keeps a bounded, ordered array of borrowed check pointers and runs them under one shared status,
 * so what an earlier check records is seen by those after it.
 */
#include "atut/device_check_list.h"

#include "qoapal/kernel/component.h"

namespace atut {

namespace {
constexpr const char* kSource = "atut/deviceCheck/DeviceCheckList";
}  // namespace

void DeviceCheckList::check(nQOAPALS100::tStatus& status) {
    for (DeviceCheck* entry : checks_) entry->check(status);
}

void DeviceCheckList::add(DeviceCheck* check, nQOAPALS100::tStatus& status) {
    if (status.isFatal()) return;
    if (check == nullptr) {
        nQOAPAL000::recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
        return;
    }
    if (!checks_.pushBack(check)) {
        nQOAPAL000::recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
    }
}

void DeviceCheckList::remove(DeviceCheck* check) {
    // Indexes after the match shift on erase, so the walk ends there; a second entry of the same
    // check stays.
    for (uint64_t i = 0; i < checks_.size(); ++i) {
        if (checks_[i] == check) {
            checks_.erase(i);
            return;
        }
    }
}

void DeviceCheckList::clear() { checks_.clear(); }

}  // namespace atut
