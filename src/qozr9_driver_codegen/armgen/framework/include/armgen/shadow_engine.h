// The engine of the chip, port and sensor maps: shadows without offset or in-window flag,
// reached through memory with write-through (chip), a port accessor (port) or I2C transfers (i2c).
#pragma once

#include <cstdint>

#include "armgen/by_id_operations.h"
#include "armgen/map_tables.h"

namespace armgen::shadow {

enum class Backend : uint8_t { chip, port, i2c };

// The shadow arrays of one map, by kind.
struct Shadows {
  RegisterShadow8* bits8;
  RegisterShadow16* bits16;
  RegisterShadow* bits32;
  RegisterShadow64* bits64;
};

// One register's bus access for the back end of its map.
uint64_t loadRegister(ShadowRegisterMap& map, Backend backend, uint32_t offset, uint8_t width, Status& status) noexcept;
void storeRegister(ShadowRegisterMap& map, Backend backend, uint32_t offset, uint8_t width, uint64_t value,
                   Status& status) noexcept;

// The flush step: when dirty or forced, one store of the whole shadow; then, only while the status
// holds no error, the strobe bits leave the shadow and the dirty flag is cleared.
template <class Shadow>
void flushShadow(Shadow& shadow, Backend backend, uint32_t offset, uint64_t strobe, Status& status,
                 uint8_t force) noexcept {
  if (status.isFatal()) return;
  if (force || shadow.dirty)
    storeRegister(*shadow.owner, backend, offset, sizeof(shadow.value) * 8, shadow.value, status);
  if (status.isNotFatal()) {
    shadow.value = static_cast<decltype(shadow.value)>(shadow.value & ~strobe);
    shadow.dirty = 0;
  }
}

// Reads the register; the shadow changes only when the status still holds no error.
template <class Shadow>
auto refreshShadow(Shadow& shadow, Backend backend, uint32_t offset, Status& status) noexcept {
  if (status.isFatal()) return shadow.value;
  const uint64_t value = loadRegister(*shadow.owner, backend, offset, sizeof(shadow.value) * 8, status);
  if (status.isNotFatal()) {
    shadow.value = static_cast<decltype(shadow.value)>(value);
    shadow.dirty = 0;
  }
  return shadow.value;
}

template <class Shadow>
Shadow& storeShadow(Shadow& shadow, Status& status, uint64_t value) noexcept {
  const auto next = static_cast<decltype(shadow.value)>(value);
  if (status.isNotFatal() && next != shadow.value) {
    shadow.value = next;
    shadow.dirty = 1;
  }
  return shadow;
}

template <class Shadow>
Shadow& setField(Shadow& shadow, Status& status, uint64_t value, const FieldDef& field) noexcept {
  return storeShadow(shadow, status, placeField(field, shadow.value, convertedField(field, value)));
}

class Engine : public ByIdOperations<Engine> {
 public:
  Engine(const Layout& layout, Shadows shadows, Backend backend) noexcept
      : ByIdOperations(layout), shadows_(shadows), backend_(backend) {}

  void flushAll(uint8_t force, Status& status) const noexcept;
  void refreshAll(Status& status) const noexcept;
  void invalidateAll() const noexcept;
  // Initial shadows, clean, owned by map.
  void initialise(ShadowRegisterMap& map) const noexcept;

 private:
  friend class ByIdOperations<Engine>;

  uint64_t shadowOf(const Definition& definition) const noexcept;
  void store(const Definition& definition, Status& status, uint64_t value) const noexcept;
  void flushDefinition(const Definition& definition, uint8_t force, Status& status) const noexcept;
  void refreshDefinition(const Definition& definition, Status& status) const noexcept;
  void writeUnshadowed(const Resolved& resolved, uint64_t value, Status& status) const noexcept;

  Shadows shadows_;
  Backend backend_;
};

}  // namespace armgen::shadow
