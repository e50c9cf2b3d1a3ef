/*
 * Works out which topology a device should have and applies it when the device reports none.
 * ensureTopology reads the current topology and, if that is empty, resets the device to the
 * configured one from the device lookup.
 */
#include "qoswitchzr9/TopologyHelper.h"

#include <mutex>

#include "qosstutf8/compare_no_case.h"

namespace qoswitchzr9 {

namespace {

constexpr uint32_t kAttrCurrentTopology = 1151005;

std::mutex& ensureTopologyLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string TopologyHelper::currentTopology() const {
    char text[32] = {};
    uint64_t needed = 0;
    sessionless_->getAttributeString(nullptr, kAttrCurrentTopology, sizeof text, &needed, text);
    // Forces an end to the text, so a longer name is cut to 31 characters and not read past the
    // array.
    text[sizeof text - 1] = '\0';
    return text;
}

std::string TopologyHelper::configuredTopology() const { return deviceLookup_->getConfiguredTopology(); }

std::string TopologyHelper::requestedTopology() const {
    // An empty request and the configured-topology marker in any letter case mean the same.
    if (requested_.empty() || atat::compareNoCase(requested_, kConfiguredTopology) == 0) {
        return configuredTopology();
    }
    return requested_;
}

void TopologyHelper::ensureTopology(Qozr9SessionlessWrapperInterface& sessionless,
                                    const sass::SystemAPIHelperInterface& deviceLookup) {
    // The lock spans both the check and the reset; otherwise two threads could each see an empty
    // topology and reset the device twice. It is shared by all devices but only within this
    // process.
    const std::lock_guard<std::mutex> guard(ensureTopologyLock());
    const TopologyHelper helper(kConfiguredTopology, &sessionless, &deviceLookup);
    if (helper.currentTopology().empty()) sessionless.reset(helper.requestedTopology().c_str());
}

}  // namespace qoswitchzr9
