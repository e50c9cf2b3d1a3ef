#include "sysapicpp/hresult_exception.h"

#include "qoerr/json_details.h"

#ifndef ZR9_COMPONENT_NAME
#error "sysapicpp is built once per deliverable (ZR9_COMPONENT_NAME)"
#endif

namespace sysapicpp {

const char* componentName() noexcept { return ZR9_COMPONENT_NAME; }

HResultException::HResultException(HRESULT result, const char* file, std::uint32_t line) noexcept {
    status_.code = result;
    // A refused buffer leaves the details empty; the code still travels.
    const qoerr::ElaborationCursor cursor = qoerr::ElaborationCursor::open(status_);
    qoerr::ElaborationCursor::addSourceLocation(cursor, {file, line, ZR9_COMPONENT_NAME});
}

HResultException::HResultException(const HResultException& other) noexcept
    : std::exception(other), message_() {
    status_.code = other.status_.code;
    if (other.status_.text() != nullptr) status_.setJson(other.status_.text());
    try {
        message_ = other.message_;
    } catch (...) {
        // The message is empty in every throw; a copy never fails for it.
    }
}

HResultException::~HResultException() = default;

}  // namespace sysapicpp
