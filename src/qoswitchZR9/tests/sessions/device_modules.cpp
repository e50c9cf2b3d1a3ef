/*
 * Keeps one device host for the whole test process and gives the tests access to its modules by
 * slot. The first get() starts the host and declares an item for each module; the other methods
 * look up a module's path there or work on it through that path. The registered environment stops
 * the host after the last test, if one was started.
 */
#include "device_modules.h"

#include <memory>
#include <vector>

#include "module_host.h"
#include "qozr9/qozr9.h"
#include "qoswitchzr9/Qozr9SessionlessWrapper.h"
#include "qoswitchzr9/TopologyHelper.h"

namespace sessiontest {

namespace {

std::unique_ptr<e2e::ModuleHost>& host() {
    static std::unique_ptr<e2e::ModuleHost> instance;
    return instance;
}

// Runs during static initialization, before the tests start; GoogleTest takes ownership of the
// environment and deletes it.
[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new DeviceModulesEnvironment);

}  // namespace

std::string moduleName(std::uint32_t slot) { return "Module" + std::to_string(slot); }

DeviceModules& DeviceModules::get() {
    static DeviceModules modules;
    if (!host()) {
        std::vector<e2e::ModuleSpec> specs;
        for (std::uint32_t slot = kFirstSlot; slot <= kLastSlot; ++slot) {
            specs.push_back({"TK12", slot, "5e" + std::to_string(slot), "", "", "", ""});
        }
        host() = std::make_unique<e2e::ModuleHost>(specs);
        // The items come after the host, because item() asks it for the module's path.
        for (std::uint32_t slot = kFirstSlot; slot <= kLastSlot; ++slot) addModuleItem(modules.item(slot));
    }
    return modules;
}

ModuleItem DeviceModules::item(std::uint32_t slot) const { return {moduleName(slot), slot, path(slot), kMux64}; }

std::string DeviceModules::path(std::uint32_t slot) const { return host()->path(slot); }

std::string DeviceModules::currentTopology(std::uint32_t slot) const {
    qoswitchzr9::Qozr9SessionlessWrapper sessionless(path(slot));
    return qoswitchzr9::TopologyHelper("", &sessionless, nullptr).currentTopology();
}

void DeviceModules::reset(std::uint32_t slot, const char* topology) const {
    qoswitchzr9::Qozr9SessionlessWrapper(path(slot)).reset(topology);
}

void DeviceModules::replaceWithNew(std::uint32_t slot) const { host()->replaceWithNew(slot); }

void DeviceModulesEnvironment::SetUp() { standin_sysapi_declareExpert(u"ru-vezava"); }

void DeviceModulesEnvironment::TearDown() {
    if (host()) {
        // stop() comes before the pointer is reset, so that its result can still be checked.
        EXPECT_EQ(host()->stop(), 0) << "the device host reported a leak";
        host().reset();
    }
}

}  // namespace sessiontest
