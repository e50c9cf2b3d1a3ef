// Lock objects that the component objects embed.
#pragma once

#include <windows.h>

namespace Snipbin {

class CqoSyncObject {
public:
    CqoSyncObject() noexcept = default;
    virtual ~CqoSyncObject() = default;
    CqoSyncObject(const CqoSyncObject&) = delete;
    CqoSyncObject& operator=(const CqoSyncObject&) = delete;

    virtual void setFlag(bool flag) noexcept { flag_ = flag; }
    virtual bool lock() = 0;
    virtual void unlock() = 0;

protected:
    bool flag_ = false;
};

// A critical section of its own (heap-allocated with the object); the holding thread may enter
// it again. The flag has no effect on it.
class CqoCS final : public CqoSyncObject {
public:
    CqoCS();
    ~CqoCS() override;

    // Enters the section and answers true.
    bool lock() override;
    // Enters within timeoutMs (INFINITE: without limit, always true); false when the time ran out.
    bool lock(DWORD timeoutMs);
    void unlock() override;

private:
    CRITICAL_SECTION* section_;
};

}  // namespace Snipbin
