/*
 * Builds the map from relay names to hardware ids for one topology, out of the SwitchNames section
 * of its switch-names file. The name and id pairs pass two checks before any map is allocated, so
 * a refused file leaves nothing to free. create then hands out a raw owning pointer, which destroy
 * deletes.
 */
#include "sass/relay_information_factory.h"

#include <qoerr/exception.h>

#include <memory>
#include <set>
#include <vector>

#include "sass/ini_reader.h"

namespace sass {
namespace {

constexpr std::int32_t kErrorDuplicateNameOrId = static_cast<std::int32_t>(0xBFFA5029);

[[noreturn]] void raiseDuplicateOrInvalid(const std::string& comment) {
    qoerr::ErrorReport(kErrorDuplicateNameOrId, "errorRelayInfoFactoryDuplicateNameOrId").comment(comment).raise();
}

}  // namespace

RelayIndexMap* RelayInformationFactory::create(const std::string& topologyName) {
    const std::string path = paths_->switchNamesFilePath(topologyName.c_str());
    const IniReader reader(path.c_str());
    const auto items = reader.getSection<std::uint16_t>("SwitchNames");

    std::vector<std::string> names;
    std::vector<std::uint16_t> ids;
    names.reserve(items.size());
    ids.reserve(items.size());
    for (const auto& [name, id] : items) {
        names.push_back(name);
        ids.push_back(id);
    }
    // A set drops repeats, so a size below the item count means a repeat: ids 7, 3, 7 give two
    // distinct ids against three items. Names are compared by exact case here, so k0 and K0 both
    // get through this check.
    const std::set<std::string> distinctNames(names.begin(), names.end());
    const std::set<std::uint16_t> distinctIds(ids.begin(), ids.end());
    if (distinctNames.size() != items.size() || distinctIds.size() != items.size()) {
        raiseDuplicateOrInvalid("Duplicate relay name or hardware id.");
    }
    // A command word carries 10 id bits: a larger id would switch another relay.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] > kMaxRelayHardwareId) {
            raiseDuplicateOrInvalid("Hardware id " + std::to_string(ids[i]) + " of relay '" + names[i] +
                                    "' is above the largest hardware id 1023.");
        }
    }
    return std::make_unique<RelayIndexMap>(names, std::move(ids)).release();
}

void RelayInformationFactory::destroy(RelayIndexMap* product) { delete product; }

}  // namespace sass
