/*
 * Supplies the frame with its two language values and turns a failed status into translated text
 * in the caller's handle. The process language is read from the accessor after a one-time probe,
 * while the conversion kind is probed afresh on each call, so the two can differ.
 */
#include "qoswitchzr9/sessionless_frame.h"

#include "hxivi/IviWrapper.h"
#include "hxivi/session/LanguageAccessor.h"
#include "hxivi/session/VklWrapper.h"
#include "qohtl/basic_string.h"
#include "qoswitchzr9/gwrt_binding.h"
#include "qoswitchzr9/process_language.h"
#include "qovkl/vklate_with_session.h"

namespace qoswitchzr9 {

int32_t processLanguage() noexcept {
    probeProcessLanguageOnce();
    try {
        hxivi::IviWrapper noSession(0);
        return hxivi::LanguageAccessor::instance().getLanguage(noSession);
    } catch (const std::exception&) {
        return 0;
    }
}

// The probe answers 0 to 5, so German, probed as 2, gives kind 3.
uint32_t graphicalLanguageKind() noexcept { return static_cast<uint32_t>(probeGraphwellLanguage()) + 1; }

void reportToGraphicalHandle(qoerr::Status& status, LStrHandle* errorHandle) noexcept {
    qohtl::BasicString text;
    qoerr::Status translation;
    const auto language = static_cast<uint32_t>(processLanguage());
    try {
        hxivi::VklWrapper::instance().translate(status, language | qovkl::kGraphicalEnvironmentHint,
                                                kGraphicalErrorFlags, &text, translation);
    } catch (const std::exception&) {
        // The translation call reports into its status; nothing else is expected of it.
    }
    status.mergeFrom(translation);
    if (text.empty() || errorHandle == nullptr) return;
    // The length is a signed 32-bit count, so a longer text is cut at INT32_MAX bytes.
    qoswitchzr9::LStrFromPtr(errorHandle, static_cast<int32_t>(std::min<uint64_t>(text.size(), INT32_MAX)), text.c_str());
}

}  // namespace qoswitchzr9
