#include "hxivi/frame.h"

#include "qoerr/exception.h"

namespace hxivi {

void raiseEngineError(ViStatus status, const char* file, int line) {
    qoerr::ErrorReport report(status, "error", kComponent, file, line);
    qoerr::getOrderedData(report.status(), qoerr::kTranslatorName);
    report.raise();
}

void reportEngineWarning(ViSession session, ViStatus status) noexcept {
    // Straight to the binding, not through the facade: a warning of this call is not reported again.
    (void)::Ivi_SetErrorInfo(session, VI_FALSE, status, 0, nullptr);
}

}  // namespace hxivi
