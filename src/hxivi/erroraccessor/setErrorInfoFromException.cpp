#include "hxivi/erroraccessor/setErrorInfoFromException.h"

#include "qoerr/translate_exception.h"

namespace hxivi {

void markEngineCut(char* text, std::uint64_t length) noexcept {
    if (text == nullptr || length < kEngineElaborationLength) return;
    text[kEngineElaborationLength - 3] = '.';
    text[kEngineElaborationLength - 2] = '.';
    text[kEngineElaborationLength - 1] = '.';
}

void setErrorInfoFromException(qoerr::Status& status, IviWrapperInterface& facade, VklWrapper& translator,
                               std::uint32_t language) {
    atat::translateException(&status, atat::kPluginTranslation);
    translator.prepare(status);
    qohtl::BasicString text;
    qoerr::Status error;
    translator.translate(status, language, kErrorRoadFlags, &text, error);
    if (error.isError()) {
        qoerr::Status scratch;  // a fallback that cannot be allocated leaves the translator's text
        text.assign(kNoErrorDescriptionOnRoad, scratch);
    }
    markEngineCut(text.data(), text.size());
    // The text goes to the engine whole; the engine keeps what it can.
    (void)facade.SetErrorInfo(VI_FALSE, status.code, 0, text.c_str(), 1);
}

}  // namespace hxivi
