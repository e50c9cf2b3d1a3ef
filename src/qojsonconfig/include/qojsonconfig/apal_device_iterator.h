// The device iterator over the platform's device-interface enumeration; every platform error is
// thrown as qoerr::Exception.
#pragma once

#include <memory>

#include <qoapal/device_interface_iterator.h>

#include "qojsonconfig/device_iterator_interface.h"

namespace qojsonconfig {

// Moves forward only, as the interface has next() and atEnd() but no way back.
// Configuration::populate runs it to the end, so another load needs a fresh iterator, for instance
// from APALDeviceIteratorFactory.
class APALDeviceIterator final : public DeviceIteratorInterface {
 public:
  // The modules' interface class.
  APALDeviceIterator();
  // Selects the interface class to enumerate; APALDeviceIteratorFactory passes its copy of
  // zr9::kInterfaceClassGuid.
  explicit APALDeviceIterator(const GUID& interfaceClass);
  ~APALDeviceIterator() override = default;
  APALDeviceIterator(const APALDeviceIterator&) = delete;
  APALDeviceIterator& operator=(const APALDeviceIterator&) = delete;

  void getBusPropertyU32(const char* name, std::uint32_t* value) override;
  void getBusPropertyString(const char* name, std::string& value) override;
  void getDevicePropertyU32(const char* name, std::uint32_t* value) override;
  void getDevicePropertyString(const char* name, std::string& value) override;
  std::string getInterfacePath() override;
  std::string getResourceString() override;
  std::string getDeviceMatchingToken() override;
  void next() override;
  bool atEnd() override;

 private:
  void getU32(const char* group, const char* name, std::uint32_t* value);
  void getString(const char* group, const char* name, std::string& value);

  // Owned by this object alone and freed with it, so the defaulted destructor is enough.
  std::unique_ptr<nQOAPAL000::tDeviceInterfaceIterator> iterator_;
};

}  // namespace qojsonconfig
