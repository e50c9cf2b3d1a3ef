/*
 * Resolves an id to a register definition and field for one operation, and converts values between
 * field and shadow form. The id is reduced to a key and searched in the operation's sorted table;
 * only a miss falls through to the blocks, whose definitions are computed on the spot. Callers
 * test found before using the result. A write passes through convertedField and then placeField, a
 * read through fieldValue.
 */
#include "armgen/map_tables.h"

#include <algorithm>

namespace armgen {
namespace {

bool opAcceptsBlock(Op op, const Block& block) noexcept {
  switch (op) {
    case Op::setShadow:
    case Op::write:
    case Op::flush:
      return block.writable != 0;
    case Op::read:
    case Op::refresh:
      return block.readable != 0;
    // These two touch no hardware, so the block's access flags do not matter.
    case Op::getShadow:
    case Op::describeFields:
      return true;
  }
  return false;
}

EntryKind kindOfWidth(uint8_t width) noexcept {
  return width == 8 ? EntryKind::bits8 : width == 16 ? EntryKind::bits16 : width == 64 ? EntryKind::bits64 : EntryKind::bits32;
}

// Registers laid out by rule are decoded by arithmetic on the key.
Resolved resolveInBlocks(const Layout& layout, Op op, uint32_t key) noexcept {
  const uint32_t offset = key & kOffsetMask;
  for (uint32_t b = 0; b < layout.blockCount; ++b) {
    const Block& block = layout.blocks[b];
    // The offset must fall exactly on a step: with first 0x100 and step 4, 0x108 matches but 0x106
    // does not.
    if (offset < block.first || offset > block.last || (offset - block.first) % block.step != 0) continue;
    // The first block holding the offset decides; a wrong side or refused operation ends the
    // search with found false.
    if ((key & kReadSideBit) != (block.readSide ? kReadSideBit : 0u) || !opAcceptsBlock(op, block)) return {};
    int16_t field = -1;
    if (!(key & kWholeBit)) {
      // The code mask below leaves out bit 24, so without this test an id with that bit set would
      // pass as a valid field.
      if (key & 0x01000000u) return {};
      const uint32_t code = key & 0x3E000000u;
      // Fields are matched by lowest bit: shift 1 reverses to 16, giving code 0x20000000.
      for (uint8_t f = 0; f < block.fieldCount && field < 0; ++f)
        if (fieldCode(layout.fields[block.firstField + f].shift) == code) field = f;
      if (field < 0) return {};
    }
    // With entryBase 10, first 0x100 and step 4, offset 0x108 gets entry 12.
    Definition definition{offset,
                          block.width,
                          kindOfWidth(block.width),
                          static_cast<uint16_t>(block.entryBase + (offset - block.first) / block.step),
                          block.firstField,
                          block.fieldCount,
                          block.strobe,
                          block.flushLine,
                          block.refreshLine,
                          block.line};
    return {definition, field, true};
  }
  return {};
}

}  // namespace

Resolved resolve(const Layout& layout, Op op, uint32_t id) noexcept {
  const bool byRegister = op == Op::flush || op == Op::refresh || op == Op::describeFields;
  // Whole-register operations accept a field's id too: 0x20000010 becomes key 0x80000010.
  const uint32_t key = byRegister ? registerKey(id) : valueKey(id);
  const IdTable& table = layout.ids[static_cast<int>(op)];
  const IdHit* end = table.hits + table.count;
  // Needs hits in ascending id order; the result is only the first id not below the key, hence the
  // equality test.
  const IdHit* hit = std::lower_bound(table.hits, end, key, [](const IdHit& h, uint32_t k) { return h.id < k; });
  if (hit != end && hit->id == key) return {layout.definitions[hit->definition], hit->field, true};
  return resolveInBlocks(layout, op, key);
}

// Shifting a 64-bit value by 64 is undefined, so full width is handled apart.
uint64_t widthMask(uint32_t width) noexcept { return width >= 64 ? ~0ull : ((1ull << width) - 1); }

uint64_t fieldValue(const FieldDef& field, uint64_t shadow) noexcept {
  const uint64_t value = (shadow & field.mask) >> field.shift;
  // A set top bit fills all higher bits: width 4 and value 0xC read back as -4 in two's
  // complement.
  if (field.conversion == Conversion::signedBits && field.width < 64 && (value >> (field.width - 1)) & 1)
    return value | ~widthMask(field.width);
  return value;
}

// A value of 2 enters a nonZero field as 1 but a bit0 field as 0.
uint64_t convertedField(const FieldDef& field, uint64_t value) noexcept {
  switch (field.conversion) {
    case Conversion::nonZero:
      return value != 0 ? 1 : 0;
    case Conversion::bit0:
      return value & 1;
    case Conversion::lowBits:
    case Conversion::signedBits:
      break;
  }
  return value & widthMask(field.width);
}

// Bits outside the mask survive: shadow 0x123, mask 0xF0, shift 4 and value 5 give 0x153.
uint64_t placeField(const FieldDef& field, uint64_t shadow, uint64_t value) noexcept {
  return (shadow & ~field.mask) | ((value << field.shift) & field.mask);
}

void describe(const Layout& layout, uint32_t id, uint32_t* count, uint32_t* valueClasses, uint64_t* masks,
              Status& status, uint32_t unknownLine) noexcept {
  if (status.isFatal()) return;
  const Resolved r = resolve(layout, Op::describeFields, id);
  if (!r.found) {
    *count = 0;
    fail(status, kUnknownDefinition, layout.file, unknownLine);
    return;
  }
  const Definition& d = r.definition;
  // Checked before either array is written; on failure count keeps the caller's capacity.
  if (*count < d.fieldCount) {
    fail(status, kCapacityTooSmall, layout.file, d.line);
    return;
  }
  *count = d.fieldCount;
  for (uint8_t f = 0; f < d.fieldCount; ++f) {
    valueClasses[f] = layout.fields[d.firstField + f].valueClass;
    masks[f] = layout.fields[d.firstField + f].mask;
  }
}

}  // namespace armgen
