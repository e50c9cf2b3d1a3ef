// The test binary's one device host: TK12 modules in the slots 2 to 13 of chassis 1, started on first
// use and stopped when the tests end; each test uses modules of its own. Every module has an item
// named "Module<slot>" whose configured topology is the 64x1 mux.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "module_items.h"

namespace sessiontest {

inline constexpr const char* kMux64 = "TK12/2-Wire 64x1 Mux";
inline constexpr const char* kDual32 = "TK12/2-Wire Dual 32x1 Mux";
inline constexpr const char* kMatrix = "TK21/2-Wire 4x64 Matrix";
inline constexpr std::uint32_t kFirstSlot = 2;
inline constexpr std::uint32_t kLastSlot = 13;

std::string moduleName(std::uint32_t slot);

class DeviceModules {
public:
    // Starts the host (once per process) and declares the items of its modules in this process.
    static DeviceModules& get();

    ModuleItem item(std::uint32_t slot) const;
    std::string path(std::uint32_t slot) const;
    // The topology the module was last reset to ("" when never).
    std::string currentTopology(std::uint32_t slot) const;
    // Resets the module through qozr9's sessionless interface.
    void reset(std::uint32_t slot, const char* topology) const;
    // Puts a module fresh from the factory (never reset) in the slot, at the same path: for a
    // test of a first use, which must not depend on what an earlier test or run did to the slot.
    void replaceWithNew(std::uint32_t slot) const;
};

// Registered for every test of the binary: declares the expert of the items (the framework start
// needs it) and stops the host, when one was started, after the last test.
class DeviceModulesEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace sessiontest
