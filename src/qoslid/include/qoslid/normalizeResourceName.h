// Resource names as the device lookup takes them: "DAQ::" in front and "::INSTR" at the end
// are not part of the device's name.
#pragma once

#include "qoerr/status.h"

namespace qoslid {

// Copies name into buffer (at least as long as name plus its NUL), dropping a leading "DAQ::"
// (stripPrefix) and ending the name at a trailing "::INSTR" (cutSuffix), both compared without
// regard to case. A null name or buffer: 0xBFFA0001 with "kSidlInvalidResourceName".
void normalizeResourceName(const char* name, char* buffer, bool stripPrefix, bool cutSuffix, qoerr::Status& status);

}  // namespace qoslid
