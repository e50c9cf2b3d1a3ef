// BSTR holder of the framework client and the release of an interlocked reference count (the
// BSTR to UTF-8 conversion is sysapicpp::toUtf8 of sysapicpp/text.h).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>

namespace sysapicpp {

// Holder of one BSTR, empty until a callee fills it through receive(); freed when destroyed.
class BString {
public:
    BString() noexcept = default;
    ~BString() { free(); }
    BString(const BString&) = delete;
    BString& operator=(const BString&) = delete;

    // The slot a callee writes its BSTR into (the held one is freed first).
    BSTR* receive() noexcept {
        free();
        return &text_;
    }
    BSTR get() const noexcept { return text_; }
    // SysStringLen of the held BSTR, 0 when none.
    UINT length() const noexcept { return SysStringLen(text_); }
    void free() noexcept {
        SysFreeString(text_);
        text_ = nullptr;
    }

private:
    BSTR text_ = nullptr;
};

// Atomic decrement of a reference count; answers the new count.
std::uint32_t releaseReference(std::uint32_t volatile* count) noexcept;

}  // namespace sysapicpp
