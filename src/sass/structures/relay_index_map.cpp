/*
 * Pairs each relay name with a hardware id at the same index. Name lookups go to NameIndexMap,
 * while the ids sit in a plain vector whose length the constructor checks against the names.
 */
#include "sass/relay_index_map.h"

#include <qoerr/exception.h>

#include <stdexcept>
#include <utility>

namespace sass {
namespace {

constexpr std::int32_t kErrNullPointer = static_cast<std::int32_t>(0xBFFA0058);
constexpr std::int32_t kErrorKeyDoesNotExist = static_cast<std::int32_t>(0xBFFA500B);

}  // namespace

// names_ is built first, so names that differ only in case raise their own error before the
// lengths are compared.
RelayIndexMap::RelayIndexMap(const std::vector<std::string>& names, std::vector<std::uint16_t> hardwareIds)
    : names_(names, kRelayNameRangeErrorCode), hardwareIds_(std::move(hardwareIds)) {
    if (hardwareIds_.size() != names_.size()) {
        throw std::invalid_argument("RelayIndexMap: one hardware id per relay name is needed");
    }
}

RelayIndexMap::~RelayIndexMap() = default;

std::size_t RelayIndexMap::getIndex(const char* name) const {
    // Checked here because NameIndexMap would report null and empty names with two other codes.
    if (name == nullptr || *name == '\0') {
        qoerr::raiseError(kErrNullPointer, "vori_constants::ERR_NULL_POINTER");
    }
    return names_.getIndex(name);
}

std::uint16_t RelayIndexMap::getHardwareId(std::size_t relayIndex) const {
    if (relayIndex >= hardwareIds_.size()) {
        // An out-of-range index would read past the ids: refuse it like an unknown index.
        qoerr::ErrorReport(kErrorKeyDoesNotExist, "sass::errorIndexMapKeyDoesNotExist")
            .comment("Index: '" + std::to_string(relayIndex) + "' does not have a matching name")
            .raise();
    }
    return hardwareIds_[relayIndex];
}

}  // namespace sass
