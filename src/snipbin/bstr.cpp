#include "snipbin/bstr.h"

#include <new>

BSTR sysAllocString(const OLECHAR* text) noexcept { return SysAllocString(text); }
void sysFreeString(BSTR text) noexcept { SysFreeString(text); }
UINT sysStringLen(BSTR text) noexcept { return text == nullptr ? 0 : SysStringLen(text); }

// A copy that could not be allocated would silently turn a text into "no text".
BSTR CqoBStr::copyOf(BSTR text) {
    if (text == nullptr) {
        return nullptr;
    }
    BSTR copy = sysAllocString(text);
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    return copy;
}

CqoBStr::CqoBStr(const CqoBStr& other) : text_(copyOf(other.text_)) {}

CqoBStr::CqoBStr(BSTR text, bool attach) : text_(attach ? text : copyOf(text)) {}

CqoBStr& CqoBStr::operator=(const CqoBStr& other) {
    if (this != &other) {
        BSTR copy = copyOf(other.text_);  // before freeing: a failed copy keeps the old text
        Empty();
        text_ = copy;
    }
    return *this;
}

BSTR CqoBStr::Detach() noexcept {
    BSTR text = text_;
    text_ = nullptr;
    return text;
}

void CqoBStr::Empty() noexcept {
    sysFreeString(text_);
    text_ = nullptr;
}
