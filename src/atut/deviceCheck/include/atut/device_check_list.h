// A module's list of checks, run in the order they were added. The list borrows its checks.
#pragma once

#include "atut/device_check.h"
#include "qoapal/kernel/array.h"
#include "qoapal/status.h"

namespace atut {

class DeviceCheckList : public DeviceCheck {
public:
    static constexpr uint64_t kMaxChecks = 64;

    DeviceCheckList() noexcept = default;
    ~DeviceCheckList() override { clear(); }
    DeviceCheckList(const DeviceCheckList&) = delete;
    DeviceCheckList& operator=(const DeviceCheckList&) = delete;

    // Every check with the same status; the walk does not stop at a failure.
    void check(nQOAPALS100::tStatus& status) override;
    // Appends. A full list reports the array's assertion and fails with -52000, unchanged, so a
    // lost check cannot let a self test pass; a null check is refused with -52005.
    virtual void add(DeviceCheck* check, nQOAPALS100::tStatus& status);
    // Removes the first occurrence and closes the gap; a check not in the list changes nothing.
    virtual void remove(DeviceCheck* check);
    virtual void clear();

    uint64_t size() const noexcept { return checks_.size(); }
    DeviceCheck* at(uint64_t index) const noexcept { return checks_[index]; }

private:
    nQOAPAL000::tArray<DeviceCheck*, kMaxChecks> checks_;
};

}  // namespace atut
