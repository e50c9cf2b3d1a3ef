/*
 * Decrements a count atomically, so of several concurrent releasers just one sees 0.
 */
#include "snipbin/sysapi_strings.h"

namespace sysapicpp {

std::uint32_t releaseReference(std::uint32_t volatile* count) noexcept {
    return static_cast<std::uint32_t>(InterlockedDecrement(reinterpret_cast<LONG volatile*>(count)));
}

}  // namespace sysapicpp
