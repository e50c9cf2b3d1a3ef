/*
 * Decides whether an object may be handed out for a requested version. The constructors fix the
 * answer's inputs: a versioned object parses both texts into the same status, an unversioned one
 * leaves both versions empty. The check then reads them through the virtual getters, so an
 * override in a derived class takes part in the decision.
 */
#include "qoregitools/registration.h"

#include "qoapal/status.h"

namespace qoregitools {

Registration::Registration(const char* component) noexcept : component_(component) {}

Registration::Registration(const char* version, const char* oldestCompatibleVersion, nQOAPALS100::tStatus& status,
                           const char* component) noexcept
    : versioned_(true),
      version_(version, status, component),
      oldestCompatible_(oldestCompatibleVersion, status, component),
      component_(component) {}

bool Registration::isVersioned() const noexcept { return versioned_; }

Version Registration::getVersion() const noexcept { return version_; }

Version Registration::getOldestCompatibleVersion() const noexcept { return oldestCompatible_; }

void Registration::checkVersion(const Version& requested, nQOAPALS100::tStatus& status) const noexcept {
  if (status.code < 0) return;
  const bool versioned = isVersioned();
  if (requested.isEmpty()) {
    if (versioned) status.setCodeIfMoreSevere(kNoVersionRequested, component_, __FILE__, __LINE__);
    return;
  }
  if (!versioned) {
    status.setCodeIfMoreSevere(kVersionOfUnversioned, component_, __FILE__, __LINE__);
    return;
  }
  // With a range of 1.5.0f0 to 2.0.0f0, 1.4.0f0 is refused here, 1.6.0f0 passes silently and
  // 2.0.1d0 passes with the warning below.
  if (requested < getOldestCompatibleVersion()) {
    status.setCodeIfMoreSevere(kVersionTooOld, component_, __FILE__, __LINE__);
    return;
  }
  // The set-code rule takes the warning only over a clean status.
  if (requested > getVersion()) status.setCodeIfMoreSevere(kVersionNewerWarning, component_, __FILE__, __LINE__);
}

}  // namespace qoregitools
