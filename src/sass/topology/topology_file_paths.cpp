/*
 * Turns a topology name into the paths of its topology file and its relay-name file, below a base
 * directory read from the registry. Both path methods split and check the name first, then join it
 * to the base, which is read on first need and cached once it is non-empty. The process-wide
 * instance can be shared by threads because the cached base never changes after it is published.
 */
#include "sass/topology_file_paths.h"

#include <qoerr/exception.h>
#include <qosysq/sysq_wrapper.h>
#include <windows.h>

#include <cstdint>

namespace sass {
namespace {

constexpr std::int32_t kErrorNullPointer = static_cast<std::int32_t>(0xBFFA5001);
constexpr std::int32_t kErrInvalidValue = static_cast<std::int32_t>(0xBFFA0010);

bool leavesFolder(const std::string& part) {
    return part.find_first_of("\\/:") != std::string::npos || part.find("..") != std::string::npos;
}

}  // namespace

TopologyFilePaths::TopologyFilePaths(qosysq::SysqWrapper* sysq) : sysq_(sysq) {}

std::string TopologyFilePaths::baseDirectory() {
    if (!baseKnown_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(baseLock_);
        // A second look under the lock: another thread may have stored the base while this one
        // waited. Relaxed order is enough because the mutex already orders the two.
        if (!baseKnown_.load(std::memory_order_relaxed)) {
            // A failing read throws and leaves nothing cached; an empty value is read again next time.
            std::string value = sysq_->readRegistryString(kTopologyBaseKey, kTopologyBaseValue, KEY_WOW64_32KEY);
            if (value.empty()) return value;
            base_ = std::move(value);
            // Must follow the write to base_. The release store pairs with the acquire load above,
            // so a thread that sees true also sees the finished string and can read it without the
            // lock.
            baseKnown_.store(true, std::memory_order_release);
        }
    }
    return base_;
}

TopologyFilePaths::NameParts TopologyFilePaths::splitName(const char* topologyName) {
    if (topologyName == nullptr) {
        qoerr::ErrorReport(kErrorNullPointer, "errorNullPointer").comment("Variable name: topologyName").raise();
    }
    const std::string name = topologyName;
    // Only the first '/' separates: "m/t" gives model "m" and topology "t", and a bare "m" serves
    // as both. In "m/a/b" the topology part is "a/b", which the check below refuses.
    const std::size_t slash = name.find('/');
    NameParts parts = slash == std::string::npos ? NameParts{name, name}
                                                 : NameParts{name.substr(0, slash), name.substr(slash + 1)};
    if (leavesFolder(parts.model) || leavesFolder(parts.topology)) {
        qoerr::ErrorReport(kErrInvalidValue, "vori_constants::ERR_INVALID_VALUE")
            .usage("kUsageTypeTopology", name)
            .comment("A topology name may not hold '\\', ':' or '..', nor '/' after the model.")
            .raise();
    }
    return parts;
}

std::string TopologyFilePaths::modelFolder(const std::string& model) {
    return baseDirectory() + "\\topology\\" + model;
}

std::string TopologyFilePaths::topologyFilePath(const char* topologyName) {
    const NameParts parts = splitName(topologyName);
    return modelFolder(parts.model) + "\\" + parts.topology + ".top";
}

// The file is named after the model alone, so "m/t" and "m/u" share topology\m\m.shw.
std::string TopologyFilePaths::switchNamesFilePath(const char* topologyName) {
    const NameParts parts = splitName(topologyName);
    return modelFolder(parts.model) + "\\" + parts.model + ".shw";
}

TopologyFilePaths& processTopologyFilePaths() {
    // Never destroyed: a call still running while the process exits may use them.
    static qosysq::SysqWrapper& sysq = *new qosysq::SysqWrapper;
    static TopologyFilePaths& paths = *new TopologyFilePaths(&sysq);
    return paths;
}

}  // namespace sass
