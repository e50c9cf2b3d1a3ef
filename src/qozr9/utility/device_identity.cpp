/*
 * Looks up a module by walking a device enumeration to an exact interface path, then reading a
 * property of the interface it stopped on. The subsystem id found this way leads to the model's
 * capabilities, the serial number is returned as read. Channel names are handled apart from this,
 * through the caller's input processor.
 */
#include "qozr9/device_identity.h"

#include <locale>
#include <string>

#include "ascapsu/capabilities_manager.h"
#include "qoerr/exception.h"
#include "qojsonconfig/apal_device_iterator.h"
#include "sass/channel_api_input_processor.h"

namespace qozr9 {
namespace {

// The error constants have their top bit set, so as signed codes they are negative: 0xBFFA5042
// becomes -1074114494.
constexpr std::int32_t asCode(std::uint32_t code) noexcept { return static_cast<std::int32_t>(code); }

// Leaves the enumeration on the interface whose path equals the text exactly.
void seekInterfacePath(const char* interfacePath, qojsonconfig::DeviceIteratorInterface& devices) {
  // A null path skips the search and ends in the same report as an unknown one. The search starts
  // at the current position and never rewinds, so an interface already passed is not found.
  if (interfacePath != nullptr) {
    for (; !devices.atEnd(); devices.next()) {
      if (devices.getInterfacePath() == interfacePath) return;
    }
  }
  qoerr::ErrorReport(asCode(kErrInvalidInterfacePath), "internalSoftwareErrorInvalidInterfacePath")
      .comment("Invalid interface path while trying to read serial number")
      .raise();
}

}  // namespace

const ascapsu::CapabilitiesInterface& capabilitiesOfProductId(std::uint32_t productId) {
  const ascapsu::CapabilitiesInterface* caps = ascapsu::CapabilitiesManager::instance().getCapabilities(productId);
  // The report leaves by exception, so the dereference below is reached only with a valid pointer.
  if (caps == nullptr) {
    qoerr::ErrorReport(asCode(kErrInvalidProductId), "internalSoftwareErrorInvalidProductID")
        .comment("Invalid PID: " + std::to_string(productId) + " , no CAPS ptr found")
        .raise();
  }
  return *caps;
}

const ascapsu::CapabilitiesInterface& capabilitiesOfDevice(const char* interfacePath,
                                                           qojsonconfig::DeviceIteratorInterface& devices) {
  seekInterfacePath(interfacePath, devices);
  std::uint32_t productId = 0;
  devices.getBusPropertyU32("pciSubsystemID", &productId);
  return capabilitiesOfProductId(productId);
}

// The enumeration ends with this call, but the returned reference comes from the process-wide
// manager and not from the iterator.
const ascapsu::CapabilitiesInterface& capabilitiesOfDevice(const char* interfacePath) {
  qojsonconfig::APALDeviceIterator devices;
  return capabilitiesOfDevice(interfacePath, devices);
}

std::string serialNumber(const char* interfacePath, qojsonconfig::DeviceIteratorInterface& devices) {
  seekInterfacePath(interfacePath, devices);
  std::string serial;
  devices.getDevicePropertyString("serialNumber", serial);
  return serial;
}

std::string serialNumber(const char* interfacePath) {
  qojsonconfig::APALDeviceIterator devices;
  return serialNumber(interfacePath, devices);
}

std::string normalizeChannelName(const char* channelName, const sass::ChannelAPIInputProcessor& inputProcessor) {
  if (channelName == nullptr) return {};
  const std::locale locale;
  bool blank = true;
  for (const char* c = channelName; *c != '\0'; ++c) {
    // The locale overload takes a plain char, so negative values need no cast as they would with
    // the C function.
    if (!std::isspace(*c, locale)) {
      blank = false;
      break;
    }
  }
  if (blank) return {};
  // The name is passed on untrimmed; removing blanks around it, as in "  c0 ", is left to the
  // processor.
  return inputProcessor.resolveChannelName(channelName, 0xBFFA0010u, "kAuxTermEmptyString");
}

}  // namespace qozr9
