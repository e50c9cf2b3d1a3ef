/*
 * Resolves a user-given name to one framework item and then reads that item's properties. The
 * constructor runs the static lookup, which searches under the expert's path with a filter on the
 * user name and accepts the result only if it holds a single item. The getters ask the kept item
 * on each call, so a missing property shows up at the getter and not at construction.
 */
#include "sass/system_api_helper.h"

#include <qosysapi.h>

#include "qoerr/exception.h"
#include "sysapicpp/framework.h"

namespace sass {

namespace {

constexpr const char* kFile = "sass/systemAPIHelper/SystemAPIHelper";
constexpr const char* kComponent = "qoswitchZR9";

}  // namespace

sysapicpp::ItemBag SystemAPIHelper::lookUp(const char* name, const char* expertName) {
    if (name == nullptr) {
        // The line numbers in these reports are fixed values that the tests compare, so they do
        // not follow the source when it moves.
        qoerr::ErrorReport(static_cast<std::int32_t>(0xBFFA0058u), "vori_constants::ERR_NULL_POINTER", kComponent, kFile,
                           87)
            .raise();
    }
    // A null expert name counts as empty and leaves just the prefix as the search path.
    const std::string path = std::string(kVkSysLocalPathPrefixUtf8) + (expertName == nullptr ? "" : expertName);
    sysapicpp::FrameworkHandle& framework = sysapicpp::getFrameworkHandle();
    std::vector<sysapicpp::ItemBag> items;
    {
        const sysapicpp::ItemBag filter = framework.createPropertyBag();
        filter.setUserName(name);  // only the user name: aliases are what users type
        items = framework.findItems(path, 2, filter);
    }
    if (items.empty()) {
        qoerr::ErrorReport(static_cast<std::int32_t>(0xBFFA4002u), "vori_constants::ERR_INVALID_RESOURCE_DESCRIPTOR",
                           kComponent, kFile, 101)
            .usage("kUsageTypeInvalidIdentifier", name)
            .raise();
    }
    // Several matches are an error, because picking the first could address the wrong device.
    if (items.size() > 1) {
        qoerr::ErrorReport(static_cast<std::int32_t>(0xBFFA9175u), "qovkl::kErrorAmbiguousResourceName", kComponent, kFile,
                           112)
            .usage("kUsageTypeRequestedDeviceName", name)
            .raise();
    }
    return items.front();
}

// A failing lookup throws out of the initialiser, so no helper without an item can exist.
SystemAPIHelper::SystemAPIHelper(const char* name, const char* expertName) : item_(lookUp(name, expertName)) {}

std::string SystemAPIHelper::getDeviceInterfacePath() const { return item_.getDeviceInterfacePath(); }
std::string SystemAPIHelper::getConfiguredTopology() const { return item_.getConfiguredTopology(); }
std::uint32_t SystemAPIHelper::getSubsystemId() const {
    return item_.getU32(sysapicpp::HexalinePropertyBagAccessor::kSubsystemId);
}
std::string SystemAPIHelper::getDeviceKind() const {
    return item_.getString(sysapicpp::SystemAPIPropertyBagAccessor::kDeviceKind);
}
bool SystemAPIHelper::getFlagC() const { return item_.getBool(sysapicpp::HexalinePropertyBagAccessor::kFlagC); }
bool SystemAPIHelper::getFlagB() const { return item_.getBool(sysapicpp::HexalinePropertyBagAccessor::kFlagB); }

}  // namespace sass
