/*
 * Carries out register operations from layout tables instead of per-register code. A definition's
 * kind and entry index select one element of the entry arrays, and a generic visitor runs the same
 * shadow, flush or refresh step on whichever width that is. layOut has to fill in each entry's
 * offset, window flag and owner before the other methods can use them. Errors travel in the Status
 * argument: a fatal one on arrival stops the bulk operations and direct writes before they touch
 * the bus.
 */
#include "armgen/window_engine.h"

namespace armgen::window {

// The window flag is tested before the address is formed, because the offset of a register below
// the covered region has wrapped around and must not reach the bus. Bits above the register width
// are dropped.
void writeDirect(DirectRegisterEntry& entry, uint8_t width, uint64_t value, Status& status, Where where) noexcept {
  if (status.isFatal()) return;
  if (!entry.inWindow) {
    fail(status, kOutsideWindow, where.file, where.line);
    return;
  }
  bus::store(entry.owner->windowAddress() + entry.offset, width, value & widthMask(width));
}

namespace {

// Calls visit with the entry of a definition that keeps a shadow; window maps keep none for
// 64-bit registers nor for a register without shadow.
template <class Visit>
void withShadowedEntry(const Entries& entries, const Definition& d, Visit&& visit) noexcept {
  switch (d.kind) {
    case EntryKind::bits8:
      visit(entries.bits8[d.entry]);
      break;
    case EntryKind::bits16:
      visit(entries.bits16[d.entry]);
      break;
    case EntryKind::bits32:
      visit(entries.bits32[d.entry]);
      break;
    case EntryKind::bits64:
    case EntryKind::direct:  // nothing is held back for a register without shadow
      break;
  }
}

}  // namespace

// Stays 0 for 64-bit and direct definitions, since the visitor is not called for them.
uint64_t Engine::shadowOf(const Definition& d) const noexcept {
  uint64_t value = 0;
  withShadowedEntry(entries_, d, [&](auto& entry) { value = entry.shadow; });
  return value;
}

// For a direct definition this changes nothing and leaves the status as it was.
void Engine::store(const Definition& d, Status& status, uint64_t value) const noexcept {
  withShadowedEntry(entries_, d, [&](auto& entry) { storeShadow(entry, status, value); });
}

void Engine::flushDefinition(const Definition& d, uint8_t force, Status& status) const noexcept {
  const Where where{layout_.file, d.flushLine};
  withShadowedEntry(entries_, d, [&](auto& entry) { flushEntry(entry, status, force, d.strobe, where); });
}

void Engine::refreshDefinition(const Definition& d, Status& status) const noexcept {
  const Where where{layout_.file, d.refreshLine};
  withShadowedEntry(entries_, d, [&](auto& entry) { refreshEntry(entry, status, where); });
}

// Nothing is remembered: a field write sends the field alone, every other bit 0.
void Engine::writeUnshadowed(const Resolved& r, uint64_t value, Status& status) const noexcept {
  const Definition& d = r.definition;
  // A negative field index means the whole register, so the value goes out as given, cut to the
  // width by writeDirect.
  uint64_t word = value;
  if (r.field >= 0) {
    const FieldDef& field = layout_.fields[d.firstField + r.field];
    word = placeField(field, 0, convertedField(field, value));
  }
  writeDirect(entries_.direct[d.entry], d.width, word, status, Where{layout_.file, d.flushLine});
}

void Engine::flushAll(uint8_t force, Status& status) const noexcept {
  if (status.isFatal()) return;
  flushListed(force, status);
  for (uint32_t b = 0; b < layout_.blockCount; ++b) {
    const Block& block = layout_.blocks[b];
    if (!block.writable) continue;
    // Both ends are included: first 0x10, last 0x1C and step 4 give 12 / 4 + 1 = 4 registers.
    const uint32_t count = (block.last - block.first) / block.step + 1;
    for (uint32_t i = 0; i < count; ++i) {
      // Each register starts with a fresh status, so a failure in one does not keep the next from
      // being written; merge then brings the result into the caller's status.
      Status local;
      flushEntry(entries_.bits32[block.entryBase + i], local, force, block.strobe, Where{layout_.file, block.flushLine});
      status.merge(local);
    }
  }
}

void Engine::refreshAll(Status& status) const noexcept {
  if (status.isFatal()) return;
  refreshListed(status);
  for (uint32_t b = 0; b < layout_.blockCount; ++b) {
    const Block& block = layout_.blocks[b];
    if (!block.readable) continue;
    const uint32_t count = (block.last - block.first) / block.step + 1;
    for (uint32_t i = 0; i < count; ++i) {
      // As in flushAll, a separate status lets the remaining registers load after one has failed.
      Status local;
      refreshEntry(entries_.bits32[block.entryBase + i], local, Where{layout_.file, block.refreshLine});
      status.merge(local);
    }
  }
}

// Only marks entries, without bus access; the next flush does the writing. Direct entries have no
// dirty flag and are left out.
void Engine::invalidateAll() const noexcept {
  for (uint32_t i = 0; i < layout_.entryCounts[static_cast<int>(EntryKind::bits8)]; ++i) entries_.bits8[i].dirty = 1;
  for (uint32_t i = 0; i < layout_.entryCounts[static_cast<int>(EntryKind::bits16)]; ++i) entries_.bits16[i].dirty = 1;
  for (uint32_t i = 0; i < layout_.entryCounts[static_cast<int>(EntryKind::bits32)]; ++i) entries_.bits32[i].dirty = 1;
}

namespace {

struct Placement {
  uint32_t base, first, span;
  bool rebasing;
  // Unsigned arithmetic that may wrap: base 0 and first 4 put register 8 at 4, but register 0 at
  // 0xFFFFFFFC, which inWindow flags as outside.
  uint32_t offsetOf(uint32_t registerOffset) const noexcept { return base - first + registerOffset; }
  uint8_t inWindow(uint32_t registerOffset) const noexcept {
    // The lower bound is checked first so that the subtraction cannot wrap. Comparing the distance
    // with span also avoids first + span, which could overflow. Without rebasing every register
    // counts as inside.
    return !rebasing || (registerOffset >= first && registerOffset - first < span) ? 1 : 0;
  }
};

template <class Entry>
void place(Entry& entry, const Placement& p, uint32_t registerOffset, uint64_t initial, WindowRegisterMap& map) noexcept {
  entry.offset = p.offsetOf(registerOffset);
  // Direct entries have no shadow member, so the reset is compiled only for the other entry types.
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

// Resets shadows to their initial values and clears dirty flags, so values not yet flushed are
// lost.
void Engine::layOut(bool rebasing) const noexcept {
  const Placement p{map_.baseOffset(), map_.firstCoveredOffset(), map_.coveredSpan(), rebasing};
  placeAll(entries_.bits8, layout_, EntryKind::bits8, p, map_);
  placeAll(entries_.bits16, layout_, EntryKind::bits16, p, map_);
  placeAll(entries_.bits32, layout_, EntryKind::bits32, p, map_);
  placeAll(entries_.direct, layout_, EntryKind::direct, p, map_);
  for (uint32_t b = 0; b < layout_.blockCount; ++b) {
    const Block& block = layout_.blocks[b];
    const uint32_t count = (block.last - block.first) / block.step + 1;
    // Block registers have no row in the init tables: their offsets follow from first and step,
    // and their shadows start at 0.
    for (uint32_t i = 0; i < count; ++i) place(entries_.bits32[block.entryBase + i], p, block.first + i * block.step, 0, map_);
  }
}

}  // namespace armgen::window
