// The translator's entry: an error status with its JSON details into localised plain text,
// under a ladder of ever simpler attempts.
#pragma once

#include <cstdint>
#include <string>

#include "qoerr/status.h"
#include "qohtl/basic_string.h"
#include "qoxlator/session.h"

namespace qovkl {

using Formatter = void (*)(qoxlator::Session* session, const qoerr::Status& status, std::uint32_t language,
                           std::uint32_t flags, qohtl::BasicString* text, qoerr::Status& error);

// Translates status into text, always starting with flags 11 (flags is not consulted). Throws
// qoerr::Exception when the session cannot be made or every attempt failed; text is assigned
// only on success.
void vklateToString(const qoerr::Status& status, std::uint32_t language, std::uint32_t flags, std::string& text);

// Runs formatter with flags, then without nested errors, then with the static description only,
// then on the bare code ("error_constant":"statusin.code"). Replaces text with the first
// success; after a failure of all of them appends the error's JSON text to text. Nothing for
// code 0 or under an error.
void vklate(qoxlator::Session* session, const qoerr::Status& status, std::uint32_t language, std::uint32_t flags,
            Formatter formatter, qohtl::BasicString* text, qoerr::Status& error) noexcept;

// The attempts of vklate into buffer, without delivering: error holds the last attempt's failure.
void runLadder(qoxlator::Session* session, const qoerr::Status& status, std::uint32_t language, std::uint32_t flags,
               Formatter formatter, qohtl::BasicString& buffer, qoerr::Status& error) noexcept;
// After a failed translation: "\n\n" (behind a non-empty text) and the error's JSON text.
void appendTranslationError(const qoerr::Status& error, qohtl::BasicString& text) noexcept;

}  // namespace qovkl
