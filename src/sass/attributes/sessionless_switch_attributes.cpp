/*
 * Builds the texts of the sessionless switch attributes.
 * SessionlessAttributesContainer::getAttribute picks a getter by id: one works from topology data,
 * one asks the module for relay counts, and one reads the switch-state buffer under its lock. The
 * initial connections and the stored topology name come back as plain text, the rest as
 * unformatted JSON. The channelName argument carries a topology name for the mux list and the two
 * connection lists; it is ignored for the initial connections and goes to validateEmptyChannelName
 * for the others.
 */
#include "sass/sessionless_switch_attributes.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>
#include <new>

#include "qoapal/throwing_status.h"
#include "qoerr/exception.h"
#include "qojsonlh/json_helpers.h"
#include "qosstutf8/utf8_compare.h"
#include "sass/api_error_codes.h"
#include "sass/auto_switch_state_buffer_lock.h"
#include "sass/string_utilities.h"

namespace sass {
namespace {

namespace ids = sessionlessAttributeIds;

constexpr std::int32_t asCode(std::uint32_t code) noexcept { return static_cast<std::int32_t>(code); }

// cJSON_Delete frees a node with its children, so a node must belong either to a Json or to a
// parent, never to both.
struct JsonDeleter {
    void operator()(cJSON* node) const noexcept { cJSON_Delete(node); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Adds an owned child; a key that is already there keeps its first value.
void addMember(cJSON* object, const std::string& key, Json value) {
    // On this early return the unused value is freed by its own Json.
    if (cJSON_GetObjectItemCaseSensitive(object, key.c_str()) != nullptr) return;
    if (!cJSON_AddItemToObject(object, key.c_str(), value.get())) throw std::bad_alloc();
    // Given up only after the add has succeeded. Until then the Json still owns the node and frees
    // it if bad_alloc is thrown; keeping it afterwards would free the node twice.
    value.release();
}

// Same ownership rule as addMember. cJSON also refuses a null node, so a failed creation ends here
// as bad_alloc.
void addElement(cJSON* array, Json value) {
    if (!cJSON_AddItemToArray(array, value.get())) throw std::bad_alloc();
    value.release();
}

// cJSON copies the string, so the c_str() of a temporary name is good enough.
Json text(const char* value) {
    Json node(cJSON_CreateString(value));
    if (!node) throw std::bad_alloc();
    return node;
}

Json boolean(bool value) {
    Json node(cJSON_CreateBool(value));
    if (!node) throw std::bad_alloc();
    return node;
}

// "file" and "line" are literal: the error-text translator keys on them.
[[noreturn]] void raiseNullName(const char* file, std::int32_t line) {
    qoerr::ErrorReport(asCode(kErrNullPointerCode), "vori_constants::ERR_NULL_POINTER", qoerr::kDefaultComponent, file,
                       line)
        .raise();
}

bool equalNoCase(const std::string& a, const std::string& b) {
    return ::utf8_compareNoCase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) == 0;
}

// Tells whether each relay that the set lists for this pair is on the wanted side. A pair without
// an entry asks nothing of the relays and passes. With relays 3 and 7 listed and driven wanted, 3
// driven and 7 released gives false.
bool allRelaysIn(const ConnectionSet& set, const DirectlyConnectableChannels& pair, const RelayStates& relays,
                 RelayState wanted) {
    const auto entry = set.find(pair);
    if (entry == set.end()) return true;
    for (const std::size_t relay : entry->relays) {
        // Both sides are reduced to released or not, so different non-released states count as
        // equal.
        if ((relays[relay] != kRelayReleased) != (wanted != kRelayReleased)) return false;
    }
    return true;
}

// The name field need not be terminated when the name fills it.
std::string storedTopologyName(const SwitchState& state) {
    const char* field = state.topologyName.c_str();
    return std::string(field, ::strnlen(field, state.topologyName.capacity()));
}

}  // namespace

std::string initiallyConnectedChannelsText(const Topology& topology) {
    std::string result;
    for (const auto& pair : topology.initiallyConnected) {
        // The text is empty only before the first pair, because each pair adds at least the arrow.
        // A topology without such pairs gives an empty string.
        if (!result.empty()) result += ',';
        result += topology.channels.getName(pair.first) + "->" + topology.channels.getName(pair.second);
    }
    return result;
}

void InitiallyConnectedChannelsGetter::get(iattr::AttributeInterface<std::string>& attribute) {
    attribute.setCoercedValue(initiallyConnectedChannelsText(topology_));
}

std::string TopologyAttributesGetter::get(std::uint32_t attributeId, const char* channelName) {
    if (attributeId == ids::kChannelIds) {
        validateEmptyChannelName(channelName);
        Json object(qojsonlh::createObject());
        // The id is the channel's index in the topology, so the first channel gets 0.
        for (std::size_t channel = 0; channel < topology_.channels.size(); ++channel) {
            Json entry(qojsonlh::createObject());
            addMember(entry.get(), "id", Json(qojsonlh::createNumberU64(channel)));
            addMember(object.get(), topology_.channels.getName(channel), std::move(entry));
        }
        return qojsonlh::printUnformatted(object.get());
    }
    if (attributeId == ids::kSfpOnlyMuxList) {
        if (channelName == nullptr) raiseNullName("TopologyAttributesGetter", 93);
        // The cache is asked with the name that coerce returns, not with the caller's spelling.
        const std::string canonical = modelTopologies_.coerce(channelName);
        const Topology* topology = topologyCache_.get(canonical);
        Json groups(qojsonlh::createArray());
        // The indices belong to the topology just looked up, which may differ from the module's
        // own, so the names must come from its channel list. Each group is a flat array with the
        // key channel first: key 0 with members 1 and 2 gives three names.
        for (const auto& [key, members] : topology->sfpOnlyMuxList) {
            Json group(qojsonlh::createArray());
            addElement(group.get(), text(topology->channels.getName(key).c_str()));
            for (const std::uint16_t member : members) {
                addElement(group.get(), text(topology->channels.getName(member).c_str()));
            }
            addElement(groups.get(), std::move(group));
        }
        return qojsonlh::printUnformatted(groups.get());
    }
    // 1151001: the module's own topology answers it, as the session's device attribute does.
    return initiallyConnectedChannelsText(topology_);
}

// Makes one driver call per relay and takes no switch-state lock, so the counts are not one common
// snapshot.
std::string RelayCountAttributeGetter::get() {
    Json object(qojsonlh::createObject());
    const NameIndexMap& names = relays_.names();
    for (std::size_t relay = 0; relay < names.size(); ++relay) {
        std::uint32_t count = 0;
        {
            qoerr::ThrowingApalStatus status;
            // The driver wants the hardware id, while the JSON key is the name at the relay's
            // index; the two numberings must not be mixed.
            count = proxy_.getRelayCount(relays_.getHardwareId(relay), status);
        }
        addMember(object.get(), names.getName(relay), Json(qojsonlh::createNumberU32(count)));
    }
    return qojsonlh::printUnformatted(object.get());
}

// The states are read into the JSON tree under the lock. Printing needs only the tree and waits
// until the lock is released.
std::string SwitchStateAttributesGetter::relayPositions() {
    Json object(qojsonlh::createObject());
    {
        AutoSwitchStateBufferLock lock(proxy_, false);
        const NameIndexMap& names = relays_.names();
        for (std::size_t relay = 0; relay < names.size(); ++relay) {
            Json entry(qojsonlh::createObject());
            addMember(entry.get(), "position", text(state_.relayStates[relay] != kRelayReleased ? "closed" : "open"));
            addMember(object.get(), names.getName(relay), std::move(entry));
        }
        lock.release();
    }
    return qojsonlh::printUnformatted(object.get());
}

// Lists either the stored paths or the lazily made connections, both as arrays of channel numbers.
// The topology name only decides the match flag: a different name still gets the full list, taken
// from the module's state and its own topology.
std::string SwitchStateAttributesGetter::connections(std::uint32_t attributeId, const char* topologyName) {
    const bool lazy = attributeId == ids::kCurrentLazyConnections;
    Json list(qojsonlh::createArray());
    bool matches = false;
    {
        AutoSwitchStateBufferLock lock(proxy_, false);
        // Checked with the lock already held, so a failed acquire is reported ahead of a null
        // name.
        if (topologyName == nullptr) raiseNullName("SwitchStateAttributesGetter", 275);
        matches = equalNoCase(topologyName, storedTopologyName(state_));
        if (!lazy) {
            for (std::uint64_t row = 0; row < state_.paths.size(); ++row) {
                Json path(qojsonlh::createArray());
                const auto& channels = state_.paths[row];
                for (std::uint64_t i = 0; i < channels.size(); ++i) {
                    addElement(path.get(), Json(qojsonlh::createNumberU64(std::uint16_t{channels[i]})));
                }
                addElement(list.get(), std::move(path));
            }
        } else {
            // A pair is listed when it has no relays of its own, its lazy-open relays are all
            // released and its lazy-close relays are all driven. With relay 4 to open and relay 9
            // to close, it appears only while 4 is released and 9 is driven. A pair found in
            // neither lazy set passes both tests and is listed too.
            for (const auto& pair : topology_.connectionList) {
                if (!pair.relays.empty()) continue;
                if (!allRelaysIn(topology_.lazyOpenConnections, pair, state_.relayStates, kRelayReleased)) continue;
                if (!allRelaysIn(topology_.lazyCloseConnections, pair, state_.relayStates, kRelayDriven)) continue;
                Json entry(qojsonlh::createArray());
                addElement(entry.get(), Json(qojsonlh::createNumberU64(pair.first)));
                addElement(entry.get(), Json(qojsonlh::createNumberU64(pair.second)));
                addElement(list.get(), std::move(entry));
            }
        }
        lock.release();
    }
    // The result is nested: the outer object has one key, named after the attribute, and its value
    // holds the match flag and the list.
    Json inner(qojsonlh::createObject());
    addMember(inner.get(), "TopologyMatchesCurrentTopology", boolean(matches));
    addMember(inner.get(), "Connections", std::move(list));
    Json root(qojsonlh::createObject());
    addMember(root.get(), lazy ? "CurrentLazyConnections" : "CurrentConnections", std::move(inner));
    return qojsonlh::printUnformatted(root.get());
}

// The name is validated before the lock is taken for positions and the current topology. The
// default branch serves both connection lists and leaves the null check to connections.
std::string SwitchStateAttributesGetter::get(std::uint32_t attributeId, const char* topologyName) {
    switch (attributeId) {
        case ids::kRelayPositions:
            validateEmptyChannelName(topologyName);
            return relayPositions();
        case ids::kCurrentTopology: {
            validateEmptyChannelName(topologyName);
            AutoSwitchStateBufferLock lock(proxy_, false);
            // Copied into a string while the lock is held, because the field lies in the shared
            // buffer and may change after the release.
            std::string name = storedTopologyName(state_);
            lock.release();
            return name;
        }
        default:
            return connections(attributeId, topologyName);
    }
}

std::string SessionlessAttributesContainer::getAttribute(std::uint32_t attributeId, const char* channelName) {
    switch (attributeId) {
        case ids::kChannelIds:
        case ids::kSfpOnlyMuxList:
        case ids::kInitialChannelState:
            return topologyGetter_.get(attributeId, channelName);
        case ids::kRelayPositions:
        case ids::kCurrentTopology:
        case ids::kCurrentConnections:
        case ids::kCurrentLazyConnections:
            return switchStateGetter_.get(attributeId, channelName);
        case ids::kRelayCounts:
            // Validated here because RelayCountAttributeGetter::get takes no name.
            validateEmptyChannelName(channelName);
            return relayCountGetter_.get();
        default:
            qoerr::ErrorReport(asCode(kErrInvalidAttribute), "vori_constants::ERR_INVALID_ATTRIBUTE",
                               qoerr::kDefaultComponent, "SessionlessAttributesContainer", 54)
                .usage("kUsageTypeInvalidValue", attributeId)
                .raise();
    }
}

}  // namespace sass
