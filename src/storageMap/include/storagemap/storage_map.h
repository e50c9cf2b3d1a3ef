// A typed, versioned and checksummed record in a fixed byte range of a device window. Every
// operation takes the platform status last and does nothing when it already holds an error.
// Exception-free: the kernel driver keeps its maps on the same code.
#pragma once

#include <cstdint>

#include "qoapal/status.h"
#include "qoregitools/registration.h"
#include "storagemap/element_types.h"
#include "storagemap/field_info.h"

namespace storagemap {

class StorageMap : public qoregitools::Registration {
 public:
  using Registration::Registration;

  virtual void flush(std::uint8_t force, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void refresh(nQOAPALS100::tStatus& status) noexcept = 0;
  // 0 when the status holds an error or the field is unknown.
  virtual std::uint64_t getFieldElementCount(std::uint32_t fieldId, nQOAPALS100::tStatus& status) noexcept = 0;
  virtual std::uint64_t getFieldElementSize(std::uint32_t fieldId, nQOAPALS100::tStatus& status) noexcept = 0;
  // Raw access: whole elements as bytes; elementSize must equal the field's.
  virtual void setField(std::uint32_t fieldId, std::uint64_t firstElement, std::uint64_t elementCount,
                        const std::uint8_t* source, std::uint64_t elementSize,
                        nQOAPALS100::tStatus& status) noexcept = 0;
  virtual void getField(std::uint32_t fieldId, std::uint64_t firstElement, std::uint64_t elementCount,
                        std::uint8_t* destination, std::uint64_t elementSize,
                        nQOAPALS100::tStatus& status) noexcept = 0;
  // Typed access, one setter and one getter per element type.
#include "storagemap/typed_accessors_interface.inc"
  // False whenever it fails.
  virtual bool isChecksumValid(nQOAPALS100::tStatus& status) noexcept = 0;
  // The field's descriptor; an unknown id gives null and -240035.
  virtual const FieldInfo* getFieldInfo(std::uint32_t fieldId, nQOAPALS100::tStatus& status) noexcept = 0;
};

}  // namespace storagemap
