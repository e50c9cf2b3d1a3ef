// The configuration file: logical names and virtual channel names.
#include <cjson/cJSON.h>

#include <fstream>
#include <iterator>

#include "engine.h"
#include "standin/machine_root.h"

namespace ivistandin {

namespace {

// Loads the JSON configuration into plain strings and uses it to resolve resource names. The file
// is opened and parsed again on each readConfiguration call, so an edit takes effect at the next
// call without any shared state to refresh. The parsed tree lives only inside that function and is
// released on every return path, which is why all texts are copied into the Configuration.
struct JsonDocument {
    cJSON* root;
    // cJSON_Delete accepts null, so a failed parse needs no special case.
    ~JsonDocument() { cJSON_Delete(root); }
};

// The returned text belongs to the tree and dies with it. A missing member and one of another type
// both answer null.
const char* stringMember(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

}  // namespace

// A file that exists but is not of the shape ivi_standin.h describes is refused, never half read.
ViStatus readConfiguration(Configuration& configuration) {
    // Drops whatever the caller's object held, so a missing file really yields an empty
    // configuration.
    configuration = Configuration();
    std::filesystem::path path;
    DWORD error = 0;
    if (!standin::hostPathOf(IVI_STANDIN_CONFIGURATION_PATH, path, error)) return IVI_STANDIN_BAD_OPTION_VALUE;
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return VI_SUCCESS;
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // Text that does not parse gives a null root, which the object test below refuses. An empty
    // file therefore fails, while one that cannot be opened counts as empty.
    JsonDocument document{cJSON_ParseWithLength(text.data(), text.size())};
    if (!cJSON_IsObject(document.root)) return IVI_STANDIN_BAD_OPTION_VALUE;

    const cJSON* logicalNames = cJSON_GetObjectItemCaseSensitive(document.root, "logicalNames");
    if (logicalNames != nullptr) {
        if (!cJSON_IsObject(logicalNames)) return IVI_STANDIN_BAD_OPTION_VALUE;
        for (const cJSON* entry = logicalNames->child; entry != nullptr; entry = entry->next) {
            const char* resource = stringMember(entry, "resource");
            const cJSON* options = cJSON_GetObjectItemCaseSensitive(entry, "options");
            // The resource is required; options may be absent, but must be a string when present.
            if (!cJSON_IsObject(entry) || resource == nullptr || (options != nullptr && !cJSON_IsString(options))) {
                return IVI_STANDIN_BAD_OPTION_VALUE;
            }
            // Assigning by key means that a repeated logical name keeps its last entry.
            configuration.logicalNames[entry->string] = {resource, options == nullptr ? "" : options->valuestring};
        }
    }
    const cJSON* virtualChannels = cJSON_GetObjectItemCaseSensitive(document.root, "virtualChannels");
    if (virtualChannels != nullptr) {
        if (!cJSON_IsObject(virtualChannels)) return IVI_STANDIN_BAD_OPTION_VALUE;
        for (const cJSON* entry = virtualChannels->child; entry != nullptr; entry = entry->next) {
            if (!cJSON_IsString(entry)) return IVI_STANDIN_BAD_OPTION_VALUE;
            // A vector rather than a map, since the order decides which virtual name a channel
            // reports.
            configuration.virtualChannels.emplace_back(entry->string, entry->valuestring);
        }
    }
    return VI_SUCCESS;
}

}  // namespace ivistandin

using namespace ivistandin;

extern "C" {

// A logical name of the configuration gives its resource name, its options followed by the
// caller's, and VI_TRUE; any other name is a resource name of its own. Each 256-byte buffer
// takes at most 255 characters and the NUL.
ViStatus Ivi_GetInfoFromResourceName(ViConstString resourceName, ViConstString optionString, ViChar* resource,
                                     ViChar* options, ViBoolean* isLogicalName) {
    if (resourceName == nullptr || resource == nullptr || options == nullptr || isLogicalName == nullptr) {
        return IVI_STANDIN_NULL_POINTER;
    }
    Configuration configuration;
    if (const ViStatus status = readConfiguration(configuration); status != VI_SUCCESS) return status;
    const std::string callerOptions = optionString == nullptr ? "" : optionString;
    const auto it = configuration.logicalNames.find(resourceName);
    if (it == configuration.logicalNames.end()) {
        copyBounded(resourceName, resource, 256);
        copyBounded(callerOptions, options, 256);
        *isLogicalName = VI_FALSE;
        return VI_SUCCESS;
    }
    std::string combined = it->second.options;
    // The comma is added only between two non-empty parts: "Cache=1" and "Simulate=1" give
    // "Cache=1,Simulate=1". With the caller's part last, its setting wins in applyOptionString,
    // where later entries overwrite earlier ones.
    if (!combined.empty() && !callerOptions.empty()) combined += ",";
    combined += callerOptions;
    copyBounded(it->second.resource, resource, 256);
    copyBounded(combined, options, 256);
    *isLogicalName = VI_TRUE;
    return VI_SUCCESS;
}

}  // extern "C"
