/*
 * Loads the driver once for the test program and lets each Module take one simulated PCI function
 * through it in the role of the plug and play manager. The constructor builds the simulated
 * hardware and its physical device and calls AddDevice; start, rebalance and remove then send
 * requests to that stack. Relay contacts and counts are read from the simulator, properties from
 * the driver's device object. All modules share the loaded driver and the in-memory registry.
 */
#include "driver_process.h"

#include <gtest/gtest.h>
#include <standin/pci_bus.h>
#include <standin/pxie/command_engine_fpga_side.h>
#include <standin/pxie/factory_flash.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include <zr9test/machine_root.h>

#include "qoapal/kernel/device.h"

namespace drivertest {

namespace {

namespace kernel = standin::kernel;

// Keys and values in memory: what the start publishes.
class MemoryRegistry final : public kernel::RegistryBackend {
 public:
  NTSTATUS createKey(const std::u16string& path, bool, bool& created) override {
    std::lock_guard guard(lock_);
    // An existing key is a success too; only the flag tells the two cases apart.
    created = keys_.insert(path).second;
    return STATUS_SUCCESS;
  }
  NTSTATUS keyExists(const std::u16string& path) override {
    std::lock_guard guard(lock_);
    return keys_.contains(path) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
  }
  NTSTATUS deleteKey(const std::u16string& path) override {
    std::lock_guard guard(lock_);
    // Subkeys go with their key. The added backslash spares siblings: deleting A\B takes A\B\C but
    // leaves A\BC.
    std::erase_if(keys_, [&](const auto& key) { return key == path || key.starts_with(path + u"\\"); });
    return STATUS_SUCCESS;
  }
  // The value itself is dropped and only the key's existence matters; tests read properties from
  // the device's own list.
  NTSTATUS setValue(const std::u16string& path, const std::u16string&, ULONG, const void*, ULONG) override {
    std::lock_guard guard(lock_);
    return keys_.contains(path) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
  }

 private:
  // Guards keys_. It isn't recursive, so no override may call another while holding it.
  std::mutex lock_;
  std::set<std::u16string> keys_;
};

// The driver stays loaded for the whole test program and is unloaded before static destruction.
class DriverEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    kernel::setRegistryBackend(std::make_shared<MemoryRegistry>());
    driver_ = std::make_unique<kernel::LoadedDriver>(QOZR9_DRIVER);
  }
  void TearDown() override { driver_.reset(); }
  // Valid only between SetUp and TearDown; outside them driver_ is empty.
  PDRIVER_OBJECT object() const { return driver_->object(); }

 private:
  std::unique_ptr<kernel::LoadedDriver> driver_;
};

DriverEnvironment* environment() {
  // The test framework takes ownership of the environment and deletes it, so the pointer must not
  // be deleted here.
  static DriverEnvironment* const registered =
      static_cast<DriverEnvironment*>(::testing::AddGlobalTestEnvironment(new DriverEnvironment));
  return registered;
}
// Forces registration during static initialisation. A first call from inside a test would come
// after the environments' SetUp has run, and the driver would not be loaded.
[[maybe_unused]] DriverEnvironment* const kRegistered = environment();

// Widens char by char, which is right for ASCII only.
std::u16string toU16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

Module::Module(const ModuleSpec& spec) {
  static std::atomic<int> counter{0};
  // Gives each module its own folder and instance path, so a later module in the same slot doesn't
  // meet an earlier one's files.
  const int number = counter++;
  standin::pxie::SimModuleConfig config;
  config.deviceId = spec.productId;
  config.slot = spec.slot;
  config.faults = spec.faults;
  config.folder = zr9test::machineRoot() / "modules" / std::to_string(number);
  config.flashSeed = standin::pxie::factoryQuillImage(spec.productId, spec.serial);
  config.fpgaFlashSeed = standin::pxie::factoryFpgaImage(spec.productId);
  if (spec.time != nullptr) {
    // The pointer is copied, not the clock, so the caller's time source must outlive the module.
    config.clock = [time = spec.time] { return std::chrono::nanoseconds(time->ns()); };
  }
  function_ = std::make_shared<standin::pxie::ModulePciFunction>(std::make_shared<standin::pxie::SimModule>(config));

  char id[128];
  std::snprintf(id, sizeof id, "PCI\\VEN_1A51&DEV_%04X&SUBSYS_%04X1A51&REV_01", spec.productId, spec.productId);
  const std::string hardwareId = spec.hardwareId.empty() ? std::string(id) : spec.hardwareId;
  instance_ = toU16(hardwareId + "\\" + std::to_string(number));
  kernel::createHardwareKey(instance_);
  // The slot goes in the upper half of the address and function 0 in the lower, so slot 12 gives
  // 0xC0000.
  pdo_ = kernel::createPhysicalDevice({instance_, {toU16(hardwareId)}, u"PCI", 3, (spec.slot << 16) | 0});
  kernel::attachPciFunction(pdo_, function_);
  PDRIVER_OBJECT driver = environment()->object();
  // A failure is kept rather than raised. device() may be used only if this succeeded.
  added_ = driver->DriverExtension->AddDevice(driver, pdo_);
  if (spec.time != nullptr && NT_SUCCESS(added_)) {
    tickClock_ = std::make_unique<controllertest::SimulatedClock>(*spec.time, atut::poller::kNanoseconds);
    counterClock_ = std::make_unique<controllertest::SimulatedClock>(*spec.time, atut::poller::kPicoseconds);
    device().setControllerClocks({tickClock_.get(), counterClock_.get()});
  }
}

Module::~Module() {
  if (NT_SUCCESS(added_) && !removed_) remove();
  kernel::deletePhysicalDevice(pdo_);
  kernel::forgetInterfaces(instance_);
}

NTSTATUS Module::pnp(UCHAR minor) { return kernel::sendPnp(pdo_, minor); }

NTSTATUS Module::remove() {
  // Set first, so the destructor doesn't send a second removal. The query's answer is ignored and
  // the removal follows regardless.
  removed_ = true;
  pnp(IRP_MN_QUERY_REMOVE_DEVICE);
  return pnp(IRP_MN_REMOVE_DEVICE);
}

NTSTATUS Module::start() {
  pnp(IRP_MN_QUERY_CAPABILITIES);
  return pnp(IRP_MN_START_DEVICE);
}

NTSTATUS Module::rebalance() {
  const NTSTATUS query = pnp(IRP_MN_QUERY_STOP_DEVICE);
  // A refused query ends here with its status, before a stop is sent, so the device stays as it
  // was.
  if (!NT_SUCCESS(query)) return query;
  pnp(IRP_MN_STOP_DEVICE);
  return start();
}

qozr9_driver::ZR9Device& Module::device() const {
  // The driver's device must be on top of the stack. After remove() the physical device is on top
  // and this cast would be wrong.
  return *static_cast<qozr9_driver::ZR9Device*>(nQOAPAL000::deviceOf(kernel::topOfStack(pdo_)));
}

std::map<std::string, std::string> Module::properties() const {
  std::map<std::string, std::string> values;
  for (nQOAPAL000::tProperty* const* entry = device().getProperties(); entry != nullptr && *entry != nullptr; ++entry) {
    const nQOAPAL000::tProperty& record = **entry;
    // The value field holds a text pointer or a number, depending on typeCode. Numbers are cut to
    // 32 bits, so all ones reads 4294967295.
    values[record.name] = record.typeCode == nQOAPAL000::kTypeText ? std::string(reinterpret_cast<const char*>(record.value))
                                                                   : std::to_string(static_cast<std::uint32_t>(record.value));
  }
  return values;
}

// Counts list entries instead of using properties().size(), because the map would merge two
// entries of the same name and hide a duplicate.
std::size_t Module::propertyCount() const {
  std::size_t count = 0;
  for (nQOAPAL000::tProperty* const* entry = device().getProperties(); entry != nullptr && *entry != nullptr; ++entry) {
    ++count;
  }
  return count;
}

bool Module::contactClosed(std::uint16_t relay) const {
  return sim().withFpgaSide([relay](standin::pxie::FpgaSide& side) {
    // The cast is to a reference, so an FPGA side without relay contacts throws instead of giving
    // null.
    return dynamic_cast<standin::pxie::RelayContacts&>(side).contactClosed(relay);
  });
}

std::uint32_t Module::relayCount(std::uint16_t relay) const {
  // One 32-bit count per relay: relay 3 is read at 0x2800C.
  return static_cast<std::uint32_t>(sim().readBar0(0x28000 + 4u * relay, 4));
}

}  // namespace drivertest
