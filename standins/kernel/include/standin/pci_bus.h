// The PCI bus side of a physical device object: its function (configuration space, BARs), the
// standard bus interface and the resource lists of the start request.
#pragma once
#include <wdm.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <standin/kernel_host.h>

namespace standin::kernel {

enum class ResourceLayout : std::uint8_t {
  Standard,       // BAR memory descriptors and a message-signalled interrupt
  Memory,         // BAR memory descriptors only
  Large,          // BARs as large-memory descriptors (decoded with RtlCmDecodeMemIoResource)
  NoTranslated,   // no translated list
  LineInterrupt,  // a line-based, level-sensitive interrupt
  Many,           // a port, a device-private and a second memory descriptor besides
};

class STANDIN_HOST_API PciFunction {
 public:
  struct Bar {
    std::uint64_t physicalAddress;
    std::uint64_t size;
  };
  virtual ~PciFunction();
  // Bytes moved, as GetBusData/SetBusData answer.
  virtual ULONG readConfig(ULONG offset, void* buffer, ULONG length) = 0;
  virtual ULONG writeConfig(ULONG offset, const void* buffer, ULONG length) = 0;
  virtual std::vector<Bar> bars() = 0;
  virtual ResourceLayout resourceLayout() = 0;
  virtual bool hidesDecodeRoutine() = 0;
  virtual bool failsPowerUp() = 0;
};

// Gives the physical device object its PCI function (before the stack above it starts).
STANDIN_HOST_API void attachPciFunction(PDEVICE_OBJECT pdo, std::shared_ptr<PciFunction> function);
// Bus-interface references handed out and not given back (the leak report names them).
STANDIN_HOST_API std::uint64_t busInterfaceReferences();

// Raw and translated lists as the start request carries them (translated may be null).
struct STANDIN_HOST_API StartResources {
  PCM_RESOURCE_LIST raw = nullptr;
  PCM_RESOURCE_LIST translated = nullptr;
  StartResources() = default;
  ~StartResources();
  StartResources(const StartResources&) = delete;
  StartResources& operator=(const StartResources&) = delete;
};
// Builds the lists of the device's PCI function (empty when it has none).
STANDIN_HOST_API void buildStartResources(PDEVICE_OBJECT pdo, StartResources& resources);

}  // namespace standin::kernel
