// The PCI bus side's hooks for the bus driver of physical device objects.
#pragma once
#include <standin/pci_bus.h>

namespace standin::kernel::detail {

inline constexpr ULONG kResourceTag = 0x73655243;  // 'CRes'

std::shared_ptr<PciFunction> pciFunctionOf(PDEVICE_OBJECT pdo);
// IRP_MN_QUERY_INTERFACE: true when answered (status set), false to leave the status as sent.
bool pciQueryInterface(PDEVICE_OBJECT pdo, PIRP irp);
// A device set-power to D0 that the function's knob fails.
bool pciFailsPowerUp(PDEVICE_OBJECT pdo, PIRP irp);
bool decodeRoutineHidden();

}  // namespace standin::kernel::detail
