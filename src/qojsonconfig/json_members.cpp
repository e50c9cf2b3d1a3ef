/*
 * Looks up, replaces and appends members of cJSON objects; both writers share findMember's lookup
 * and keep the new value in a holder until the tree has taken it.
 */
#include "qojsonconfig/json_members.h"

#include <new>

#include "qojsonlh/array_iterator.h"
#include "qojsonlh/cpp_json.h"
#include "qojsonlh/json_helpers.h"

namespace qojsonconfig {

cJSON* findMember(const cJSON* object, const char* name) { return qojsonlh::findMember(object, name).current(); }

void setMember(cJSON* object, const char* name, cJSON* value) {
    // Takes ownership before the lookup: findMember throws when object is no object, and value
    // must be deleted then too.
    qojsonlh::CppJson holder(value);
    cJSON* existing = findMember(object, name);
    if (existing == nullptr) {
        if (!cJSON_AddItemToObject(object, name, value)) throw std::bad_alloc();
        holder.release();
        return;
    }
    // The first exact match of the existing member's own name is that member itself.
    if (!cJSON_ReplaceItemInObjectCaseSensitive(object, existing->string, value)) throw std::bad_alloc();
    // The tree owns value from here on; without the release it would be deleted twice.
    holder.release();
}

bool addMemberIfMissing(cJSON* object, const char* name, cJSON* value) {
    qojsonlh::CppJson holder(value);
    if (findMember(object, name) != nullptr) return false;
    if (!cJSON_AddItemToObject(object, name, value)) throw std::bad_alloc();
    holder.release();
    return true;
}

cJSON* newString(const std::string& text) {
    cJSON* node = cJSON_CreateString(text.c_str());
    if (node == nullptr) throw std::bad_alloc();
    return node;
}

}  // namespace qojsonconfig
