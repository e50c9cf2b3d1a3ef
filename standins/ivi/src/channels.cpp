// The channel table: driver channel names, virtual names from the configuration file.
#include <algorithm>

#include "engine.h"

namespace ivistandin {

namespace {

// Keeps the driver channel names of a session in table order, together with the virtual names that
// refer to them, and translates between the two. Building and adding share one path: split the
// comma-separated list, append new names, rebuild the virtual pairs, then store the count. The
// lookups read those same two containers, so a name resolves only after a list has put its channel
// in the table. The exported functions work through withSession, and the non-empty texts they hand
// out come from Session::keep, which lets them outlast later table changes.
std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Exact, case-sensitive search of the table; virtual names are not considered.
bool isDriverName(const Session& session, const std::string& name) {
    return std::find(session.channels.begin(), session.channels.end(), name) != session.channels.end();
}

ViStatus addChannels(Session& session, ViConstString list) {
    if (list == nullptr) return IVI_STANDIN_NULL_POINTER;
    Configuration configuration;
    // Read before the first name is appended, so a refused configuration file adds no channels.
    if (const ViStatus status = readConfiguration(configuration); status != VI_SUCCESS) return status;
    const std::string text = list;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further comma find gives npos, which min caps at the text's end. For "CH1,
        // CH2" the first pass has end 3 and start becomes 4; the second has end 8, trims " CH2",
        // and start 9 ends the loop.
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string name = trim(text.substr(start, end - start));
        start = end + 1;
        // Skipping names already present keeps existing positions stable, so adding "CH1" again
        // does not shift any index. Empty pieces, as in "A,,B", take no position.
        if (!name.empty() && !isDriverName(session, name)) session.channels.push_back(name);
    }
    // Virtual names count for every session whose table holds their driver name.
    session.virtualNames.clear();
    for (const auto& [virtualName, driverName] : configuration.virtualChannels) {
        if (isDriverName(session, driverName)) session.virtualNames.emplace_back(virtualName, driverName);
    }
    return VI_SUCCESS;
}

// The inherent channel count follows the table, also when adding to it failed half-way.
ViStatus addChannelsAndCount(Session& session, ViConstString list) {
    const ViStatus status = addChannels(session, list);
    const auto count = session.attributes.find(IVI_ATTR_CHANNEL_COUNT);
    // The count has to be rewritten after every table change because readers see this cached
    // value, not the container's size.
    if (count != session.attributes.end()) count->second.cache[""] = static_cast<ViInt32>(session.channels.size());
    return status;
}

}  // namespace

// Runs with the session lock held. Driver names are tried before virtual ones, so a name that is
// both resolves to itself. For an unknown name *driverName is left unwritten.
ViStatus coerceChannel(Session& session, const char* name, const char** driverName) {
    if (name == nullptr || *name == 0) {
        *driverName = "";
        return VI_SUCCESS;
    }
    const std::string wanted = name;
    // A match here returns a pointer into the table's own string, which clearing the table
    // invalidates; callers that hand it on must copy it through keep.
    for (const auto& channel : session.channels) {
        if (channel == wanted) {
            *driverName = channel.c_str();
            return VI_SUCCESS;
        }
    }
    for (const auto& [virtualName, driver] : session.virtualNames) {
        if (virtualName == wanted) {
            *driverName = session.keep(driver);
            return VI_SUCCESS;
        }
    }
    return IVI_STANDIN_UNKNOWN_CHANNEL_NAME;
}

}  // namespace ivistandin

using namespace ivistandin;

extern "C" {

ViStatus Ivi_BuildChannelTable(ViSession vi, ViConstString list, ViBoolean, ViAddr) {
    return withSession(vi, [&](Session& session) {
        // Building replaces the table while adding extends it; this clear is the only difference
        // between the two.
        session.channels.clear();
        return addChannelsAndCount(session, list);
    });
}

ViStatus Ivi_AddToChannelTable(ViSession vi, ViConstString list) {
    return withSession(vi, [&](Session& session) { return addChannelsAndCount(session, list); });
}

ViStatus Ivi_CoerceChannelName(ViSession vi, ViConstString name, ViConstString* driverName) {
    if (driverName == nullptr) return IVI_STANDIN_NULL_POINTER;
    return withSession(vi, [&](Session& session) {
        // The result goes to a local first, so the caller's pointer is unchanged when the name is
        // unknown.
        const char* coerced = nullptr;
        if (const ViStatus status = coerceChannel(session, name, &coerced); status != VI_SUCCESS) return status;
        *driverName = *coerced == 0 ? "" : session.keep(coerced);
        return VI_SUCCESS;
    });
}

ViStatus Ivi_GetUserChannelName(ViSession vi, ViConstString name, ViConstString* userName) {
    if (userName == nullptr) return IVI_STANDIN_NULL_POINTER;
    return withSession(vi, [&](Session& session) {
        if (name == nullptr || *name == 0) {
            *userName = "";
            return VI_SUCCESS;
        }
        const std::string wanted = name;
        // Only driver names are accepted here; a virtual name is answered as unknown.
        if (!isDriverName(session, wanted)) return IVI_STANDIN_UNKNOWN_CHANNEL_NAME;
        // The pairs follow the configuration file's order, so with several virtual names for one
        // channel the first listed wins. A channel without one answers its own name.
        for (const auto& [virtualName, driver] : session.virtualNames) {
            if (driver == wanted) {
                *userName = session.keep(virtualName);
                return VI_SUCCESS;
            }
        }
        *userName = session.keep(wanted);
        return VI_SUCCESS;
    });
}

ViStatus Ivi_GetNthChannelString(ViSession vi, ViInt32 index, ViConstString* name) {
    if (name == nullptr) return IVI_STANDIN_NULL_POINTER;
    return withSession(vi, [&](Session& session) {
        // Positions start at 1: with three channels 1 to 3 are valid and 3 reads element 2.
        // Testing for less than 1 first keeps a negative index from turning into a huge unsigned
        // value in the cast.
        if (index < 1 || static_cast<std::size_t>(index) > session.channels.size()) return IVI_STANDIN_VALUE_OUT_OF_RANGE;
        *name = session.keep(session.channels[static_cast<std::size_t>(index) - 1]);
        return VI_SUCCESS;
    });
}

ViStatus Ivi_GetChannelIndex(ViSession vi, ViConstString name, ViInt32* index) {
    if (index == nullptr) return IVI_STANDIN_NULL_POINTER;
    return withSession(vi, [&](Session& session) {
        const char* coerced = nullptr;
        // Refused before coercion, because coerceChannel answers an empty name with success and
        // there would be no channel to look up.
        if (name == nullptr || *name == 0) return IVI_STANDIN_CHANNEL_NAME_REQUIRED;
        if (const ViStatus status = coerceChannel(session, name, &coerced); status != VI_SUCCESS) return status;
        // The search uses the driver name, so a virtual name gives the index of its channel.
        // Adding 1 matches the numbering of Ivi_GetNthChannelString.
        const auto it = std::find(session.channels.begin(), session.channels.end(), std::string(coerced));
        *index = static_cast<ViInt32>(it - session.channels.begin()) + 1;
        return VI_SUCCESS;
    });
}

}  // extern "C"
