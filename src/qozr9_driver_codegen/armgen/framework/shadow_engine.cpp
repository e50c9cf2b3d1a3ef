#include "armgen/shadow_engine.h"

#include "armgen/bus_access.h"

namespace armgen::shadow {

uint64_t loadRegister(ShadowRegisterMap& map, Backend backend, uint32_t offset, uint8_t width, Status& status) noexcept {
  switch (backend) {
    case Backend::chip:
      return bus::load(map.mapWindow()->address + offset, width);
    case Backend::port: {
      uint32_t value = 0;
      map.portAccessor()->readRegister(offset, &value, status);
      return value;
    }
    case Backend::i2c: {
      uint8_t bytes[2] = {0, 0};
      map.i2cPort()->readRegister16(static_cast<uint8_t>(offset), bytes, status);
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
      map.i2cPort()->writeRegister8(static_cast<uint8_t>(offset), static_cast<uint8_t>(value), status);
      break;
  }
}

uint64_t Engine::shadowOf(const Definition& d) const noexcept {
  switch (d.kind) {
    case EntryKind::bits8:
      return shadows_.bits8[d.entry].value;
    case EntryKind::bits16:
      return shadows_.bits16[d.entry].value;
    case EntryKind::bits32:
      return shadows_.bits32[d.entry].value;
    case EntryKind::bits64:
      return shadows_.bits64[d.entry].value;
    case EntryKind::direct:
      break;
  }
  return 0;
}

void Engine::store(const Definition& d, Status& status, uint64_t value) const noexcept {
  switch (d.kind) {
    case EntryKind::bits8:
      storeShadow(shadows_.bits8[d.entry], status, value);
      break;
    case EntryKind::bits16:
      storeShadow(shadows_.bits16[d.entry], status, value);
      break;
    case EntryKind::bits32:
      storeShadow(shadows_.bits32[d.entry], status, value);
      break;
    case EntryKind::bits64:
      storeShadow(shadows_.bits64[d.entry], status, value);
      break;
    case EntryKind::direct:
      break;
  }
}

void Engine::flushDefinition(const Definition& d, uint8_t force, Status& status) const noexcept {
  switch (d.kind) {
    case EntryKind::bits8:
      flushShadow(shadows_.bits8[d.entry], backend_, d.offset, d.strobe, status, force);
      break;
    case EntryKind::bits16:
      flushShadow(shadows_.bits16[d.entry], backend_, d.offset, d.strobe, status, force);
      break;
    case EntryKind::bits32:
      flushShadow(shadows_.bits32[d.entry], backend_, d.offset, d.strobe, status, force);
      break;
    case EntryKind::bits64:
      flushShadow(shadows_.bits64[d.entry], backend_, d.offset, d.strobe, status, force);
      break;
    case EntryKind::direct:
      break;
  }
}

void Engine::refreshDefinition(const Definition& d, Status& status) const noexcept {
  switch (d.kind) {
    case EntryKind::bits8:
      refreshShadow(shadows_.bits8[d.entry], backend_, d.offset, status);
      break;
    case EntryKind::bits16:
      refreshShadow(shadows_.bits16[d.entry], backend_, d.offset, status);
      break;
    case EntryKind::bits32:
      refreshShadow(shadows_.bits32[d.entry], backend_, d.offset, status);
      break;
    case EntryKind::bits64:
      refreshShadow(shadows_.bits64[d.entry], backend_, d.offset, status);
      break;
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
}

void Engine::refreshAll(Status& status) const noexcept {
  if (status.isFatal()) return;
  for (uint32_t i = 0; i < layout_.refreshCount; ++i) {
    Status local;
    refreshDefinition(layout_.definitions[layout_.refreshOrder[i]], local);
    status.merge(local);
  }
}

namespace {

template <class Shadow>
void setDirty(Shadow* shadows, uint32_t count) noexcept {
  for (uint32_t i = 0; i < count; ++i) shadows[i].dirty = 1;
}

template <class Shadow>
void initialiseAll(Shadow* shadows, const Layout& layout, EntryKind kind, ShadowRegisterMap& map) noexcept {
  const int k = static_cast<int>(kind);
  for (uint32_t i = 0; i < layout.initCounts[k]; ++i) {
    shadows[i].value = static_cast<decltype(shadows[i].value)>(layout.inits[k][i].initial);
    shadows[i].dirty = 0;
    shadows[i].owner = &map;
  }
}

}  // namespace

void Engine::invalidateAll() const noexcept {
  setDirty(shadows_.bits8, layout_.entryCounts[static_cast<int>(EntryKind::bits8)]);
  setDirty(shadows_.bits16, layout_.entryCounts[static_cast<int>(EntryKind::bits16)]);
  setDirty(shadows_.bits32, layout_.entryCounts[static_cast<int>(EntryKind::bits32)]);
  setDirty(shadows_.bits64, layout_.entryCounts[static_cast<int>(EntryKind::bits64)]);
}

void Engine::initialise(ShadowRegisterMap& map) const noexcept {
  initialiseAll(shadows_.bits8, layout_, EntryKind::bits8, map);
  initialiseAll(shadows_.bits16, layout_, EntryKind::bits16, map);
  initialiseAll(shadows_.bits32, layout_, EntryKind::bits32, map);
  initialiseAll(shadows_.bits64, layout_, EntryKind::bits64, map);
}

}  // namespace armgen::shadow
