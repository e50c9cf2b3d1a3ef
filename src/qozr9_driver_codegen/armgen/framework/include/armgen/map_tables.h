// The constant tables a generated map is made of, and the id rules every map shares.
#pragma once

#include <cstdint>

#include "armgen/register_map.h"

namespace armgen {

// Id layout: bits 0-23 offset, bit 24 always 0, bits 25-29 the field's lowest bit with its five
// bits reversed, bit 30 the read side, bit 31 the whole register.
inline constexpr uint32_t kWholeBit = 0x80000000u;
inline constexpr uint32_t kReadSideBit = 0x40000000u;
inline constexpr uint32_t kOffsetMask = 0x00FFFFFFu;
inline constexpr uint32_t kFieldCodeMask = 0x3F000000u;  // bits 24-29

constexpr uint32_t fieldCode(uint32_t lowestBit) noexcept {
  uint32_t code = 0;
  for (int i = 0; i < 5; ++i) code |= ((lowestBit >> i) & 1u) << (4 - i);
  return code << 25;
}
// The key of getShadow, setShadow, read and write: field bits dropped from whole-register ids.
constexpr uint32_t valueKey(uint32_t id) noexcept { return (id & kWholeBit) ? (id & 0xC0FFFFFFu) : id; }
// The key of flush, refresh and describeFields: always a whole register, side kept.
constexpr uint32_t registerKey(uint32_t id) noexcept { return (id & 0xC0FFFFFFu) | kWholeBit; }

// Value class of a field by its width: 0 one bit, 1 up to 8, 2 up to 16, 3 wider.
constexpr uint8_t valueClassOf(uint32_t width) noexcept {
  return width <= 1 ? 0 : width <= 8 ? 1 : width <= 16 ? 2 : 3;
}

enum class Op : uint8_t { getShadow, setShadow, read, write, flush, refresh, describeFields };
inline constexpr int kOpCount = 7;

enum class EntryKind : uint8_t { bits8, bits16, bits32, bits64, direct };

// How a written value enters a field.
enum class Conversion : uint8_t {
  lowBits,   // the value's low bits, as many as the field is wide
  nonZero,   // one bit: 1 for any non-zero value
  bit0,      // one bit: the value's lowest bit
  signedBits // as lowBits; read back sign-extended from the field's width
};

struct FieldDef {
  uint64_t mask;
  uint8_t shift;
  uint8_t width;
  uint8_t valueClass;
  Conversion conversion;
};

// One register definition: a register, or one side of a split register.
struct Definition {
  uint32_t offset;
  uint8_t width;
  EntryKind kind;
  uint16_t entry;       // index into the entries of its kind
  uint16_t firstField;  // into Layout::fields
  uint8_t fieldCount;
  uint64_t strobe;      // cleared from the shadow after every successful store
  uint32_t flushLine;   // lines of the register type's accessors in the generated source
  uint32_t refreshLine;
  uint32_t line;        // the definition's own line (describeFields capacity check)
};

// A register family laid out by rule (the slot RAM): entries entryBase + (offset - first) / step.
struct Block {
  uint32_t first;
  uint32_t last;
  uint32_t step;
  uint16_t entryBase;
  uint8_t width;
  uint8_t readSide;  // ids carry bit 30
  uint8_t writable;
  uint8_t readable;
  uint16_t firstField;
  uint8_t fieldCount;
  uint64_t strobe;
  uint32_t flushLine;
  uint32_t refreshLine;
  uint32_t line;
};

// An accepted id: its definition and field (-1: the whole register).
struct IdHit {
  uint32_t id;
  uint16_t definition;
  int16_t field;
};
struct IdTable {
  const IdHit* hits;  // sorted by id
  uint32_t count;
};

struct EntryInit {
  uint32_t offset;   // register offset
  uint64_t initial;  // initial shadow
};

struct Layout {
  const char* file;  // the header path text recorded in failures
  const Definition* definitions;
  uint32_t definitionCount;
  const FieldDef* fields;
  IdTable ids[kOpCount];
  const uint16_t* flushOrder;  // shadowed write-side definitions in entry order
  uint32_t flushCount;
  const uint16_t* refreshOrder;  // readable definitions in entry order
  uint32_t refreshCount;
  const Block* blocks;
  uint32_t blockCount;
  const EntryInit* inits[5];  // per EntryKind, listed registers in entry order (blocks follow them)
  uint32_t initCounts[5];
  uint32_t entryCounts[5];  // per EntryKind, blocks included
};

// What an id names for one operation.
struct Resolved {
  Definition definition;
  int16_t field;  // -1: whole register
  bool found;
};

Resolved resolve(const Layout& layout, Op op, uint32_t id) noexcept;

// Value conversions shared by every back end.
uint64_t widthMask(uint32_t width) noexcept;
uint64_t fieldValue(const FieldDef& field, uint64_t shadow) noexcept;
uint64_t placeField(const FieldDef& field, uint64_t shadow, uint64_t value) noexcept;
uint64_t convertedField(const FieldDef& field, uint64_t value) noexcept;

// describeFields once the id is resolved (or not): the shared steps of every back end.
void describe(const Layout& layout, uint32_t id, uint32_t* count, uint32_t* valueClasses, uint64_t* masks,
              Status& status, uint32_t unknownLine) noexcept;

inline void fail(Status& status, int32_t code, const char* file, uint32_t line) noexcept {
  status.setCodeIfMoreSevere(code, kComponent, file, line);
}

}  // namespace armgen
