/*
 * Maps a caller's language index to the translator's code by adding one, so 5 gives 6; an index
 * out of range falls back to English with a report in the status.
 */
#include "qovkl/language.h"

#include "qoerr/exception.h"

#ifndef ZR9_COMPONENT_NAME
#error "qovkl is built once per deliverable (zr9_component_copies)"
#endif

namespace qovkl {

std::int32_t languageToXlatorLang(std::uint32_t index, qoerr::Status& status) noexcept {
    if (index < kLanguageCount) return static_cast<std::int32_t>(index) + 1;
    // An earlier error is kept as it is; a warning is replaced by the report.
    if (!status.isError()) {
        qoerr::ErrorReport report(-52005, "qoapalerr_invalidParameter", ZR9_COMPONENT_NAME, "qoxlator/utils_mbs", 26);
        qoerr::ElaborationCursor cursor = report.rootCursor();
        char* p = qoerr::ElaborationCursor::beginObject(cursor.position, "qoxlator_debug", cursor);
        p = qoerr::ElaborationCursor::addString(p, "gwerrorsparser", "invalid language", cursor);
        qoerr::ElaborationCursor::addUInt(p, "lang", index, cursor);
        report.moveInto(status);
    }
    return 1;
}

}  // namespace qovkl
