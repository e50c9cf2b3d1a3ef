// BSTR holder and the thin wrappers over the automation string calls.
#pragma once

#include <oleauto.h>

BSTR sysAllocString(const OLECHAR* text) noexcept;
void sysFreeString(BSTR text) noexcept;
// 0 for null.
UINT sysStringLen(BSTR text) noexcept;

// Owns one BSTR or none (null). Copies stay null when the source is null: an empty holder is not
// an empty string.
class CqoBStr {
public:
    CqoBStr() noexcept = default;
    CqoBStr(const CqoBStr& other);
    // attach takes ownership of text; otherwise a copy is made.
    CqoBStr(BSTR text, bool attach);
    ~CqoBStr() { Empty(); }
    CqoBStr& operator=(const CqoBStr& other);

    BSTR Detach() noexcept;
    // The address of the held BSTR, for out-parameters.
    BSTR* operator&() noexcept { return &text_; }
    UINT Length() const noexcept { return sysStringLen(text_); }
    void Empty() noexcept;
    // Frees the text without clearing it, for a holder that is dropped right after.
    void freeString() noexcept { sysFreeString(text_); }
    BSTR get() const noexcept { return text_; }

private:
    static BSTR copyOf(BSTR text);
    BSTR text_ = nullptr;
};
