// Finds a module's model capabilities and serial number from its device interface path, and turns
// a caller's channel name into the spelling under which channel attributes are registered.
// Stateless: every call enumerates afresh.
#pragma once

#include <cstdint>
#include <string>

#include "ascapsu/capabilities_interface.h"

namespace qojsonconfig {
class DeviceIteratorInterface;
}

namespace sass {
class ChannelAPIInputProcessor;
}

namespace qozr9 {

inline constexpr std::uint32_t kErrInvalidInterfacePath = 0xBFFA5042u;
inline constexpr std::uint32_t kErrInvalidProductId = 0xBFFA5045u;

// The capabilities of the module with this exact (case-sensitive) interface path, found by its
// "pciSubsystemID" bus property. Not owned by the caller; valid until the process ends.
const ascapsu::CapabilitiesInterface& capabilitiesOfDevice(const char* interfacePath);
// The same over a given enumeration (positioned on its first interface).
const ascapsu::CapabilitiesInterface& capabilitiesOfDevice(const char* interfacePath,
                                                           qojsonconfig::DeviceIteratorInterface& devices);

// The capabilities of a model by its PCI subsystem id; 0xBFFA5045 for an id of no model.
const ascapsu::CapabilitiesInterface& capabilitiesOfProductId(std::uint32_t productId);

// The "serialNumber" device property of the module with this interface path.
std::string serialNumber(const char* interfacePath);
std::string serialNumber(const char* interfacePath, qojsonconfig::DeviceIteratorInterface& devices);

// Null or blank: the empty name (the whole device). Otherwise the topology's spelling of the
// channel; an unknown channel fails with the channel range's report.
std::string normalizeChannelName(const char* channelName, const sass::ChannelAPIInputProcessor& inputProcessor);

}  // namespace qozr9
