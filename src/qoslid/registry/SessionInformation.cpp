#include "qoslid/SessionInformation.h"

namespace qoslid {

void setResourceName(SessionInformation& record, const char* utf8, std::size_t length) noexcept {
    std::size_t kept = length;
    if (kept > kResourceNameLimit) {
        kept = kResourceNameLimit;
        // A continuation byte right after the cut would split a character: cut before its lead.
        while (kept > 0 && (static_cast<unsigned char>(utf8[kept]) & 0xC0) == 0x80) --kept;
    }
    std::memmove(record.resourceName, utf8, kept);
    std::memset(record.resourceName + kept, 0, kResourceNameField - kept);
}

}  // namespace qoslid
