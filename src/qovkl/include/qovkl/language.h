// Language numbers of the translator.
#pragma once

#include <cstdint>

#include "qoerr/status.h"

namespace qovkl {

// Language indices that callers pass: 0 English, 1 French, 2 German, 3 Japanese, 4 Korean,
// 5 Simplified Chinese.
inline constexpr std::uint32_t kLanguageCount = 6;

// Translator language code (1 to 6) of an index. Another index gives English (1) and, unless the
// status holds an error, -52005 with "qoxlator_debug":{"gwerrorsparser":"invalid language",
// "lang":index}.
std::int32_t languageToXlatorLang(std::uint32_t index, qoerr::Status& status) noexcept;

}  // namespace qovkl
