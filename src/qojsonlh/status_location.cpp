/*
 * Records an error code in a status and describes where it arose as JSON details. The raising
 * function fills a new exception through the same path, so thrown and returned reports look alike.
 */
#include "qojsonlh/status_location.h"

#include "qoerr/exception.h"
#include "qoerr/json_details.h"

namespace qojsonlh {

bool setStatusWithLocation(qoerr::Status& status, std::int32_t code, const Location& where) noexcept {
    if (!status.setCodeIfMoreSevere(code)) {
        return false;
    }
    qoerr::ElaborationCursor cursor = qoerr::ElaborationCursor::open(status);
    char* position = cursor.position;
    // Each add returns where the next one continues, so the call order fixes the member order.
    position = qoerr::ElaborationCursor::addString(position, "file", where.file != nullptr ? where.file : "", cursor);
    position = qoerr::ElaborationCursor::addInt(position, "line", where.line, cursor);
    if (where.component != nullptr) {
        qoerr::ElaborationCursor::addString(position, "component", where.component, cursor);
    }
    return true;
}

void raiseWithLocation(std::int32_t code, const Location& where) {
    qoerr::Exception exception;
    setStatusWithLocation(exception.status(), code, where);
    throw exception;
}

}  // namespace qojsonlh
