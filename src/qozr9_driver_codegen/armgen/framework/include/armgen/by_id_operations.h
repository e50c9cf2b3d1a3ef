// The map operations by id that every engine shares: the id is resolved for the operation, a refused
// id is reported at the generated caller's line, and a field is read from or placed into its
// register's shadow. The engine (Self) supplies how a definition's shadow is read, stored, flushed,
// refreshed, and written when the register keeps no shadow.
#pragma once

#include <cstdint>

#include "armgen/map_tables.h"

namespace armgen {

template <class Self>
class ByIdOperations {
 public:
  void getShadow(uint32_t id, uint64_t* value, Status& status, uint32_t line) const noexcept {
    if (status.isFatal()) return;
    const Resolved r = resolve(layout_, Op::getShadow, id);
    if (!r.found) {
      *value = 0;
      fail(status, kRefusedId, layout_.file, line);
      return;
    }
    *value = valueOf(r);
  }

  void setShadow(uint32_t id, uint64_t value, Status& status, uint32_t line) const noexcept {
    if (status.isFatal()) return;
    const Resolved r = resolve(layout_, Op::setShadow, id);
    if (!r.found) {
      fail(status, kRefusedId, layout_.file, line);
      return;
    }
    storeValue(r, value, status);
  }

  void read(uint32_t id, uint64_t* value, Status& status, uint32_t line) const noexcept {
    if (status.isFatal()) return;
    const Resolved r = resolve(layout_, Op::read, id);
    if (!r.found) {
      *value = 0;
      fail(status, kRefusedId, layout_.file, line);
      return;
    }
    self().refreshDefinition(r.definition, status);
    *value = valueOf(r);
  }

  void write(uint32_t id, uint64_t value, uint8_t force, Status& status, uint32_t line) const noexcept {
    if (status.isFatal()) return;
    const Resolved r = resolve(layout_, Op::write, id);
    if (!r.found) {
      fail(status, kRefusedId, layout_.file, line);
      return;
    }
    if (r.definition.kind == EntryKind::direct) {
      self().writeUnshadowed(r, value, status);
      return;
    }
    storeValue(r, value, status);
    self().flushDefinition(r.definition, force, status);
  }

  void flush(uint32_t id, uint8_t force, Status& status, uint32_t line) const noexcept {
    if (status.isFatal()) return;
    const Resolved r = resolve(layout_, Op::flush, id);
    if (!r.found) {
      fail(status, kRefusedId, layout_.file, line);
      return;
    }
    self().flushDefinition(r.definition, force, status);
  }

  void refresh(uint32_t id, Status& status, uint32_t line) const noexcept {
    if (status.isFatal()) return;
    const Resolved r = resolve(layout_, Op::refresh, id);
    if (!r.found) {
      fail(status, kRefusedId, layout_.file, line);
      return;
    }
    self().refreshDefinition(r.definition, status);
  }

  void describeFields(uint32_t id, uint32_t* count, uint32_t* valueClasses, uint64_t* masks, Status& status,
                      uint32_t line) const noexcept {
    describe(layout_, id, count, valueClasses, masks, status, line);
  }

 protected:
  explicit ByIdOperations(const Layout& layout) noexcept : layout_(layout) {}

  // Every listed definition in flush order; each keeps its own status so one failure stops no other.
  void flushListed(uint8_t force, Status& status) const noexcept {
    for (uint32_t i = 0; i < layout_.flushCount; ++i) {
      Status local;
      self().flushDefinition(layout_.definitions[layout_.flushOrder[i]], force, local);
      status.merge(local);
    }
  }

  void refreshListed(Status& status) const noexcept {
    for (uint32_t i = 0; i < layout_.refreshCount; ++i) {
      Status local;
      self().refreshDefinition(layout_.definitions[layout_.refreshOrder[i]], local);
      status.merge(local);
    }
  }

  const Layout& layout_;

 private:
  const Self& self() const noexcept { return static_cast<const Self&>(*this); }

  uint64_t valueOf(const Resolved& r) const noexcept {
    const uint64_t shadow = self().shadowOf(r.definition);
    return r.field < 0 ? shadow : fieldValue(layout_.fields[r.definition.firstField + r.field], shadow);
  }

  void storeValue(const Resolved& r, uint64_t value, Status& status) const noexcept {
    const Definition& d = r.definition;
    if (r.field < 0) {
      self().store(d, status, value & widthMask(d.width));
    } else {
      const FieldDef& field = layout_.fields[d.firstField + r.field];
      self().store(d, status, placeField(field, self().shadowOf(d), convertedField(field, value)));
    }
  }
};

}  // namespace armgen
