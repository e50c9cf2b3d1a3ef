/*
 * Builds a Topology from the sections of one topology file and raises a coded error at the first
 * entry that does not fit. create fetches the relay index map from the relay cache, reads the
 * channel names, then resolves the remaining sections against those two maps, so relay lists,
 * connections and mux groups hold indices instead of names. The order matters: channels must exist
 * before connections can be resolved, and the connection list must be complete before the three
 * lists that have to be subsets of it are checked.
 */
#include "sass/topology_factory.h"

#include <qoerr/exception.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "sass/ini_reader.h"
#include "sass/string_utilities.h"

namespace sass {
namespace {

// These codes have the top bit set and exceed the range of a signed 32-bit integer, so the cast
// wraps them to negative values: 0xBFFA0010 becomes -1074135024.
constexpr std::int32_t kErrInvalidValue = static_cast<std::int32_t>(0xBFFA0010);
constexpr std::int32_t kErrorEmptyChannelList = static_cast<std::int32_t>(0xBFFA501C);
constexpr std::int32_t kErrorEmptyConnectionList = static_cast<std::int32_t>(0xBFFA501D);
constexpr std::int32_t kErrorDuplicateChannelPair = static_cast<std::int32_t>(0xBFFA501E);
constexpr std::int32_t kErrorInvalidChannelPair = static_cast<std::int32_t>(0xBFFA501F);
constexpr std::int32_t kErrorInvalidMuxList = static_cast<std::int32_t>(0xBFFA5020);
constexpr std::int32_t kErrorDuplicateRelayName = static_cast<std::int32_t>(0xBFFA5021);
constexpr std::int32_t kErrorDuplicateChannelName = static_cast<std::int32_t>(0xBFFA5022);
constexpr std::int32_t kErrorInvalidConnectionList = static_cast<std::int32_t>(0xBFFA5028);

constexpr const char* kChannelList = "ChannelList";
constexpr const char* kInitialState = "InitialState";
constexpr const char* kConnectionList = "ConnectionList";
// The one-"n" spelling is the file format's own.
constexpr const char* kLazyOpen = "LazyOpenConectionList";
constexpr const char* kLazyClose = "LazyCloseConectionList";
constexpr const char* kInitiallyConnected = "InitiallyConnectedChannelState";
constexpr const char* kMuxList = "MuxList";
constexpr const char* kSfpOnlyMuxList = "SFPOnlyMuxList";

// Reads one topology file against its channels and the model's relays.
class TopologyReader {
public:
    // Both arguments are held by reference and must outlive the reader. create meets this with a
    // local declared before the reader and a map owned by the relay cache.
    TopologyReader(const IniReader& reader, const RelayIndexMap& relays) : reader_(reader), relays_(relays) {}

    // Duplicates are judged by relay index, not by spelling, and only within the one list. Blank
    // text or stray commas give an empty set rather than an error, because the tokenizer drops
    // empty pieces.
    RelaySet readRelayList(const std::string& text) const {
        RelaySet result;
        for (const std::string& piece : tokenizeCommaList(text)) {
            if (!result.insert(relays_.getIndex(piece.c_str())).second) {
                qoerr::ErrorReport(kErrorDuplicateRelayName, "errorCode")
                    .comment("More than one entry of a relay name is not allowed.")
                    .raise();
            }
        }
        return result;
    }

    // A missing section counts as an empty list; create decides whether empty is acceptable. With
    // channels ch0 and com0, the entry "ch0->com0 = k1, k2" becomes the two channel indices plus
    // the set of the two relay indices.
    ConnectionSet readConnections(const char* section, const NameIndexMap& channels) const {
        ConnectionSet result;
        if (!reader_.sectionExists(section)) {
            return result;
        }
        for (const auto& [key, value] : reader_.getSection<std::string>(section)) {
            if (key.empty()) {
                continue;
            }
            const std::vector<std::string> names = splitPairKey(key);
            // "a" gives one piece and "a->b->c" gives three, so both are refused here. "a->" gives
            // "a" and an empty piece, passes this count, and leaves the empty name to the channel
            // look-up.
            if (names.size() != 2) {
                qoerr::ErrorReport(kErrorInvalidChannelPair, "errorTopologyFactoryInvalidChannelPair")
                    .comment("Only two channel names separated by -> are allowed.")
                    .raise();
            }
            // The second name is resolved first, so two unknown names report the second.
            const std::size_t b = channels.getIndex(trimWhiteSpace(names[1]).c_str());
            // Unlike the pieces of a comma list, the halves of a pair key arrive untrimmed, so
            // "ch0 -> com0" needs its spaces removed before the look-up.
            const std::size_t a = channels.getIndex(trimWhiteSpace(names[0]).c_str());
            RelaySet relays = readRelayList(value);
            // The 16-bit casts lose nothing because create limits the channel count before any
            // connection is read. An entry equal to one already held is not inserted, and the
            // returned flag turns that into an error.
            if (!result.emplace(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), std::move(relays))
                     .second) {
                qoerr::ErrorReport(kErrorDuplicateChannelPair, "errorCode")
                    .comment("More than one entry of a channel pair is not allowed.")
                    .raise();
            }
        }
        return result;
    }

    // Maps the channel named by each key to the set of channels in its value: with ch0, ch1 and
    // ch2 at indices 0, 1 and 2, "ch0 = ch1, ch2" yields 0 -> {1, 2}. A missing section gives an
    // empty map, which create uses to choose between the two mux sections.
    MuxMap readMuxList(const char* section, const NameIndexMap& channels) const {
        MuxMap result;
        if (!reader_.sectionExists(section)) {
            return result;
        }
        const std::uint32_t count = reader_.getItemCount(section);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::string key = reader_.getItemName(section, i);
            const std::string value = reader_.getItem<std::string>(section, key.c_str());
            std::set<std::uint16_t> group;
            for (const std::string& piece : tokenizeCommaList(value)) {
                if (!group.insert(static_cast<std::uint16_t>(channels.getIndex(piece.c_str()))).second) {
                    qoerr::ErrorReport(kErrorDuplicateChannelName, "errorCode")
                        .comment("More than one entry of a channel name is not allowed.")
                        .raise();
                }
            }
            // A value such as " , " tokenizes to nothing and ends here. The group is checked
            // before the key is resolved, so a faulty value is reported ahead of an unknown key.
            if (group.empty()) {
                qoerr::ErrorReport(kErrorInvalidMuxList, "errorTopologyFactoryInvalidMuxList")
                    .comment("Empty channel list in mux list section.")
                    .raise();
            }
            const auto k = static_cast<std::uint16_t>(channels.getIndex(key.c_str()));
            if (!result.emplace(k, std::move(group)).second) {
                qoerr::ErrorReport(kErrorInvalidMuxList, "errorCode")
                    .comment("More than one entry of a channel name is not allowed in a mux list section.")
                    .raise();
            }
        }
        return result;
    }

private:
    // Splits at every "->"; pieces may be empty.
    static std::vector<std::string> splitPairKey(const std::string& key) {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        for (;;) {
            const std::size_t arrow = key.find("->", start);
            if (arrow == std::string::npos) {
                pieces.push_back(key.substr(start));
                return pieces;
            }
            pieces.push_back(key.substr(start, arrow - start));
            // Steps over both characters of the arrow. For "a->" this equals the key's length,
            // where substr is still valid and yields the final empty piece.
            start = arrow + 2;
        }
    }

    const IniReader& reader_;
    const RelayIndexMap& relays_;
};

// std::includes walks both ranges once and needs them sorted by the same order, which two sets of
// one type provide. An empty part is a subset of anything, so an absent section passes.
bool isSubsetOf(const ConnectionSet& part, const ConnectionSet& whole) {
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

}  // namespace

Topology* TopologyFactory::create(const std::string& topologyName) {
    // Done before the topology file is opened, so a failure to load the relay information surfaces
    // first. The map stays owned by the cache and is only borrowed here.
    const RelayIndexMap& relays = *relayCache_->get(topologyName);

    const std::string path = paths_->topologyFilePath(topologyName.c_str());
    const IniReader reader(path.c_str());
    const TopologyReader topologyReader(reader, relays);

    const std::vector<std::string> names = tokenizeCommaList(reader.getItem<std::string>(kChannelList, "Names"));
    // "a,,b" counts as two channels, while a value of only commas and spaces leaves none and is
    // refused.
    if (names.empty()) {
        qoerr::ErrorReport(kErrorEmptyChannelList, "errorTopologyFactoryEmptyChannelList")
            .comment("Channel list is empty.")
            .raise();
    }
    // Channel indices are u16 and 0xFFFF means "no channel".
    if (names.size() > kMaxChannelCount) {
        qoerr::ErrorReport(kErrInvalidValue, "vori_constants::ERR_INVALID_VALUE")
            .comment("The channel list holds " + std::to_string(names.size()) + " channels; at most " +
                     std::to_string(kMaxChannelCount) + " are supported.")
            .raise();
    }

    // The unique_ptr frees the half-built topology when a later section raises. The channels
    // reference points into that object, so it is valid only while the topology lives.
    auto topology = std::make_unique<Topology>(names);
    const NameIndexMap& channels = topology->channels;

    // Both initial relay lists are optional; an absent item leaves the set as the constructor made
    // it.
    if (reader.itemExists(kInitialState, "Open")) {
        topology->initialOpenRelays = topologyReader.readRelayList(reader.getItem<std::string>(kInitialState, "Open"));
    }
    if (reader.itemExists(kInitialState, "Close")) {
        topology->initialCloseRelays =
            topologyReader.readRelayList(reader.getItem<std::string>(kInitialState, "Close"));
    }

    // The one connection section that may not be empty: a missing section and one without usable
    // entries raise the same error.
    topology->connectionList = topologyReader.readConnections(kConnectionList, channels);
    if (topology->connectionList.empty()) {
        qoerr::ErrorReport(kErrorEmptyConnectionList, "errorTopologyFactoryEmptyConnectionList")
            .comment("Connection list is empty.")
            .raise();
    }

    topology->lazyOpenConnections = topologyReader.readConnections(kLazyOpen, channels);
    topology->lazyCloseConnections = topologyReader.readConnections(kLazyClose, channels);
    topology->initiallyConnected = topologyReader.readConnections(kInitiallyConnected, channels);
    // These lists may only refer to connections already declared. All three are parsed before the
    // first check, so a malformed entry in any of them is reported ahead of a subset violation,
    // and the error does not tell which list failed.
    for (const ConnectionSet* refining :
         {&topology->lazyOpenConnections, &topology->lazyCloseConnections, &topology->initiallyConnected}) {
        if (!isSubsetOf(*refining, topology->connectionList)) {
            qoerr::ErrorReport(kErrorInvalidConnectionList, "errorTopologyFactoryInvalidConnectionList")
                .comment("Invalid data in either LazyOpen, LazyClose or InitiallyConnected channel lists.")
                .raise();
        }
    }

    topology->muxList = topologyReader.readMuxList(kMuxList, channels);
    // The SFP-only section is read just when the general mux list is empty. Otherwise the general
    // list is copied and the SFP-only section is not parsed at all, so its contents cannot raise
    // an error.
    topology->sfpOnlyMuxList =
        topology->muxList.empty() ? topologyReader.readMuxList(kSfpOnlyMuxList, channels) : topology->muxList;
    // Ownership passes to the caller, who gives the object back through destroy.
    return topology.release();
}

void TopologyFactory::destroy(Topology* product) { delete product; }

}  // namespace sass
