// Enumeration of the modules' device interfaces with their bus and device properties.
#pragma once

#include <cstdint>
#include <string>

namespace qojsonconfig {

class DeviceIteratorInterface {
 public:
  virtual ~DeviceIteratorInterface() = default;
  virtual void getBusPropertyU32(const char* name, std::uint32_t* value) = 0;
  virtual void getBusPropertyString(const char* name, std::string& value) = 0;
  virtual void getDevicePropertyU32(const char* name, std::uint32_t* value) = 0;
  virtual void getDevicePropertyString(const char* name, std::string& value) = 0;
  virtual std::string getInterfacePath() = 0;
  // "PCI:VEN_vvvv&DEV_dddd&SUBSYS_ssssSSSS&REV_rr/<PCI slot path>", subsystem vendor id first.
  virtual std::string getResourceString() = 0;
  virtual std::string getDeviceMatchingToken() = 0;
  virtual void next() = 0;
  virtual bool atEnd() = 0;

 protected:
  DeviceIteratorInterface() = default;
  DeviceIteratorInterface(const DeviceIteratorInterface&) = default;
  DeviceIteratorInterface& operator=(const DeviceIteratorInterface&) = default;
};

}  // namespace qojsonconfig
