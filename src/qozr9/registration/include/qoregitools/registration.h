// The registration every named hardware-access object carries: versioned or not, and the range of
// layout versions it serves. Exception-free: shared by the library and the kernel driver.
#pragma once

#include "qoregitools/version.h"

namespace qoregitools {

class Registration {
 public:
  // Unversioned, both versions empty.
  explicit Registration(const char* component = kLibraryComponent) noexcept;
  // Versioned, both versions parsed from their texts (a malformed text leaves that version empty and
  // its code in the status).
  Registration(const char* version, const char* oldestCompatibleVersion, nQOAPALS100::tStatus& status,
               const char* component = kLibraryComponent) noexcept;
  virtual ~Registration() = default;

  virtual bool isVersioned() const noexcept;
  virtual Version getVersion() const noexcept;
  virtual Version getOldestCompatibleVersion() const noexcept;
  // Leaves the status as it is when the requested version is served, adds the warning +240000 when it
  // is served beyond this object's version, and an error when it is refused.
  virtual void checkVersion(const Version& requested, nQOAPALS100::tStatus& status) const noexcept;

 protected:
  Registration(const Registration&) = default;
  Registration& operator=(const Registration&) = default;

 private:
  bool versioned_ = false;
  Version version_;
  Version oldestCompatible_;
  const char* component_;
};

}  // namespace qoregitools
