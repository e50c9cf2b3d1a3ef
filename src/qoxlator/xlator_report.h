// Error reports of the translator: code, "error_constant", source location, this copy's
// component, then the members the call site adds ("internal_error" first, "qoxlator_debug" last).
#pragma once

#include <share.h>  // the run time's errno texts

#include <cstdint>

#include "qoerr/exception.h"

#ifndef ZR9_COMPONENT_NAME
#error "qoxlator is built once per deliverable (zr9_component_copies)"
#endif

namespace qoxlator::detail {

class XlatorReport {
public:
    XlatorReport(std::int32_t code, const char* errorConstant, const char* file, std::int32_t line) noexcept
        : report_(code, errorConstant, ZR9_COMPONENT_NAME, file, line) {}

    // "internal_error":{"api":"errno","code":number,"string":the run time's text}.
    XlatorReport& errnoError(int number) noexcept {
        qoerr::ElaborationCursor cursor = report_.rootCursor();
        char* p = qoerr::ElaborationCursor::beginObject(cursor.position, "internal_error", cursor);
        p = qoerr::ElaborationCursor::addString(p, "api", "errno", cursor);
        p = qoerr::ElaborationCursor::addInt(p, "code", number, cursor);
        qoerr::ElaborationCursor::addString(p, "string", standin_crtErrorText(number), cursor);
        return *this;
    }
    // "internal_error":{"api":"lua","code":code[,"string":message]} (no "string" for a null message).
    XlatorReport& luaError(int code, const char* message) noexcept {
        qoerr::ElaborationCursor cursor = report_.rootCursor();
        char* p = qoerr::ElaborationCursor::beginObject(cursor.position, "internal_error", cursor);
        p = qoerr::ElaborationCursor::addString(p, "api", "lua", cursor);
        p = qoerr::ElaborationCursor::addInt(p, "code", code, cursor);
        if (message != nullptr) qoerr::ElaborationCursor::addString(p, "string", message, cursor);
        return *this;
    }
    // Members of the debug object, opened by the first of them.
    XlatorReport& text(const char* key, const char* value) noexcept {
        position_ = qoerr::ElaborationCursor::addString(debug(), key, value == nullptr ? "" : value, cursor_);
        return *this;
    }
    XlatorReport& number(const char* key, std::int32_t value) noexcept {
        position_ = qoerr::ElaborationCursor::addInt(debug(), key, value, cursor_);
        return *this;
    }
    XlatorReport& unsignedNumber(const char* key, std::uint32_t value) noexcept {
        position_ = qoerr::ElaborationCursor::addUInt(debug(), key, value, cursor_);
        return *this;
    }
    void debugObject(const char* name) noexcept { debugName_ = name; }
    // By the set-code rule.
    void into(qoerr::Status& status) noexcept { report_.moveInto(status); }

private:
    char* debug() noexcept {
        if (!opened_) {
            opened_ = true;
            cursor_ = report_.rootCursor();
            position_ = qoerr::ElaborationCursor::beginObject(cursor_.position, debugName_, cursor_);
        }
        return position_;
    }

    qoerr::ErrorReport report_;
    qoerr::ElaborationCursor cursor_;
    const char* debugName_ = "qoxlator_debug";
    char* position_ = nullptr;
    bool opened_ = false;
};

}  // namespace qoxlator::detail
