#include "qoswitchzr9/export_frame.h"

#include "hxivi/erroraccessor/setErrorInfoFromException.h"
#include "hxivi/session/LanguageAccessor.h"
#include "hxivi/session/VklWrapper.h"

namespace qoswitchzr9 {

void recordErrorForNoSession(qoerr::Status& status) noexcept {
    try {
        hxivi::IviWrapper noSession(0);
        const int32_t language = hxivi::LanguageAccessor::instance().getLanguage(noSession);
        hxivi::setErrorInfoFromException(status, noSession, hxivi::VklWrapper::instance(),
                                         static_cast<uint32_t>(language));
    } catch (const std::exception&) {
        // Nothing is left to record it in; the status keeps what it holds.
    }
}

void recordError(qoerr::Status& status, hxivi::IviWrapperInterface& engine) noexcept {
    int32_t language = 0;
    bool sessionReadable = true;
    try {
        language = hxivi::LanguageAccessor::instance().getLanguage(engine);
    } catch (const std::exception&) {
        sessionReadable = false;
    }
    // Outside the inner handler the export's failure is the one in flight again.
    if (!sessionReadable) {
        recordErrorForNoSession(status);
        return;
    }
    hxivi::setErrorInfoFromException(status, engine, hxivi::VklWrapper::instance(), static_cast<uint32_t>(language));
}

}  // namespace qoswitchzr9
