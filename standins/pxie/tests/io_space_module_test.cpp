// A module on the kernel stand-in's bus: BAR0 through the I/O space and the HAL routines, the
// standard bus interface, the start request's resource lists, decoding, interrupts and power.
#include "sim_module_fixture.h"

#include <standin/pxie/module_pci.h>
#include <zr9/identity.h>

#include <cstring>

namespace pxietest {
namespace {

class ModuleOnBus : public ModuleFixture {
 protected:
  // The fixture's module member then refers to the newest module. A test that plugs twice keeps
  // the earlier one itself and sets a new folder in between.
  std::shared_ptr<ModulePciFunction> plug(const std::string& faults = "") {
    make(faults);
    return std::make_shared<ModulePciFunction>(module);
  }
};

PHYSICAL_ADDRESS physical(std::uint64_t value) {
  PHYSICAL_ADDRESS address;
  address.QuadPart = static_cast<LONGLONG>(value);
  return address;
}

TEST_F(ModuleOnBus, HalRoutinesReachTheModuleAndModulesGetTheirOwnBar0) {
  auto first = plug();
  auto firstModule = module;
  folder = freshFolder();
  auto second = plug();
  EXPECT_NE(first->bar0PhysicalAddress(), second->bar0PhysicalAddress());
  for (const auto& f : {first, second}) {
    // A PCI base address is aligned to the size of its window, here 0x40000. That leaves the low
    // flag bits of the register at zero, so the next check can compare it with the address
    // directly.
    EXPECT_EQ(f->bar0PhysicalAddress() % 0x40000, 0u);
    EXPECT_EQ(f->module().readConfig32(0x10), f->bar0PhysicalAddress());
  }
  auto* bar0 = static_cast<PUCHAR>(MmMapIoSpace(physical(first->bar0PhysicalAddress()), 0x40000, MmNonCached));
  ASSERT_NE(bar0, nullptr);
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<PULONG>(bar0)), zr9::kBusInterfaceChipSignature);
  WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(bar0 + 0x5A0), 0x04041408);
  WRITE_REGISTER_UCHAR(bar0 + 0x204B0, 0x80);
  WRITE_REGISTER_USHORT(reinterpret_cast<PUSHORT>(bar0 + 0x204B2), 0x1234);
  // The two narrow writes land in one little-endian word: 0x80 in byte 0, 0x1234 in bytes 2 and 3,
  // and byte 1 still zero, which makes 0x12340080.
  EXPECT_EQ(READ_REGISTER_ULONG64(reinterpret_cast<PULONG64>(bar0 + 0x204B0)) & 0xFFFFFFFF, 0x12340080u);
  // The last three events show that each access reached the module at its own width, neither split
  // nor merged.
  const auto events = firstModule->log(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].line(), "w8 0x000204B0 0x80");
  EXPECT_EQ(events[1].line(), "w16 0x000204B2 0x1234");
  EXPECT_EQ(events[2].line(), "r64 0x000204B0 -> 0x0000000012340080");
  EXPECT_EQ(second->module().readBar0(0x5A0, 4), 0u);  // the other module saw nothing
  MmUnmapIoSpace(bar0, 0x40000);
}

// A function driver above the bus that keeps what the start request carried.
struct CapturedStart {
  std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> raw, translated;
  // Kept apart from the vector so that a null list can be told from an empty one.
  bool translatedPresent = false;
};
// A dispatch routine has no context argument, so the test passes its CapturedStart through this
// pointer. It must point to a live object before a start request is sent.
CapturedStart* captured = nullptr;

// Copies the descriptors of the first full descriptor, so they stay usable after the request is
// gone. The list must not be null.
std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> copyList(PCM_RESOURCE_LIST list) {
  const auto& partial = list->List[0].PartialResourceList;
  return {partial.PartialDescriptors, partial.PartialDescriptors + partial.Count};
}

// Answers PnP requests itself instead of passing them down. The lists are copied before
// IoCompleteRequest, since the request and its stack location must not be touched after it.
NTSTATUS capturePnp(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MinorFunction == IRP_MN_START_DEVICE) {
    captured->raw = copyList(stack->Parameters.StartDevice.AllocatedResources);
    captured->translatedPresent = stack->Parameters.StartDevice.AllocatedResourcesTranslated != nullptr;
    if (captured->translatedPresent) captured->translated = copyList(stack->Parameters.StartDevice.AllocatedResourcesTranslated);
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

TEST_F(ModuleOnBus, StartRequestsCarryTheResourceListsOfEachVariant) {
  static DRIVER_OBJECT driver{};
  driver.MajorFunction[IRP_MJ_PNP] = capturePnp;
  struct Case {
    const char* faults;
    std::vector<UCHAR> types;  // raw list
    bool translated;
  };
  // With "resources=many" a port, a private entry and a second memory range surround the wanted
  // one, so a reader cannot rely on position and has to look at type, length and address.
  const Case cases[] = {
      {"", {CmResourceTypeMemory, CmResourceTypeInterrupt}, true},
      {"resources=memory", {CmResourceTypeMemory}, true},
      {"resources=large", {CmResourceTypeMemoryLarge, CmResourceTypeInterrupt}, true},
      {"resources=no-translated", {CmResourceTypeMemory, CmResourceTypeInterrupt}, false},
      {"resources=line-interrupt", {CmResourceTypeMemory, CmResourceTypeInterrupt}, true},
      {"resources=many",
       {CmResourceTypePort, CmResourceTypeDevicePrivate, CmResourceTypeMemory, CmResourceTypeMemory,
        CmResourceTypeInterrupt},
       true},
  };
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"RtlCmDecodeMemIoResource");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    folder = freshFolder();
    auto function = plug(c.faults);
    PDEVICE_OBJECT pdo = standin::kernel::createPhysicalDevice({u"PCI\\TEST\\0", {u"PCI\\TEST"}, u"PCI", 1, 0});
    ASSERT_NE(pdo, nullptr);
    standin::kernel::attachPciFunction(pdo, function);
    PDEVICE_OBJECT fdo = nullptr;
    ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo), STATUS_SUCCESS);
    // Places the capturing device above the physical one, so that the start request reaches
    // capturePnp.
    IoAttachDeviceToDeviceStack(fdo, pdo);
    CapturedStart start;
    captured = &start;
    for (int round = 0; round < 2; ++round) {  // a second start (rebalance) gets the lists again
      // Cleared each round, so the second start cannot pass on what the first one left.
      start = {};
      EXPECT_EQ(standin::kernel::sendPnp(pdo, IRP_MN_START_DEVICE), STATUS_SUCCESS);
      std::vector<UCHAR> types;
      for (const auto& d : start.raw) types.push_back(d.Type);
      EXPECT_EQ(types, c.types);
      EXPECT_EQ(start.translatedPresent, c.translated);
      if (c.translated) {
        EXPECT_EQ(start.translated.size(), start.raw.size());
      }
    }
    // BAR0 is the memory descriptor at the function's address, as the decoder reads it.
    auto decode = reinterpret_cast<PRTL_CM_DECODE_MEM_IO_RESOURCE>(MmGetSystemRoutineAddress(&name));
    ASSERT_NE(decode, nullptr);
    bool found = false;
    for (auto& d : start.raw) {
      ULONGLONG startAddress = 0;
      // The decoder returns the length and stores the start address. Large descriptors need it
      // because they hold their length scaled, not in bytes.
      if ((d.Type == CmResourceTypeMemory || d.Type == CmResourceTypeMemoryLarge) &&
          decode(&d, &startAddress) == 0x40000 && startAddress == function->bar0PhysicalAddress()) {
        found = true;
      }
      if (d.Type == CmResourceTypeInterrupt) {
        const bool message = (d.Flags & CM_RESOURCE_INTERRUPT_MESSAGE) != 0;
        EXPECT_EQ(message, std::string(c.faults) != "resources=line-interrupt");
      }
    }
    EXPECT_TRUE(found);
    // The stack comes down from the top: IoDetachDevice takes the lower device, then the upper one
    // is deleted, then the physical one.
    IoDetachDevice(pdo);
    IoDeleteDevice(fdo);
    standin::kernel::deletePhysicalDevice(pdo);
  }
  EXPECT_TRUE(standin::kernel::livePoolAllocations().empty());  // the lists went back with the request
}

// Sends the query straight to the physical device and returns the final status. The type and the
// buffer are passed by pointer and must stay valid during the call.
NTSTATUS queryInterface(PDEVICE_OBJECT pdo, const GUID& type, USHORT size, BUS_INTERFACE_STANDARD& bus) {
  PIRP irp = IoAllocateIrp(pdo->StackSize, FALSE);
  // PnP requests start out with this status; a bus driver that does not know the interface leaves
  // it, which is how the caller can tell.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = IRP_MN_QUERY_INTERFACE;
  next->Parameters.QueryInterface.InterfaceType = &type;
  next->Parameters.QueryInterface.Size = size;
  next->Parameters.QueryInterface.Version = 1;
  next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&bus);
  IoCallDriver(pdo, irp);
  // Read before the request is freed. No completion routine is set, so this relies on the request
  // being finished when IoCallDriver returns.
  const NTSTATUS status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  return status;
}

TEST_F(ModuleOnBus, BusInterfaceReachesConfigurationSpaceAndCountsReferences) {
  auto function = plug();
  PDEVICE_OBJECT pdo = standin::kernel::createPhysicalDevice({u"PCI\\TEST\\1", {u"PCI\\TEST"}, u"PCI", 1, 0});
  standin::kernel::attachPciFunction(pdo, function);
  const auto before = standin::kernel::busInterfaceReferences();

  BUS_INTERFACE_STANDARD bus{};
  const GUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(queryInterface(pdo, other, sizeof bus, bus), STATUS_NOT_SUPPORTED);  // left as sent
  EXPECT_EQ(queryInterface(pdo, GUID_BUS_INTERFACE_STANDARD, 32, bus), STATUS_INVALID_PARAMETER);
  // Success already takes one reference for the caller. Together with the explicit one below that
  // makes two, hence the two dereferences at the end.
  ASSERT_EQ(queryInterface(pdo, GUID_BUS_INTERFACE_STANDARD, sizeof bus, bus), STATUS_SUCCESS);
  EXPECT_EQ(bus.Size, 64);
  EXPECT_EQ(bus.Version, 1);
  EXPECT_EQ(standin::kernel::busInterfaceReferences(), before + 1);

  ULONG id = 0;
  EXPECT_EQ(bus.GetBusData(bus.Context, PCI_WHICHSPACE_CONFIG, &id, 0, 4), 4u);
  // The vendor ID is in the low half and the device ID in the high half, as PCI lays out the first
  // configuration word.
  EXPECT_EQ(id, 0x7A211A51u);
  ULONG all = 0xFFFFFFFF;
  EXPECT_EQ(bus.SetBusData(bus.Context, PCI_WHICHSPACE_CONFIG, &all, 0x10, 4), 4u);
  EXPECT_EQ(bus.GetBusData(bus.Context, PCI_WHICHSPACE_CONFIG, &id, 0x10, 4), 4u);
  // Writing all ones to a base address register reads back its size mask: for 0x40000 bytes,
  // 0xFFFFFFFF - 0x3FFFF = 0xFFFC0000.
  EXPECT_EQ(id, 0xFFFC0000u);
  EXPECT_EQ(bus.GetBusData(bus.Context, PCI_WHICHSPACE_ROM, &id, 0, 4), 0u);
  module->setFaults("config-short");
  // The call reports a short read by its count alone, 3 of 4 bytes, so a caller has to compare the
  // count with what it asked for.
  EXPECT_EQ(bus.GetBusData(bus.Context, PCI_WHICHSPACE_CONFIG, &id, 0, 4), 3u);

  bus.InterfaceReference(bus.Context);
  EXPECT_EQ(standin::kernel::busInterfaceReferences(), before + 2);
  bus.InterfaceDereference(bus.Context);
  bus.InterfaceDereference(bus.Context);
  EXPECT_EQ(standin::kernel::busInterfaceReferences(), before);
  standin::kernel::deletePhysicalDevice(pdo);
}

TEST_F(ModuleOnBus, DecodeRoutineKnobInterruptsAndPowerUp) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"RtlCmDecodeMemIoResource");
  UNICODE_STRING unknown;
  RtlInitUnicodeString(&unknown, u"RtlSomethingElse");
  EXPECT_EQ(MmGetSystemRoutineAddress(&unknown), nullptr);
  {
    // The block drops this reference to the function before the name is looked up again below.
    auto function = plug("no-decode-routine+power-up-fail");
    PDEVICE_OBJECT pdo = standin::kernel::createPhysicalDevice({u"PCI\\TEST\\2", {u"PCI\\TEST"}, u"PCI", 1, 0});
    standin::kernel::attachPciFunction(pdo, function);
    EXPECT_EQ(MmGetSystemRoutineAddress(&name), nullptr);

    PIRP irp = IoAllocateIrp(pdo->StackSize, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = IRP_MN_SET_POWER;
    next->Parameters.Power.Type = DevicePowerState;
    next->Parameters.Power.State.DeviceState = PowerDeviceD0;
    EXPECT_EQ(IoCallDriver(pdo, irp), STATUS_UNSUCCESSFUL);
    IoFreeIrp(irp);

    // Starts as a value other than null, so the check below proves that the failed call cleared
    // it.
    PKINTERRUPT interrupt = reinterpret_cast<PKINTERRUPT>(1);
    IO_CONNECT_INTERRUPT_PARAMETERS parameters{};
    parameters.Version = CONNECT_FULLY_SPECIFIED;
    parameters.FullySpecified.PhysicalDeviceObject = pdo;
    parameters.FullySpecified.InterruptObject = &interrupt;
    EXPECT_FALSE(NT_SUCCESS(IoConnectInterruptEx(&parameters)));
    EXPECT_EQ(interrupt, nullptr);
    standin::kernel::deletePhysicalDevice(pdo);
  }
  EXPECT_NE(MmGetSystemRoutineAddress(&name), nullptr);  // gone with the module that hid it
}

}  // namespace
}  // namespace pxietest
