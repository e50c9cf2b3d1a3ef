// Exceptions that carry an HRESULT to the component-object boundary. The status holds the HRESULT
// as its code and the place of the throw ("file", "line", the deliverable's "component"); the
// message is empty.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>

#include "qoerr/status.h"

namespace sysapicpp {

class HResultException : public virtual std::exception {
public:
    HResultException(HRESULT result, const char* file, std::uint32_t line) noexcept;
    // Copies code and text: a handler that caught by value may rethrow the original.
    HResultException(const HResultException& other) noexcept;
    HResultException& operator=(const HResultException&) = delete;
    ~HResultException() override;

    HRESULT hresult() const noexcept { return status_.code; }
    const qoerr::Status& status() const noexcept { return status_; }
    // The status's JSON text; null when it has none.
    const char* details() const noexcept { return status_.text(); }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    qoerr::Status status_;
    std::string message_;
};

#define SYSAPICPP_HRESULT_EXCEPTION(Name, code)                                                \
    class Name : public HResultException {                                                   \
    public:                                                                                  \
        static constexpr HRESULT kResult = static_cast<HRESULT>(code);                      \
        Name(const char* file, std::uint32_t line) noexcept : HResultException(kResult, file, line) {} \
    };

SYSAPICPP_HRESULT_EXCEPTION(NotImplException, 0x80004001u)
SYSAPICPP_HRESULT_EXCEPTION(InvalidModeException, 0x80040376u)
SYSAPICPP_HRESULT_EXCEPTION(RefreshPendingException, 0x80040377u)
SYSAPICPP_HRESULT_EXCEPTION(ItemPresentNoDeleteException, 0x8004038Fu)
SYSAPICPP_HRESULT_EXCEPTION(UnexpectedException, 0x8000FFFFu)
SYSAPICPP_HRESULT_EXCEPTION(ItemNotExistException, 0x80040375u)

#undef SYSAPICPP_HRESULT_EXCEPTION

// The deliverable whose copy of this library is linked ("qoswitchZR9" or "qoswitch_sae").
const char* componentName() noexcept;

}  // namespace sysapicpp
