// Identity of the maker's modules, shared by the driver, the core library and both plug-ins.
#pragma once
#include <cstdint>
#include <cstring>

namespace zr9 {

inline constexpr std::uint16_t kPciVendorId = 0x1A51;

// The PCI subsystem id of each model, which is also its PCI device id.
inline constexpr std::uint16_t kSubsystemIdTK11 = 0x7A11;
inline constexpr std::uint16_t kSubsystemIdTK12 = 0x7A12;
inline constexpr std::uint16_t kSubsystemIdTK13 = 0x7A13;
inline constexpr std::uint16_t kSubsystemIdTK21 = 0x7A21;
inline constexpr std::uint16_t kSubsystemIdTK22 = 0x7A22;
inline constexpr std::uint16_t kSubsystemIdTK23 = 0x7A23;
inline constexpr std::uint16_t kSubsystemIdTK31 = 0x7A31;
inline constexpr std::uint16_t kSubsystemIdTK32 = 0x7A32;
inline constexpr std::uint16_t kSubsystemIdTK33 = 0x7A33;
// A module whose identity was never configured; no model has it.
inline constexpr std::uint16_t kSubsystemIdUnconfigured = 0x7A00;

struct ModelId {
  const char* name;
  std::uint16_t subsystemId;
};

inline constexpr ModelId kModels[] = {
    {"TK11", kSubsystemIdTK11}, {"TK12", kSubsystemIdTK12}, {"TK13", kSubsystemIdTK13},
    {"TK21", kSubsystemIdTK21}, {"TK22", kSubsystemIdTK22}, {"TK23", kSubsystemIdTK23},
    {"TK31", kSubsystemIdTK31}, {"TK32", kSubsystemIdTK32}, {"TK33", kSubsystemIdTK33},
};

// What the bus-interface chip answers at BAR0 0x000 (and again at 0x644).
inline constexpr std::uint32_t kBusInterfaceChipSignature = 0xB1C09A51;
// The design signature of the built-in FPGA image: what FPGA base register 0x00 reads once it is configured.
inline constexpr std::uint32_t kFpgaDesignSignature = 0x2F9A0C35;

// Device-interface class of the modules: {5A7E3C91-2B4D-4F60-9A1C-7D2E8B3F4A51}. Fixed forever.
struct InterfaceClassGuid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
static_assert(sizeof(InterfaceClassGuid) == 16);

inline constexpr InterfaceClassGuid kInterfaceClassGuid = {
    0x5A7E3C91, 0x2B4D, 0x4F60, {0x9A, 0x1C, 0x7D, 0x2E, 0x8B, 0x3F, 0x4A, 0x51}};
inline constexpr const char* kInterfaceClassGuidText = "{5A7E3C91-2B4D-4F60-9A1C-7D2E8B3F4A51}";

// The class in the platform's GUID structure (user mode's or the kernel's: the same 16 bytes).
template <class Guid>
Guid interfaceClassAs() noexcept {
  static_assert(sizeof(Guid) == sizeof kInterfaceClassGuid);
  Guid guid;
  std::memcpy(&guid, &kInterfaceClassGuid, sizeof guid);
  return guid;
}

}  // namespace zr9
