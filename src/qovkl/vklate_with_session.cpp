#include "qovkl/vklate_with_session.h"

#include "qosstutf8/code_pages.h"
#include "qovkl/vklate.h"
#include "qoxlator/json1.h"
#include "qoxlator/session.h"

namespace qovkl {

namespace {

struct SessionOwner {
    qoxlator::Session* session;
    ~SessionOwner() { qoxlator::destroySession(session); }
};

// The translated UTF-8 text into text, as it is or in the code page of the language (language
// kind = index + 1, so an index the translator does not know has no code page).
void deliver(const qohtl::BasicString& translated, std::uint32_t language, std::uint32_t flags,
             qohtl::BasicString& text, qoerr::Status& error) noexcept {
    if ((flags & kDeliverInCodePage) == 0) {
        text.assign(translated.begin(), translated.end(), error);
        return;
    }
    qohtl::BasicString narrowed;
    qosstutf8::utf8ToMbs(translated.c_str(), language + 1, narrowed, error);
    text.assign(narrowed.begin(), narrowed.end(), error);
}

}  // namespace

void vklateWithSession(const qoerr::Status& status, std::uint32_t languageArgument, std::uint32_t flags,
                       qohtl::BasicString* text, qoerr::Status& error) noexcept {
    if (status.code == 0 || error.isError()) return;
    qoerr::Status created;
    SessionOwner owner{qoxlator::createSession(created)};
    if (created.isError() || owner.session == nullptr) {
        error.takeFrom(created);
        appendTranslationError(error, *text);
        return;
    }
    const std::uint32_t language = languageArgument & kLanguageMask;
    // The translators read the language from bits 0-7 and the hint from bits 8-11.
    const std::uint32_t translatorLanguage = languageArgument & (kLanguageMask | kHintMask);
    qohtl::BasicString translated;
    runLadder(owner.session, status, translatorLanguage, flags, &qoxlator::json1::translateErrStatusToRawText,
              translated, error);
    if (!error.isError()) deliver(translated, language, flags, *text, error);
    appendTranslationError(error, *text);
}

}  // namespace qovkl
