// Client of the system-configuration framework: one process-wide handle on the framework object,
// with text in UTF-8 and failures thrown as HResultException.
#pragma once

#include <qosysapi.h>

#include <string>
#include <vector>

#include "sysapicpp/property_bag_handle.h"

namespace sysapicpp {

class Framework {
public:
    virtual ~Framework() = default;
    // A new empty bag of the framework.
    virtual ItemBag createPropertyBag() = 0;
    // The items under path that match filter, in the framework's order; S_FALSE gives none.
    virtual std::vector<ItemBag> findItems(const std::string& path, ULONG mode, const PropertyBagHandle& filter) = 0;
};

class FrameworkHandle final : public Framework {
public:
    // Takes over the caller's reference.
    explicit FrameworkHandle(IvkSysFramework* framework) noexcept : framework_(framework) {}
    FrameworkHandle(const FrameworkHandle&) = delete;
    FrameworkHandle& operator=(const FrameworkHandle&) = delete;
    ~FrameworkHandle() override;

    ItemBag createPropertyBag() override;
    std::vector<ItemBag> findItems(const std::string& path, ULONG mode, const PropertyBagHandle& filter) override;

    IvkSysFramework* get() const noexcept { return framework_; }

private:
    IvkSysFramework* framework_;
};

// The process-wide handle, created on the first call and kept until the process ends. A failed
// creation throws HResultException (the framework's HRESULT, or HRESULT_FROM_WIN32 of the loader's
// error when the library or its entry point is missing) and the next call tries again.
FrameworkHandle& getFrameworkHandle();

namespace testing {
// Drops the process-wide handle and the library binding, so that a test starts from no framework.
void forgetFrameworkHandle() noexcept;
}  // namespace testing

}  // namespace sysapicpp
