// Loading a driver library by file and calling its entry; unloading it.
#include <dlfcn.h>

#include <stdexcept>

#include "io_internal.h"

namespace standin::kernel {

// Loads a driver's shared library, runs its DriverEntry on a new driver object, and on destruction
// runs its unload routine before closing the library. Each failure reported by the constructor
// closes what it had opened and throws, since no destructor runs for an object whose constructor
// threw.
LoadedDriver::LoadedDriver(const std::string& path) {
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) throw std::runtime_error("cannot load driver " + path + ": " + dlerror());
  auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(library_, "DriverEntry"));
  if (entry == nullptr) {
    dlclose(library_);
    throw std::runtime_error("driver " + path + " has no DriverEntry");
  }
  driver_ = new DRIVER_OBJECT{};
  auto* extension = new DRIVER_EXTENSION{};
  extension->DriverObject = driver_;
  driver_->DriverExtension = extension;
  driver_->DriverInit = entry;
  detail::initializeDriverObject(driver_);
  // RtlInitUnicodeString points at this array without copying it; static storage keeps the text
  // valid after the constructor returns.
  static char16_t registryPath[] = u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\qozr9";
  UNICODE_STRING path16;
  RtlInitUnicodeString(&path16, registryPath);
  const NTSTATUS status = entry(driver_, &path16);
  if (!NT_SUCCESS(status)) {
    delete extension;
    delete driver_;
    dlclose(library_);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    throw std::runtime_error("DriverEntry of " + path + " failed with " + text);
  }
}

LoadedDriver::~LoadedDriver() {
  drainWorkItems();
  if (driver_->DeviceObject != nullptr) log("driver unloaded while it still has device objects");
  if (driver_->DriverUnload) driver_->DriverUnload(driver_);
  delete driver_->DriverExtension;
  delete driver_;
  // Comes last because DriverUnload is code inside this library.
  dlclose(library_);
}

}  // namespace standin::kernel
