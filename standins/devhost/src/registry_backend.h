// The kernel's registry calls served by the Win32 stand-in's registry, so that the driver and
// user mode read and write one store.
#pragma once
#include <standin/kernel_host.h>

namespace devhost {
std::shared_ptr<standin::kernel::RegistryBackend> makeWin32RegistryBackend();
}
