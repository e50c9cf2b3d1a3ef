// Every installed topology loads through the process-wide caches and matches its files. The
// expectations are read from the files with the plain INI reader and split here, independently
// of the factories.
#include <gtest/gtest.h>
#include <standin/machine_root.h>
#include <utf8.h>
#include <windows.h>
#include <zr9test/installed_topology_names.h>
#include <zr9test/topology_install.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sass/ini_reader.h"
#include "sass/topology_caches.h"

namespace {

// Keeps empty pieces, so the result holds at least one element: "a,,b" gives "a", "" and "b", and
// an empty text gives one empty piece. The separator must not be empty, because start would then
// stay in place and the loop would not end.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return pieces;
        start = at + separator.size();
    }
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    // Blank text has to return here: passing npos to substr as the start would throw
    // std::out_of_range.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// Blank pieces are dropped after trimming, so "a, , b ," yields just a and b, in list order.
std::vector<std::string> names(const std::string& list) {
    std::vector<std::string> result;
    for (const std::string& piece : split(list, ",")) {
        if (!trim(piece).empty()) result.push_back(trim(piece));
    }
    return result;
}

// The set merges a repeated name without notice, so this helper compares which relays are listed
// and not how often.
std::set<std::size_t> relaySet(const sass::RelayIndexMap& relays, const std::string& list) {
    std::set<std::size_t> result;
    for (const std::string& name : names(list)) result.insert(relays.getIndex(name.c_str()));
    return result;
}

// A section missing from the file must have given an empty set. Otherwise equal sizes plus a
// successful lookup for each item show that the loaded set holds the pairs of the file. The ASSERT
// macros leave only this helper, so the caller still goes on to the next section.
void expectConnections(const sass::IniReader& file, const char* section, const sass::ConnectionSet& actual,
                       const sass::Topology& topology, const sass::RelayIndexMap& relays) {
    SCOPED_TRACE(section);
    if (!file.sectionExists(section)) {
        EXPECT_TRUE(actual.empty());
        return;
    }
    const auto items = file.getSection<std::string>(section);
    EXPECT_EQ(actual.size(), items.size());
    for (const auto& [key, value] : items) {
        const auto pair = split(key, "->");
        ASSERT_EQ(pair.size(), 2u) << key;
        const auto a = static_cast<std::uint16_t>(topology.channels.getIndex(trim(pair[0]).c_str()));
        const auto b = static_cast<std::uint16_t>(topology.channels.getIndex(trim(pair[1]).c_str()));
        // Entries compare by their channel pair alone and in either order, so a key built without
        // relays finds the loaded entry. That is also why the relays need their own check below.
        const auto found = actual.find(sass::DirectlyConnectableChannels(a, b));
        ASSERT_NE(found, actual.end()) << key;
        EXPECT_EQ(found->relays, relaySet(relays, value)) << key;
    }
}

// Gives an empty map when the section is absent. The test relies on this to decide which section
// the SFP-only list should match.
sass::MuxMap muxMapOf(const sass::IniReader& file, const char* section, const sass::Topology& topology) {
    sass::MuxMap result;
    if (!file.sectionExists(section)) return result;
    for (const auto& [key, value] : file.getSection<std::string>(section)) {
        auto& group = result[static_cast<std::uint16_t>(topology.channels.getIndex(key.c_str()))];
        for (const std::string& name : names(value)) {
            group.insert(static_cast<std::uint16_t>(topology.channels.getIndex(name.c_str())));
        }
    }
    return result;
}

TEST(InstalledTopologiesTest, EachLoadsOnceAndIsAsItsFileSays) {
    const std::string base = zr9test::installTopologyData();
    const auto topologyNames = zr9test::installedTopologyNames();
    ASSERT_EQ(topologyNames.size(), 18u);

    for (const std::string& name : topologyNames) {
        SCOPED_TRACE(name);
        // "TK33/16x1 Mux" gives the model TK33 and the stem "16x1 Mux". Without a slash both are
        // the whole name, since find returns npos and npos + 1 wraps around to 0.
        const std::string model = name.substr(0, name.find('/'));
        const std::string stem = name.substr(name.find('/') + 1);
        const sass::Topology* topology = sass::processTopologyCache().get(name);
        const sass::RelayIndexMap* relays = sass::processRelayInformationCache().get(name);
        ASSERT_NE(topology, nullptr);
        ASSERT_NE(relays, nullptr);
        // A second request must return the same pointer, not merely an equal object.
        EXPECT_EQ(sass::processTopologyCache().get(name), topology);
        EXPECT_EQ(sass::processRelayInformationCache().get(name), relays);

        const std::string folder = base + "\\topology\\" + model + "\\";
        const sass::IniReader shw((folder + model + ".shw").c_str());
        const auto switchNames = shw.getSection<std::uint16_t>("SwitchNames");
        ASSERT_EQ(relays->names().size(), switchNames.size());
        // The position in the file is the relay index, so names and ids are compared in order and
        // not as sets.
        for (std::size_t i = 0; i < switchNames.size(); ++i) {
            EXPECT_EQ(relays->names().getName(i), switchNames[i].first);
            EXPECT_EQ(relays->getHardwareId(i), switchNames[i].second);
        }

        const sass::IniReader top((folder + stem + ".top").c_str());
        const auto channelNames = names(top.getItem<std::string>("ChannelList", "Names"));
        ASSERT_EQ(topology->channels.size(), channelNames.size());
        for (std::size_t i = 0; i < channelNames.size(); ++i) {
            EXPECT_EQ(topology->channels.getName(i), channelNames[i]);
        }
        // An absent key counts as an empty list, so the loaded set must then be empty too.
        const auto initial = [&](const char* key) {
            return top.itemExists("InitialState", key) ? relaySet(*relays, top.getItem<std::string>("InitialState", key))
                                                       : std::set<std::size_t>{};
        };
        EXPECT_EQ(topology->initialOpenRelays, initial("Open"));
        EXPECT_EQ(topology->initialCloseRelays, initial("Close"));
        EXPECT_FALSE(topology->connectionList.empty());
        expectConnections(top, "ConnectionList", topology->connectionList, *topology, *relays);
        expectConnections(top, "LazyOpenConectionList", topology->lazyOpenConnections, *topology, *relays);
        expectConnections(top, "LazyCloseConectionList", topology->lazyCloseConnections, *topology, *relays);
        expectConnections(top, "InitiallyConnectedChannelState", topology->initiallyConnected, *topology, *relays);
        const auto mux = muxMapOf(top, "MuxList", *topology);
        EXPECT_EQ(topology->muxList, mux);
        // When the mux list has groups, the SFP-only map must equal it and its own section is not
        // looked at. Only without any group does [SFPOnlyMuxList] supply the expectation.
        EXPECT_EQ(topology->sfpOnlyMuxList, mux.empty() ? muxMapOf(top, "SFPOnlyMuxList", *topology) : mux);
    }

    // Cached for the process: with the installed files gone, every name is still served.
    std::filesystem::path hostBase;
    DWORD error = 0;
    ASSERT_TRUE(standin::hostPathOf(utf8::utf8to16(base), hostBase, error));
    // remove_all returns how many entries it deleted. Requiring more than zero matters, because
    // the loop below would prove nothing if the files were still there. This step has to stay
    // last, as the comparisons above read the same files.
    ASSERT_GT(std::filesystem::remove_all(hostBase / "topology"), 0u);
    for (const std::string& name : topologyNames) {
        EXPECT_NE(sass::processTopologyCache().get(name), nullptr);
    }
}

}  // namespace
