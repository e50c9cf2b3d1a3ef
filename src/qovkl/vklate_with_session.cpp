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

// The length of the well-formed UTF-8 sequence at text[0] (no overlong form, no surrogate,
// nothing above U+10FFFF), 0 when it is not one.
std::size_t sequenceLength(const unsigned char* text, std::size_t left) noexcept {
    const unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    }
    return length;
}

// Caller text echoed by a translation (a name in the error details) may be no UTF-8 at all:
// each byte that starts no well-formed sequence becomes U+FFFD, so the rest still converts.
void repairUtf8(const qohtl::BasicString& text, qohtl::BasicString& repaired, qoerr::Status& error) noexcept {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size && !error.isError();) {
        const std::size_t length = sequenceLength(bytes + i, size - i);
        if (length == 0) {
            repaired.append(kReplacement, kReplacement + 3, error);
            ++i;
        } else {
            repaired.append(text.c_str() + i, text.c_str() + i + length, error);
            i += length;
        }
    }
}

// The translated UTF-8 text into text, as it is or in the code page of the language (language
// kind = index + 1, so an index the translator does not know has no code page).
void deliver(const qohtl::BasicString& translated, std::uint32_t language, std::uint32_t flags,
             qohtl::BasicString& text, qoerr::Status& error) noexcept {
    qohtl::BasicString repaired;
    repairUtf8(translated, repaired, error);
    if (error.isError()) return;
    if ((flags & kDeliverInCodePage) == 0) {
        text.assign(repaired.begin(), repaired.end(), error);
        return;
    }
    qohtl::BasicString narrowed;
    qosstutf8::utf8ToMbs(repaired.c_str(), language + 1, narrowed, error);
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
