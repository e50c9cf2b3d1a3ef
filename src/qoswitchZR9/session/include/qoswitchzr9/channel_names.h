// Channel names as users write them (virtual names, stray white space) turned into the driver's
// names before they reach qozr9, and paths turned back into the user's names. Free functions on the
// session's engine facade; they keep no state.
#pragma once

#include <string>
#include <vector>

#include "hxivi/IviWrapperInterface.h"

namespace qoswitchzr9 {

// The trimmed name coerced through the engine; "" for a null name (the engine is not asked).
std::string coerceChannelName(hxivi::IviWrapperInterface& engine, const char* name);
// The user's name of a driver channel name (trimmed first); "" for a null name.
std::string userChannelName(hxivi::IviWrapperInterface& engine, const char* driverName);
// coerced channel1 + "->" + coerced channel2.
std::string makeConnectionSpec(hxivi::IviWrapperInterface& engine, const char* channel1, const char* channel2);
// The list with every channel coerced; "" for a null list.
std::string normalizeConnectionList(hxivi::IviWrapperInterface& engine, const char* list);
// The list with every channel in the user's names.
std::string toUserConnectionList(hxivi::IviWrapperInterface& engine, const char* list);

enum class ChannelRewrite { Coerce, UserNames };
// Entries split at "," (empty ones kept), brackets kept, routes split at "->", each part rewritten.
// An entry that begins with "[" and does not end with "]" fails with 0xBFFA4024.
std::string rewriteConnectionList(hxivi::IviWrapperInterface& engine, const char* list, ChannelRewrite mode);
// Removes the brackets of "[...]" and tells whether there were any; throws for "[" without "]".
bool stripRouteBrackets(std::string& entry);
// Every part between occurrences of "->", empty parts kept.
std::vector<std::string> splitRoute(const std::string& entry);
std::string rewriteRoute(hxivi::IviWrapperInterface& engine, const std::vector<std::string>& parts, ChannelRewrite mode);

// A null name or one holding "," fails with 0xBFFA0010; any other name (also "") passes.
void checkSingleRelayName(const char* relayName);

}  // namespace qoswitchzr9
