// The error road of the plug-in's exports: the exception in flight into the status, its
// translation and both stored in the engine's error information of the facade's session.
#pragma once

#include <cstdint>

#include "hxivi/IviWrapperInterface.h"
#include "hxivi/session/VklWrapper.h"
#include "qoerr/status.h"

namespace hxivi {

// Translation flags of the road: dynamic text with nested errors, in the language's code page.
inline constexpr std::uint32_t kErrorRoadFlags = 0x4000000A;
// The elaboration when the translation failed (with a full stop, unlike GetError's).
inline constexpr const char* kNoErrorDescriptionOnRoad = "Could not retrieve error description.";
// The engine keeps this many characters of an elaboration; a longer text shows "..." at its end.
inline constexpr std::uint64_t kEngineElaborationLength = 1023;

// Only inside a catch handler. status receives the exception by the plug-in's translation
// (a status exception keeps its status; out of memory 0xBFFA0056, another standard exception
// 0xBFFA0000); its text in language goes to SetErrorInfo (no overwrite, secondary 0), whose
// result is ignored. Never throws on its own; the caller returns status's code.
void setErrorInfoFromException(qoerr::Status& status, IviWrapperInterface& facade, VklWrapper& translator,
                               std::uint32_t language);

// Overwrites the characters 1,020 to 1,022 of a text of 1,023 characters or more with '.', so
// that the engine's first 1,023 characters end in "...".
void markEngineCut(char* text, std::uint64_t length) noexcept;

}  // namespace hxivi
