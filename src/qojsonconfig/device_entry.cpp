/*
 * Gives typed access to the members of one entry, with source choosing between its file-backed and
 * run-time object. The get methods turn a missing member into nullopt, whereas the require methods
 * expect it to be there. In both families a member that exists goes through the qojsonlh type
 * checks, so a wrong type is not reported as missing.
 */
#include "qojsonconfig/device_entry.h"

#include <cmath>
#include <limits>

#include "qojsonconfig/numbers.h"
#include "qojsonlh/array_iterator.h"
#include "qojsonlh/json_helpers.h"

namespace qojsonconfig {

namespace {

const cJSON* findMember(const cJSON* object, const char* name) {
    return qojsonlh::findMember(object, name).current();
}

}  // namespace

std::optional<bool> DeviceEntry::getBool(Source source, const char* name) const {
    const cJSON* member = findMember(object(source), name);
    if (member == nullptr) return std::nullopt;
    qojsonlh::requireBool(member);
    return cJSON_IsTrue(member) != 0;
}

std::optional<std::string> DeviceEntry::getString(Source source, const char* name) const {
    const cJSON* member = findMember(object(source), name);
    if (member == nullptr) return std::nullopt;
    return qojsonlh::getString(member);
}

bool DeviceEntry::requireBool(Source source, const char* name) const {
    const cJSON* member = qojsonlh::getObjectItem(object(source), name);
    qojsonlh::requireBool(member);
    return cJSON_IsTrue(member) != 0;
}

std::string DeviceEntry::requireString(Source source, const char* name) const {
    return qojsonlh::getString(qojsonlh::getObjectItem(object(source), name));
}

std::uint32_t DeviceEntry::requireU32(Source source, const char* name) const {
    const cJSON* member = qojsonlh::getObjectItem(object(source), name);
    qojsonlh::requireNumber(member);
    return toU32(member->valuedouble);
}

bool DeviceEntry::sameContent(const DeviceEntry& other) const {
    // Compares printed text, so member order counts: {"a":1,"b":2} and {"b":2,"a":1} are different
    // content. The file-backed objects are printed just when the run-time texts match.
    return qojsonlh::printFormatted(runTime_) == qojsonlh::printFormatted(other.runTime_) &&
           qojsonlh::printFormatted(fileBacked_) == qojsonlh::printFormatted(other.fileBacked_);
}

}  // namespace qojsonconfig
