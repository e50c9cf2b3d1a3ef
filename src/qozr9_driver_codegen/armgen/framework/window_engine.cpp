#include "armgen/window_engine.h"

namespace armgen::window {

void writeDirect(DirectRegisterEntry& entry, uint8_t width, uint64_t value, Status& status, Where where) noexcept {
  if (status.isFatal()) return;
  if (!entry.inWindow) {
    fail(status, kOutsideWindow, where.file, where.line);
    return;
  }
  bus::store(entry.owner->windowAddress() + entry.offset, width, value & widthMask(width));
}

uint64_t Engine::shadowOf(const Definition& d) const noexcept {
  switch (d.kind) {
    case EntryKind::bits8:
      return entries_.bits8[d.entry].shadow;
    case EntryKind::bits16:
      return entries_.bits16[d.entry].shadow;
    case EntryKind::bits32:
      return entries_.bits32[d.entry].shadow;
    case EntryKind::bits64:
    case EntryKind::direct:
      break;
  }
  return 0;
}

void Engine::store(const Definition& d, Status& status, uint64_t value) const noexcept {
  switch (d.kind) {
    case EntryKind::bits8:
      storeShadow(entries_.bits8[d.entry], status, value);
      break;
    case EntryKind::bits16:
      storeShadow(entries_.bits16[d.entry], status, value);
      break;
    case EntryKind::bits32:
      storeShadow(entries_.bits32[d.entry], status, value);
      break;
    case EntryKind::bits64:
    case EntryKind::direct:
      break;
  }
}

void Engine::flushDefinition(const Definition& d, uint8_t force, Status& status) const noexcept {
  const Where where{layout_.file, d.flushLine};
  switch (d.kind) {
    case EntryKind::bits8:
      flushEntry(entries_.bits8[d.entry], status, force, d.strobe, where);
      break;
    case EntryKind::bits16:
      flushEntry(entries_.bits16[d.entry], status, force, d.strobe, where);
      break;
    case EntryKind::bits32:
      flushEntry(entries_.bits32[d.entry], status, force, d.strobe, where);
      break;
    case EntryKind::bits64:
    case EntryKind::direct:  // nothing is held back for a register without shadow
      break;
  }
}

void Engine::refreshDefinition(const Definition& d, Status& status) const noexcept {
  const Where where{layout_.file, d.refreshLine};
  switch (d.kind) {
    case EntryKind::bits8:
      refreshEntry(entries_.bits8[d.entry], status, where);
      break;
    case EntryKind::bits16:
      refreshEntry(entries_.bits16[d.entry], status, where);
      break;
    case EntryKind::bits32:
      refreshEntry(entries_.bits32[d.entry], status, where);
      break;
    case EntryKind::bits64:
    case EntryKind::direct:
      break;
  }
}

void Engine::getShadow(uint32_t id, uint64_t* value, Status& status, uint32_t line) const noexcept {
  if (status.isFatal()) return;
  const Resolved r = resolve(layout_, Op::getShadow, id);
  if (!r.found) {
    *value = 0;
    fail(status, kRefusedId, layout_.file, line);
    return;
  }
  const uint64_t shadow = shadowOf(r.definition);
  *value = r.field < 0 ? shadow : fieldValue(layout_.fields[r.definition.firstField + r.field], shadow);
}

void Engine::setShadow(uint32_t id, uint64_t value, Status& status, uint32_t line) const noexcept {
  if (status.isFatal()) return;
  const Resolved r = resolve(layout_, Op::setShadow, id);
  if (!r.found) {
    fail(status, kRefusedId, layout_.file, line);
    return;
  }
  const Definition& d = r.definition;
  if (r.field < 0) {
    store(d, status, value & widthMask(d.width));
  } else {
    const FieldDef& field = layout_.fields[d.firstField + r.field];
    store(d, status, placeField(field, shadowOf(d), convertedField(field, value)));
  }
}

void Engine::read(uint32_t id, uint64_t* value, Status& status, uint32_t line) const noexcept {
  if (status.isFatal()) return;
  const Resolved r = resolve(layout_, Op::read, id);
  if (!r.found) {
    *value = 0;
    fail(status, kRefusedId, layout_.file, line);
    return;
  }
  refreshDefinition(r.definition, status);
  const uint64_t shadow = shadowOf(r.definition);
  *value = r.field < 0 ? shadow : fieldValue(layout_.fields[r.definition.firstField + r.field], shadow);
}

void Engine::write(uint32_t id, uint64_t value, uint8_t force, Status& status, uint32_t line) const noexcept {
  if (status.isFatal()) return;
  const Resolved r = resolve(layout_, Op::write, id);
  if (!r.found) {
    fail(status, kRefusedId, layout_.file, line);
    return;
  }
  const Definition& d = r.definition;
  if (d.kind == EntryKind::direct) {
    // Nothing is remembered: a field write sends the field alone, every other bit 0.
    const uint64_t word = r.field < 0 ? value : placeField(layout_.fields[d.firstField + r.field], 0,
                                                           convertedField(layout_.fields[d.firstField + r.field], value));
    writeDirect(entries_.direct[d.entry], d.width, word, status, Where{layout_.file, d.flushLine});
    return;
  }
  if (r.field < 0) {
    store(d, status, value & widthMask(d.width));
  } else {
    const FieldDef& field = layout_.fields[d.firstField + r.field];
    store(d, status, placeField(field, shadowOf(d), convertedField(field, value)));
  }
  flushDefinition(d, force, status);
}

void Engine::flush(uint32_t id, uint8_t force, Status& status, uint32_t line) const noexcept {
  if (status.isFatal()) return;
  const Resolved r = resolve(layout_, Op::flush, id);
  if (!r.found) {
    fail(status, kRefusedId, layout_.file, line);
    return;
  }
  flushDefinition(r.definition, force, status);
}

void Engine::refresh(uint32_t id, Status& status, uint32_t line) const noexcept {
  if (status.isFatal()) return;
  const Resolved r = resolve(layout_, Op::refresh, id);
  if (!r.found) {
    fail(status, kRefusedId, layout_.file, line);
    return;
  }
  refreshDefinition(r.definition, status);
}

void Engine::describeFields(uint32_t id, uint32_t* count, uint32_t* valueClasses, uint64_t* masks, Status& status,
                            uint32_t line) const noexcept {
  describe(layout_, id, count, valueClasses, masks, status, line);
}

void Engine::flushAll(uint8_t force, Status& status) const noexcept {
  if (status.isFatal()) return;
  for (uint32_t i = 0; i < layout_.flushCount; ++i) {
    Status local;
    flushDefinition(layout_.definitions[layout_.flushOrder[i]], force, local);
    status.merge(local);
  }
  for (uint32_t b = 0; b < layout_.blockCount; ++b) {
    const Block& block = layout_.blocks[b];
    if (!block.writable) continue;
    const uint32_t count = (block.last - block.first) / block.step + 1;
    for (uint32_t i = 0; i < count; ++i) {
      Status local;
      flushEntry(entries_.bits32[block.entryBase + i], local, force, block.strobe, Where{layout_.file, block.flushLine});
      status.merge(local);
    }
  }
}

void Engine::refreshAll(Status& status) const noexcept {
  if (status.isFatal()) return;
  for (uint32_t i = 0; i < layout_.refreshCount; ++i) {
    Status local;
    refreshDefinition(layout_.definitions[layout_.refreshOrder[i]], local);
    status.merge(local);
  }
  for (uint32_t b = 0; b < layout_.blockCount; ++b) {
    const Block& block = layout_.blocks[b];
    if (!block.readable) continue;
    const uint32_t count = (block.last - block.first) / block.step + 1;
    for (uint32_t i = 0; i < count; ++i) {
      Status local;
      refreshEntry(entries_.bits32[block.entryBase + i], local, Where{layout_.file, block.refreshLine});
      status.merge(local);
    }
  }
}

void Engine::invalidateAll() const noexcept {
  for (uint32_t i = 0; i < layout_.entryCounts[static_cast<int>(EntryKind::bits8)]; ++i) entries_.bits8[i].dirty = 1;
  for (uint32_t i = 0; i < layout_.entryCounts[static_cast<int>(EntryKind::bits16)]; ++i) entries_.bits16[i].dirty = 1;
  for (uint32_t i = 0; i < layout_.entryCounts[static_cast<int>(EntryKind::bits32)]; ++i) entries_.bits32[i].dirty = 1;
}

namespace {

struct Placement {
  uint32_t base, first, span;
  bool rebasing;
  uint32_t offsetOf(uint32_t registerOffset) const noexcept { return base - first + registerOffset; }
  uint8_t inWindow(uint32_t registerOffset) const noexcept {
    return !rebasing || (registerOffset >= first && registerOffset - first < span) ? 1 : 0;
  }
};

template <class Entry>
void place(Entry& entry, const Placement& p, uint32_t registerOffset, uint64_t initial, WindowRegisterMap& map) noexcept {
  entry.offset = p.offsetOf(registerOffset);
  if constexpr (requires { entry.shadow; }) {
    entry.shadow = static_cast<decltype(entry.shadow)>(initial);
    entry.dirty = 0;
  }
  entry.inWindow = p.inWindow(registerOffset);
  entry.owner = &map;
}

template <class Entry>
void placeAll(Entry* entries, const Layout& layout, EntryKind kind, const Placement& p, WindowRegisterMap& map) noexcept {
  const int k = static_cast<int>(kind);
  for (uint32_t i = 0; i < layout.initCounts[k]; ++i)
    place(entries[i], p, layout.inits[k][i].offset, layout.inits[k][i].initial, map);
}

}  // namespace

void Engine::layOut(bool rebasing) const noexcept {
  const Placement p{map_.baseOffset(), map_.firstCoveredOffset(), map_.coveredSpan(), rebasing};
  placeAll(entries_.bits8, layout_, EntryKind::bits8, p, map_);
  placeAll(entries_.bits16, layout_, EntryKind::bits16, p, map_);
  placeAll(entries_.bits32, layout_, EntryKind::bits32, p, map_);
  placeAll(entries_.direct, layout_, EntryKind::direct, p, map_);
  for (uint32_t b = 0; b < layout_.blockCount; ++b) {
    const Block& block = layout_.blocks[b];
    const uint32_t count = (block.last - block.first) / block.step + 1;
    for (uint32_t i = 0; i < count; ++i) place(entries_.bits32[block.entryBase + i], p, block.first + i * block.step, 0, map_);
  }
}

}  // namespace armgen::window
