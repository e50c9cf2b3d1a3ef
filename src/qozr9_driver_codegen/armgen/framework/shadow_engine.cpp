/*
 * Carries out map operations on typed shadow arrays and moves values between them and the
 * registers. Engine methods pick a shadow through withShadow, then apply the header's shadow
 * templates, which call loadRegister or storeRegister for the map's back end. Setting a shadow
 * stays in memory until a flush. initialise must run before any flush or refresh, because those
 * reach the hardware through each shadow's owner.
 */
#include "armgen/shadow_engine.h"

#include "armgen/bus_access.h"

namespace armgen::shadow {

uint64_t loadRegister(ShadowRegisterMap& map, Backend backend, uint32_t offset, uint8_t width, Status& status) noexcept {
  switch (backend) {
    case Backend::chip:
      // Memory access reports nothing into status; only the port and I2C paths pass it on.
      return bus::load(map.mapWindow()->address + offset, width);
    case Backend::port: {
      // Gives a defined result if the accessor fails without setting it; refreshShadow then
      // discards the value because status holds an error.
      uint32_t value = 0;
      map.portAccessor()->readRegister(offset, &value, status);
      return value;
    }
    case Backend::i2c: {
      uint8_t bytes[2] = {0, 0};
      map.i2cPort()->readRegister16(static_cast<uint8_t>(offset), bytes, status);
      // Bytes 0x12 and 0x34 combine to 0x1234.
      return (static_cast<uint64_t>(bytes[0]) << 8) | bytes[1];
    }
  }
  return 0;
}

void storeRegister(ShadowRegisterMap& map, Backend backend, uint32_t offset, uint8_t width, uint64_t value,
                   Status& status) noexcept {
  switch (backend) {
    case Backend::chip:
      bus::store(map.mapWindow()->address + offset, width, value);
      break;
    case Backend::port:
      map.portAccessor()->writeRegister(offset, static_cast<uint32_t>(value), status);
      break;
    case Backend::i2c:
      // The port takes an 8-bit pointer and value, so only the low byte of each is sent.
      map.i2cPort()->writeRegister8(static_cast<uint8_t>(offset), static_cast<uint8_t>(value), status);
      break;
  }
}

namespace {

// Calls visit with the shadow a definition keeps; a register without shadow has none to visit.
template <class Visit>
void withShadow(const Shadows& shadows, const Definition& d, Visit&& visit) noexcept {
  // Each kind has its own array and element type, so visit must be a generic callable; entry
  // counts within that kind's array only.
  switch (d.kind) {
    case EntryKind::bits8:
      visit(shadows.bits8[d.entry]);
      break;
    case EntryKind::bits16:
      visit(shadows.bits16[d.entry]);
      break;
    case EntryKind::bits32:
      visit(shadows.bits32[d.entry]);
      break;
    case EntryKind::bits64:
      visit(shadows.bits64[d.entry]);
      break;
    case EntryKind::direct:
      break;
  }
}

}  // namespace

uint64_t Engine::shadowOf(const Definition& d) const noexcept {
  // Stays 0 for a definition without shadow, since visit is not called then.
  uint64_t value = 0;
  withShadow(shadows_, d, [&](auto& shadow) { value = shadow.value; });
  return value;
}

void Engine::store(const Definition& d, Status& status, uint64_t value) const noexcept {
  // Storing an equal value leaves the dirty flag as it was, so a later unforced flush may have
  // nothing to send.
  withShadow(shadows_, d, [&](auto& shadow) { storeShadow(shadow, status, value); });
}

void Engine::flushDefinition(const Definition& d, uint8_t force, Status& status) const noexcept {
  // The strobe goes out once: shadow 0x81 with strobe 0x80 is stored as 0x81, then kept as 0x01.
  withShadow(shadows_, d, [&](auto& shadow) { flushShadow(shadow, backend_, d.offset, d.strobe, status, force); });
}

void Engine::refreshDefinition(const Definition& d, Status& status) const noexcept {
  // A successful read replaces the whole shadow and clears dirty, so changes not yet flushed are
  // lost.
  withShadow(shadows_, d, [&](auto& shadow) { refreshShadow(shadow, backend_, d.offset, status); });
}

// Shadow maps list no register without shadow: there is nothing to write.
void Engine::writeUnshadowed(const Resolved&, uint64_t, Status&) const noexcept {}

void Engine::flushAll(uint8_t force, Status& status) const noexcept {
  // Needed here because flushListed gives each register a fresh status, which would hide an
  // earlier error and let the stores go ahead.
  if (status.isFatal()) return;
  flushListed(force, status);
}

void Engine::refreshAll(Status& status) const noexcept {
  // Same guard as in flushAll: the fresh statuses in refreshListed would not see the caller's
  // error.
  if (status.isFatal()) return;
  refreshListed(status);
}

namespace {

template <class Shadow>
void setDirty(Shadow* shadows, uint32_t count) noexcept {
  for (uint32_t i = 0; i < count; ++i) shadows[i].dirty = 1;
}

template <class Shadow>
void initialiseAll(Shadow* shadows, const Layout& layout, EntryKind kind, ShadowRegisterMap& map) noexcept {
  const int k = static_cast<int>(kind);
  // Initial values lie in entry order, so one index serves both arrays.
  for (uint32_t i = 0; i < layout.initCounts[k]; ++i) {
    shadows[i].value = static_cast<decltype(shadows[i].value)>(layout.inits[k][i].initial);
    shadows[i].dirty = 0;
    // Lets flushShadow and refreshShadow find the window or port from the shadow alone.
    shadows[i].owner = &map;
  }
}

}  // namespace

// Shadow values are kept; marking them dirty makes the next flush write them even without force. A
// refresh instead clears the mark.
void Engine::invalidateAll() const noexcept {
  setDirty(shadows_.bits8, layout_.entryCounts[static_cast<int>(EntryKind::bits8)]);
  setDirty(shadows_.bits16, layout_.entryCounts[static_cast<int>(EntryKind::bits16)]);
  setDirty(shadows_.bits32, layout_.entryCounts[static_cast<int>(EntryKind::bits32)]);
  setDirty(shadows_.bits64, layout_.entryCounts[static_cast<int>(EntryKind::bits64)]);
}

// Writes only memory, so the registers keep their contents, and clean flags mean an unforced flush
// sends none of these initial values.
void Engine::initialise(ShadowRegisterMap& map) const noexcept {
  initialiseAll(shadows_.bits8, layout_, EntryKind::bits8, map);
  initialiseAll(shadows_.bits16, layout_, EntryKind::bits16, map);
  initialiseAll(shadows_.bits32, layout_, EntryKind::bits32, map);
  initialiseAll(shadows_.bits64, layout_, EntryKind::bits64, map);
}

}  // namespace armgen::shadow
