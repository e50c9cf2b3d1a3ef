// The registry of register maps by name: each map is wrapped with a kernel mutex that serialises
// the requests on it, and reached by a versioned name that lies in the requesting process.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "armgen/register_map.h"
#include "armki/named_lookup.h"
#include "armki/requestor.h"
#include "qoregitools/dispatcher_base.h"
#include "qoregitools/registration.h"

namespace armki {

inline constexpr std::int32_t kSelectorTooLarge = -52002;
inline constexpr std::uint32_t kMaximumFields = 64;

// A registered map: its version range, the map (not owned) and the mutex of its requests.
class RegisteredRegisterMap final : public qoregitools::Registration {
 public:
  RegisteredRegisterMap(armgen::RegisterMap& map, nQOAPALS100::tStatus& status) noexcept;
  ~RegisteredRegisterMap() override;
  RegisteredRegisterMap(const RegisteredRegisterMap&) = delete;
  RegisteredRegisterMap& operator=(const RegisteredRegisterMap&) = delete;

  armgen::RegisterMap& map() const noexcept { return *map_; }
  KMUTEX* mutex() const noexcept { return mutex_; }

 private:
  armgen::RegisterMap* map_;
  KMUTEX* mutex_ = nullptr;
};

class ARMDispatcher final : public qoregitools::DispatcherBase<RegisteredRegisterMap> {
 public:
  ARMDispatcher() noexcept : DispatcherBase(nQOAPAL000::kDriverComponent) {}
  // Destroys the wrappers still registered, one entry at a time.
  ~ARMDispatcher() override;

  // On any failure nothing stays registered.
  void addRegisterMap(const char* name, armgen::RegisterMap& map, nQOAPALS100::tStatus& status) noexcept;
  // Removes the first entry of that name and destroys its wrapper; -240024 when there is none.
  void removeRegisterMap(const char* name, nQOAPALS100::tStatus& status) noexcept;
  RegisteredRegisterMap* unregister(const char* name, nQOAPALS100::tStatus& status) noexcept override;
  RegisteredRegisterMap* tryUnregister(const char* name) noexcept override;

  RegisteredRegisterMap* lookupFromRequestor(Requestor& requestor, std::uint64_t nameAddress,
                                             std::uint64_t nameLength, nQOAPALS100::tStatus& status) noexcept {
    return armki::lookupFromRequestor(*this, requestor, nameAddress, nameLength, status);
  }

  // The selector's low 24 bits; 2^24 or more also records -52002.
  static std::uint32_t elementIndex(std::uint64_t selector, nQOAPALS100::tStatus& status) noexcept;

  void writeRegister(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength, std::uint32_t id,
                     std::uint64_t selector, std::uint64_t value, std::uint8_t force,
                     nQOAPALS100::tStatus& status) noexcept;
  std::uint64_t readRegister(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                             std::uint32_t id, std::uint64_t selector, nQOAPALS100::tStatus& status) noexcept;
  void setRegisterShadow(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength, std::uint32_t id,
                         std::uint64_t selector, std::uint64_t value, nQOAPALS100::tStatus& status) noexcept;
  std::uint64_t getRegisterShadow(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                  std::uint32_t id, std::uint64_t selector, nQOAPALS100::tStatus& status) noexcept;
  void flushRegister(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength, std::uint32_t id,
                     std::uint64_t selector, std::uint8_t force, nQOAPALS100::tStatus& status) noexcept;
  void refreshRegister(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength, std::uint32_t id,
                       std::uint64_t selector, nQOAPALS100::tStatus& status) noexcept;
  // capacity: the fields the caller's arrays hold (at most 64 are used). Copies count class bytes
  // and count masks; too small a capacity gives -52019 and copies nothing.
  std::uint32_t describeRegisterFields(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                       std::uint32_t id, std::uint32_t capacity, std::uint64_t valueClassesAddress,
                                       std::uint64_t masksAddress, nQOAPALS100::tStatus& status) noexcept;
  // The map's flushAll under its mutex.
  void flushAllRegisters(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                         std::uint8_t force, nQOAPALS100::tStatus& status) noexcept;
};

}  // namespace armki
