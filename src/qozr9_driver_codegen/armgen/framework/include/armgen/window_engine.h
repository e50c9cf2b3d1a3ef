// The engine of the window maps (module FPGA and timing chip): per-register steps that the
// generated accessors call, and the map operations over a generated layout.
#pragma once

#include <cstdint>

#include "armgen/bus_access.h"
#include "armgen/by_id_operations.h"
#include "armgen/map_tables.h"

namespace armgen::window {

// Where a failing check lies: the map's header path and a line of its generated source.
struct Where {
  const char* file;
  uint32_t line;
};

// Writes the shadow when dirty or forced; a register outside its region is not touched and keeps
// its dirty flag. The strobe bits leave the shadow only after a successful store.
template <class Entry>
void flushEntry(Entry& entry, Status& status, uint8_t force, uint64_t strobe, Where where) noexcept {
  if (status.isFatal()) return;
  if (!force && !entry.dirty) return;
  if (!entry.inWindow) {
    fail(status, kOutsideWindow, where.file, where.line);
    return;
  }
  bus::store(entry.owner->windowAddress() + entry.offset, sizeof(entry.shadow) * 8, entry.shadow);
  if (status.isNotFatal()) {
    entry.shadow = static_cast<decltype(entry.shadow)>(entry.shadow & ~strobe);
    entry.dirty = 0;
  }
}

template <class Entry>
void refreshEntry(Entry& entry, Status& status, Where where) noexcept {
  if (status.isFatal()) return;
  if (!entry.inWindow) {
    fail(status, kOutsideWindow, where.file, where.line);
    return;
  }
  const uint64_t value = bus::load(entry.owner->windowAddress() + entry.offset, sizeof(entry.shadow) * 8);
  if (status.isNotFatal()) {
    entry.shadow = static_cast<decltype(entry.shadow)>(value);
    entry.dirty = 0;
  }
}

// Stores a new shadow; dirty only when it changed.
template <class Entry>
Entry& storeShadow(Entry& entry, Status& status, uint64_t value) noexcept {
  const auto next = static_cast<decltype(entry.shadow)>(value);
  if (status.isNotFatal() && next != entry.shadow) {
    entry.shadow = next;
    entry.dirty = 1;
  }
  return entry;
}

template <class Entry>
Entry& setField(Entry& entry, Status& status, uint64_t value, const FieldDef& field) noexcept {
  return storeShadow(entry, status, placeField(field, entry.shadow, convertedField(field, value)));
}

// A register without shadow: the value goes to the hardware at once.
void writeDirect(DirectRegisterEntry& entry, uint8_t width, uint64_t value, Status& status, Where where) noexcept;

// The entry arrays of one map, by kind.
struct Entries {
  RegisterEntry8* bits8;
  RegisterEntry16* bits16;
  RegisterEntry* bits32;
  DirectRegisterEntry* direct;
};

// The map operations over a layout. Lines are those of the generated operation that called.
class Engine : public ByIdOperations<Engine> {
 public:
  Engine(const Layout& layout, Entries entries, WindowRegisterMap& map) noexcept
      : ByIdOperations(layout), entries_(entries), map_(map) {}

  void flushAll(uint8_t force, Status& status) const noexcept;
  void refreshAll(Status& status) const noexcept;
  void invalidateAll() const noexcept;
  // Entries laid out from the window values; with resetShadows, initial shadows and clean flags.
  void layOut(bool rebasing) const noexcept;

 private:
  friend class ByIdOperations<Engine>;

  uint64_t shadowOf(const Definition& definition) const noexcept;
  void store(const Definition& definition, Status& status, uint64_t value) const noexcept;
  void flushDefinition(const Definition& definition, uint8_t force, Status& status) const noexcept;
  void refreshDefinition(const Definition& definition, Status& status) const noexcept;
  void writeUnshadowed(const Resolved& resolved, uint64_t value, Status& status) const noexcept;

  Entries entries_;
  WindowRegisterMap& map_;
};

}  // namespace armgen::window
