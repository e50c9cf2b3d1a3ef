// The framework of the device finder: started once per process on a thread of its own, waited for
// when first needed, and asked for the present item of a name. Failures are status records.
#pragma once

#include <qosysapi.h>

#include <string>

#include "qoerr/status.h"
#include "qoswitchzr9/platform.h"

namespace qoslid {

// The start thread's body; one per process, kept until the process ends.
class FrameworkInitThread final : public qoswitchzr9::nQOAPAL000::iThread {
public:
    explicit FrameworkInitThread(const char16_t* expertName);
    ~FrameworkInitThread() override;
    FrameworkInitThread(const FrameworkInitThread&) = delete;
    FrameworkInitThread& operator=(const FrameworkInitThread&) = delete;

    void run() override;

    const std::u16string& expertName() const noexcept { return expertName_; }
    // Written by run under the result lock.
    qoerr::Status outcome;
    IvkSysFramework* framework = nullptr;  // one reference once the start succeeded
    // Dropped once the thread has been joined.
    qoswitchzr9::nQOAPAL000::tThreadController* controller = nullptr;

private:
    std::u16string expertName_;
};

// Does nothing under an error or when the start thread exists already; otherwise starts it.
void startFramework(const char16_t* expertName, qoerr::Status& status);
// Waits for the start (the first caller joins the thread) and merges a failed start's outcome into
// status every time; the framework is borrowed (no reference added), null after a failed start.
IvkSysFramework* getFramework(qoerr::Status& status);
// The one present item whose item name or user name is name (one reference in *item), or none. Two
// present items are told apart by the framework's flag 0x12000000; three never qualify.
void findItemByName(const char16_t* name, IvkSysPropertyBag** item, qoerr::Status& status);

namespace testing {
// Joins and forgets the start thread and its framework, so that a test starts a new one.
void forgetFramework() noexcept;
}  // namespace testing

}  // namespace qoslid
