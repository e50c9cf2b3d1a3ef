#include "qoswitchzr9/process_language.h"

#include <mutex>

#include "hxivi/session/LanguageAccessor.h"
#include "qoswitchzr9/gwrt_binding.h"

namespace qoswitchzr9 {

void probeProcessLanguageOnce() noexcept {
    static std::once_flag probed;
    try {
        std::call_once(probed, [] { hxivi::LanguageAccessor::instance().setLanguage(probeGraphwellLanguage()); });
    } catch (...) {
        // The accessor's lock could not be taken: the process language stays as it is.
    }
}

}  // namespace qoswitchzr9
