// A simulated module on the kernel stand-in's bus, its BAR0 mapped as the driver maps it.
#pragma once

#include <gtest/gtest.h>
#include <wdm.h>

#include <standin/pxie/module_pci.h>
#include <standin/pxie/sim_module.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "zr9test/machine_root.h"

namespace brakmotest {

// Gives every test its own simulated module, reached through a kernel-style mapping of its BAR0.
// make() builds the module, then its PCI function, then the mapping; a test accesses registers
// through bar0() and compares what arrived using the module's event log. A derived fixture can
// call make() again with a fault string, but must first drop whatever holds the old bar0()
// address.
class ModuleOnBus : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kBar0Size = 0x40000;

  void SetUp() override { make(); }
  void TearDown() override { unmap(); }

  void make(const std::string& faults = "") {
    // Taken down from the outside in: mapping, PCI function, module. On the first call all three
    // are still null and nothing happens.
    unmap();
    function_.reset();
    module_.reset();
    static std::atomic<int> counter{0};
    // The process id keeps test processes running at once apart, the counter the modules within
    // one process: the third make() of process 812 uses brakmo-812-2. Ids get reused, so a
    // leftover folder is removed first.
    const auto folder = zr9test::machineRoot() /
                        ("brakmo-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(folder);
    standin::pxie::SimModuleConfig config;
    config.deviceId = 0x7A21;
    config.slot = 7;
    config.folder = folder;
    config.faults = faults;
    module_ = std::make_shared<standin::pxie::SimModule>(std::move(config));
    function_ = std::make_shared<standin::pxie::ModulePciFunction>(module_);
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = static_cast<LONGLONG>(function_->bar0PhysicalAddress());
    bar0_ = static_cast<PUCHAR>(MmMapIoSpace(physical, kBar0Size, MmNonCached));
    ASSERT_NE(bar0_, nullptr);
    // Events from the set-up are dropped, so a test's log starts with its own accesses.
    module_->clearLog();
  }

  void unmap() {
    // The size must be the one given to MmMapIoSpace.
    if (bar0_ != nullptr) MmUnmapIoSpace(bar0_, kBar0Size);
    bar0_ = nullptr;
  }

  std::uint64_t bar0() const { return reinterpret_cast<std::uint64_t>(bar0_); }
  standin::pxie::SimModule& module() { return *module_; }

  // The log's lines of one kind of event, oldest first.
  std::vector<std::string> lines(standin::pxie::EventKind kind) {
    std::vector<std::string> out;
    for (const auto& e : module_->log())
      if (e.kind == kind) out.push_back(e.line());
    return out;
  }
  std::vector<standin::pxie::Event> events(standin::pxie::EventKind kind) {
    std::vector<standin::pxie::Event> out;
    for (const auto& e : module_->log())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // BAR0 writes as (offset, value), oldest first.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> barWrites() {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
    for (const auto& e : module_->log())
      if (e.kind == standin::pxie::EventKind::BarWrite) out.emplace_back(e.address, e.value);
    return out;
  }

 private:
  std::shared_ptr<standin::pxie::SimModule> module_;
  std::shared_ptr<standin::pxie::ModulePciFunction> function_;
  PUCHAR bar0_ = nullptr;
};

}  // namespace brakmotest
