// Member access of the providers: names compared without regard to ASCII case; a member that
// is replaced keeps its name and its position among the members.
#pragma once

#include <cstdint>
#include <string>

#include <cjson/cJSON.h>

namespace qojsonconfig {

// The member, or null; -52004 when object is no object.
cJSON* findMember(const cJSON* object, const char* name);
// Replaces the member in place, or appends it; takes ownership of value (also when throwing).
void setMember(cJSON* object, const char* name, cJSON* value);
// Appends the member when object lacks it (then true); otherwise deletes value.
bool addMemberIfMissing(cJSON* object, const char* name, cJSON* value);

cJSON* newString(const std::string& text);

}  // namespace qojsonconfig
