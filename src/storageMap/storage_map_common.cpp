/*
 * Implements field access, checksum handling, flush and refresh for a storage map that lies in a
 * device window. Every field access goes through checkAccess first, then element by element
 * through elementOffset to the window, with scalars converted between the caller's and the
 * record's byte layout on the way. Raw access moves bytes of a size the caller states, while typed
 * access also requires the field's declared type. Status is shared by all steps: a negative code
 * stops the element loops, and elements written before the failure stay written. The stored
 * checksum is brought up to date only by flush, so after a field write it can be stale until then.
 */
#include "storagemap/storage_map_common.h"

#include <cstring>
#include <memory>
#include <new>

#include "qoapal/debug_print.h"
#include "storagemap/codes.h"
#ifdef STORAGEMAP_KERNEL_TRACE
#include "storagemap/kernel_trace_line.h"
#endif

namespace storagemap {
namespace {

// Largest element, in bytes, that is converted. It also sizes the buffers that flush and
// isChecksumValid use for the checksum element.
constexpr std::uint64_t kScratchSize = 16;

// In the driver the diagnostics go to the kernel trace.
#ifdef STORAGEMAP_KERNEL_TRACE
#define STORAGEMAP_TRACE(...) storagemap::kernelTraceLine(__FILE__, __LINE__, __VA_ARGS__)
#else
#define STORAGEMAP_TRACE(...) qosdbg_printLocated(nQOAPAL000::tSourceLocation{__FILE__, __LINE__, "\n"}, __VA_ARGS__)
#endif

}  // namespace

// Both checksum and checksumField may be null. If either is, flush skips the checksum step and
// isChecksumValid fails with kNoChecksum.
StorageMapCommon::StorageMapCommon(const char* version, const char* oldestCompatibleVersion, std::uint32_t byteOrder,
                                   std::uint64_t windowOffset, std::uint64_t size, const ChecksumInterface* checksum,
                                   const FieldInfo* checksumField, devicewindow::DeviceWindow& window,
                                   nQOAPALS100::tStatus& status, const char* component) noexcept
    : StorageMap(version, oldestCompatibleVersion, status, component),
      byteOrder_(byteOrder),
      windowOffset_(windowOffset),
      size_(size),
      checksum_(checksum),
      checksumField_(checksumField),
      window_(window),
      component_(component) {}

// Returns the field only when every check passes; otherwise it returns null with the reason
// recorded in status, so callers need to test just the pointer. Raw access compares elementSize
// with the field's size and ignores typeId, which is why raw callers pass 0 for it. Typed access
// compares the type, and the size too unless the type is text.
const FieldInfo* StorageMapCommon::checkAccess(std::uint32_t fieldId, std::uint64_t first, std::uint64_t count,
                                               const void* buffer, bool write, Access access,
                                               std::uint64_t elementSize, std::int32_t typeId,
                                               nQOAPALS100::tStatus& status) noexcept {
  const FieldInfo* field = getFieldInfo(fieldId, status);
  if (field == nullptr) {
    status.setCodeIfMoreSevere(kUnknownField, component_, __FILE__, __LINE__);
    return nullptr;
  }
  if (buffer == nullptr) {
    status.setCodeIfMoreSevere(kNullBuffer, component_, __FILE__, __LINE__);
    return nullptr;
  }
  // Written so that it cannot wrap.
  if (first >= field->elementCount || count > field->elementCount - first) {
    // With elementCount 8 and first 6, a count of 2 passes and a count of 3 ends here, as only 8 -
    // 6 = 2 elements are left. First 8 fails even with count 0, because first must name an
    // existing element.
    status.setCodeIfMoreSevere(kOutOfRange, component_, __FILE__, __LINE__);
    return nullptr;
  }
  if (access == Access::Raw && elementSize != field->elementSize) {
    STORAGEMAP_TRACE("Failed: Input size does not match field size.");
    STORAGEMAP_TRACE("%s", field->name);
    STORAGEMAP_TRACE("%llu", static_cast<unsigned long long>(elementSize));
    STORAGEMAP_TRACE("%llu", static_cast<unsigned long long>(field->elementSize));
    status.setCodeIfMoreSevere(kElementSizeMismatch, component_, __FILE__, __LINE__);
    return nullptr;
  }
  // Applies to raw and typed writes alike, since both come through here. Only flush stores a
  // checksum, and it does so by calling writeScalar directly.
  if (write && checksumField_ != nullptr && field->id == checksumField_->id) {
    STORAGEMAP_TRACE("Failed: A checksum field is read-only. You cannot set it!");
    STORAGEMAP_TRACE("%s", field->name);
    status.setCodeIfMoreSevere(kChecksumReadOnly, component_, __FILE__, __LINE__);
    return nullptr;
  }
  if (access == Access::Typed) {
    // The type must match exactly; a value is never converted from one element type to another.
    if (field->type != typeId) {
      status.setCodeIfMoreSevere(kWrongElementType, component_, __FILE__, __LINE__);
      return nullptr;
    }
    // A field whose size disagrees with its declared type would overrun the caller's values.
    if (!isTextElementType(typeId) && field->elementSize != elementSize) {
      status.setCodeIfMoreSevere(kElementSizeMismatch, component_, __FILE__, __LINE__);
      return nullptr;
    }
  }
  return field;
}

// Elements lie stride bytes apart, which may differ from their size. With windowOffset_ 256, field
// offset 8 and stride 4, index 3 lies at 256 + 8 + 12 = 276. The index is not checked here, so it
// has to be in range already.
std::uint64_t StorageMapCommon::elementOffset(const FieldInfo& field, std::uint64_t index) const noexcept {
  return windowOffset_ + field.offset + index * field.stride;
}

void StorageMapCommon::convert(const FieldInfo& field, std::uint8_t* element) const noexcept {
  const std::uint64_t size = field.elementSize;
  // Byte order 1 reverses the whole element, so 11 22 33 44 becomes 44 33 22 11. A second reversal
  // restores the bytes, which lets reads and writes share this step. Text is a sequence of single
  // bytes and keeps its order.
  if (byteOrder_ == 1 && !isTextElementType(field.type)) {
    for (std::uint64_t i = 0; i < size / 2; ++i) {
      const std::uint8_t t = element[i];
      element[i] = element[size - 1 - i];
      element[size - 1 - i] = t;
    }
  }
  if (field.wordSwap) {
    const std::uint64_t words = size / 4;
    auto exchange = [element](std::uint64_t a, std::uint64_t b) {
      std::uint8_t t[4];
      std::memcpy(t, element + 4 * a, 4);
      std::memcpy(element + 4 * a, element + 4 * b, 4);
      std::memcpy(element + 4 * b, t, 4);
    };
    if (words >= 1) exchange(0, words - 1);
    if (words >= 2) exchange(1, words - 2);
  }
}

// Stores one scalar element in the record's layout. The range and size checks are the caller's
// job.
void StorageMapCommon::writeScalar(const FieldInfo& field, std::uint64_t index, const std::uint8_t* element,
                                   nQOAPALS100::tStatus& status) noexcept {
  const std::uint64_t offset = elementOffset(field, index);
  if (field.elementSize > kScratchSize) {  // only elements of at most 16 bytes are converted
    window_.write(element, offset, field.elementSize, status);
    return;
  }
  std::uint8_t scratch[kScratchSize];
  // The conversion works in place, so it runs on a copy; the caller's values are const and must
  // stay as they are.
  std::memcpy(scratch, element, field.elementSize);
  convert(field, scratch);
  window_.write(scratch, offset, field.elementSize, status);
}

// Reads straight into the caller's element and converts it there, the counterpart of writeScalar.
void StorageMapCommon::readScalar(const FieldInfo& field, std::uint64_t index, std::uint8_t* element,
                                  nQOAPALS100::tStatus& status) noexcept {
  window_.read(elementOffset(field, index), field.elementSize, element, status);
  // After a failed read there is nothing to convert. The size limit must match the one in
  // writeScalar, or a large element would come back in a different layout from the one it was
  // written in.
  if (status.code < 0 || field.elementSize > kScratchSize) return;
  convert(field, element);
}

// Index is the element within the field, whereas position is the place in the caller's array and
// serves only the trace.
void StorageMapCommon::writeText(const FieldInfo& field, std::uint64_t index, const Text& text,
                                 std::uint64_t position, nQOAPALS100::tStatus& status) noexcept {
  const std::uint64_t length = textLength(text);
  // A text must leave room for at least one zero byte, so a field of 8 bytes takes up to 7
  // characters. A longer text is refused whole, not cut.
  if (length >= field.elementSize) {
    STORAGEMAP_TRACE("Failed: Length of string passed in is larger than the field capacity.");
    STORAGEMAP_TRACE("fieldInfoRef.name=%s", field.name);
    STORAGEMAP_TRACE("stringSize=%llu", static_cast<unsigned long long>(length));
    STORAGEMAP_TRACE("fieldInfoRef.elementSize=%llu", static_cast<unsigned long long>(field.elementSize));
    STORAGEMAP_TRACE("elementIndex=%llu", static_cast<unsigned long long>(position));
    status.setCodeIfMoreSevere(kOutOfRange, component_, __FILE__, __LINE__);
    return;
  }
  const std::uint64_t offset = elementOffset(field, index);
  window_.write(reinterpret_cast<const std::uint8_t*>(textBytes(text)), offset, length, status);
  static constexpr std::uint8_t kZero = 0;
  // Fills the rest of the element with zeros, which both terminates the text and removes what a
  // longer earlier text left behind. For 3 characters in an 8-byte field, bytes 3 to 7 are
  // cleared.
  for (std::uint64_t i = length; i < field.elementSize && status.code >= 0; ++i) {
    window_.write(&kZero, offset + i, 1, status);
  }
}

void StorageMapCommon::readText(const FieldInfo& field, std::uint64_t index, Text& text,
                                nQOAPALS100::tStatus& status) noexcept {
  // Cleared first, so that each early return below leaves an empty text instead of the caller's
  // old value.
  text.clear();
  // One byte beyond the field for the terminator the kernel string's assign needs.
  char local[64];
  std::unique_ptr<char[]> heap;
  char* bytes = local;
  // Fields of up to 63 bytes fit the local buffer with their terminator; from 64 bytes on the
  // buffer comes from the heap.
  if (field.elementSize + 1 > sizeof local) {
    heap.reset(new (std::nothrow) char[field.elementSize + 1]);
    if (!heap) {
      status.setCodeIfMoreSevere(kMemoryFull, component_, __FILE__, __LINE__);
      return;
    }
    bytes = heap.get();
  }
  const std::uint64_t offset = elementOffset(field, index);
  std::uint64_t length = 0;
  bool terminated = false;
  // Reads one byte at a time and stops at the first zero, so bytes behind the terminator are not
  // read.
  for (; length < field.elementSize; ++length) {
    std::uint8_t byte = 0;
    window_.read(offset + length, 1, &byte, status);
    if (status.code < 0) return;
    if (byte == 0) {
      terminated = true;
      break;
    }
    bytes[length] = static_cast<char>(byte);
  }
  if (!terminated) return;  // an unterminated element reads as the empty text
  bytes[length] = 0;
#ifdef STORAGEMAP_KERNEL
  text.assign(bytes, status);  // reports -52000 itself
#else
  // The only allocation of the text path; it must not leave this noexcept layer as an exception.
  try {
    text.assign(bytes, length);
  } catch (...) {
    // A failed assign may leave the earlier content in place, so the text is cleared again to
    // match the other failure paths.
    text.clear();
    status.setCodeIfMoreSevere(kMemoryFull, component_, __FILE__, __LINE__);
  }
#endif
}

// Writes whole elements as raw bytes, taken from source at intervals of elementSize. A failure
// partway ends the loop without undoing the elements already written.
void StorageMapCommon::setField(std::uint32_t fieldId, std::uint64_t firstElement, std::uint64_t elementCount,
                                const std::uint8_t* source, std::uint64_t elementSize,
                                nQOAPALS100::tStatus& status) noexcept {
  if (status.code < 0) return;
  const FieldInfo* field =
      checkAccess(fieldId, firstElement, elementCount, source, true, Access::Raw, elementSize, 0, status);
  if (field == nullptr) return;
  for (std::uint64_t i = 0; i < elementCount && status.code >= 0; ++i) {
    const std::uint8_t* element = source + i * elementSize;
    if (isTextElementType(field->type)) {
      // Raw text is copied as it stands, at full element size. No terminator is demanded here, and
      // an element stored without one reads as empty through readText.
      window_.write(element, elementOffset(*field, firstElement + i), elementSize, status);
    } else {
      writeScalar(*field, firstElement + i, element, status);
    }
  }
}

// Reads whole elements as raw bytes. If status turns negative partway, the elements after that
// point in destination are left untouched.
void StorageMapCommon::getField(std::uint32_t fieldId, std::uint64_t firstElement, std::uint64_t elementCount,
                                std::uint8_t* destination, std::uint64_t elementSize,
                                nQOAPALS100::tStatus& status) noexcept {
  if (status.code < 0) return;
  const FieldInfo* field =
      checkAccess(fieldId, firstElement, elementCount, destination, false, Access::Raw, elementSize, 0, status);
  if (field == nullptr) return;
  for (std::uint64_t i = 0; i < elementCount && status.code >= 0; ++i) {
    std::uint8_t* element = destination + i * elementSize;
    if (isTextElementType(field->type)) {
      // Text is delivered at full element size, including whatever follows its terminator.
      window_.read(elementOffset(*field, firstElement + i), elementSize, element, status);
    } else {
      readScalar(*field, firstElement + i, element, status);
    }
  }
}

// Typed counterpart of setField: values is an array of valueSize-byte items, and checkAccess must
// accept both typeId and valueSize before the first write.
void StorageMapCommon::setScalarElements(std::uint32_t fieldId, std::uint64_t first, std::uint64_t count,
                                         const void* values, std::uint64_t valueSize, std::int32_t typeId,
                                         nQOAPALS100::tStatus& status) noexcept {
  if (status.code < 0) return;
  const FieldInfo* field = checkAccess(fieldId, first, count, values, true, Access::Typed, valueSize, typeId, status);
  if (field == nullptr) return;
  const auto* bytes = static_cast<const std::uint8_t*>(values);
  for (std::uint64_t i = 0; i < count && status.code >= 0; ++i) {
    writeScalar(*field, first + i, bytes + i * valueSize, status);
  }
}

void StorageMapCommon::getScalarElements(std::uint32_t fieldId, std::uint64_t first, std::uint64_t count,
                                         void* values, std::uint64_t valueSize, std::int32_t typeId,
                                         nQOAPALS100::tStatus& status) noexcept {
  if (status.code < 0) return;
  const FieldInfo* field =
      checkAccess(fieldId, first, count, values, false, Access::Typed, valueSize, typeId, status);
  if (field == nullptr) return;
  auto* bytes = static_cast<std::uint8_t*>(values);
  for (std::uint64_t i = 0; i < count && status.code >= 0; ++i) {
    // The caller's array is packed by valueSize, while readScalar finds the element in the record
    // by stride; the two distances need not be equal.
    readScalar(*field, first + i, bytes + i * valueSize, status);
  }
}

// Only fields declared as kElementTypeString are accepted. The element size is passed as 0 because
// a text's length is checked one by one in writeText.
void StorageMapCommon::setTextElements(std::uint32_t fieldId, std::uint64_t first, std::uint64_t count,
                                       const Text* values, nQOAPALS100::tStatus& status) noexcept {
  if (status.code < 0) return;
  const FieldInfo* field =
      checkAccess(fieldId, first, count, values, true, Access::Typed, 0, kElementTypeString, status);
  if (field == nullptr) return;
  for (std::uint64_t i = 0; i < count && status.code >= 0; ++i) writeText(*field, first + i, values[i], i, status);
}

void StorageMapCommon::getTextElements(std::uint32_t fieldId, std::uint64_t first, std::uint64_t count,
                                       Text* values, nQOAPALS100::tStatus& status) noexcept {
  if (status.code < 0) return;
  const FieldInfo* field =
      checkAccess(fieldId, first, count, values, false, Access::Typed, 0, kElementTypeString, status);
  if (field == nullptr) return;
  // Each text is cleared and filled on its own, so after a failure the later entries of values
  // still hold their old content.
  for (std::uint64_t i = 0; i < count && status.code >= 0; ++i) readText(*field, first + i, values[i], status);
}

std::uint64_t StorageMapCommon::getFieldElementCount(std::uint32_t fieldId, nQOAPALS100::tStatus& status) noexcept {
  if (status.code < 0) return 0;
  const FieldInfo* field = getFieldInfo(fieldId, status);
  // A field that was found still counts as 0 if the lookup left a failure in status. No code is
  // added here; status carries just what getFieldInfo reported.
  return field != nullptr && status.code >= 0 ? field->elementCount : 0;
}

std::uint64_t StorageMapCommon::getFieldElementSize(std::uint32_t fieldId, nQOAPALS100::tStatus& status) noexcept {
  if (status.code < 0) return 0;
  const FieldInfo* field = getFieldInfo(fieldId, status);
  return field != nullptr && status.code >= 0 ? field->elementSize : 0;
}

// Computes the checksum over the record without its checksum field, from the bytes as they lie in
// the window, with no conversion. Both checksum_ and checksumField_ must be set, which flush and
// isChecksumValid test beforehand. Value is meaningful only when the result is true.
bool StorageMapCommon::computeChecksum(std::uint64_t& value, nQOAPALS100::tStatus& status) noexcept {
  const std::uint64_t covered = checksumField_->stride * checksumField_->elementCount;
  // Without this test the subtraction below would wrap to a huge length.
  if (covered > size_) {
    status.setCodeIfMoreSevere(kOutOfRange, component_, __FILE__, __LINE__);
    return false;
  }
  const std::uint64_t length = size_ - covered;
  // Asks for at least one byte, so a record made up of nothing but its checksum still gets a real
  // buffer.
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length == 0 ? 1 : length]);
  if (!bytes) {
    status.setCodeIfMoreSevere(kMemoryFull, component_, __FILE__, __LINE__);
    return false;
  }
  // With the checksum last this is record bytes 0 .. size-K-1; with it first, bytes K .. size-1.
  const std::uint64_t start = windowOffset_ + (checksumField_->offset + covered) % size_;
  // With size_ 64 and one 4-byte checksum at offset 60, start is (60 + 4) % 64 = 0 and bytes 0 to
  // 59 are read; at offset 0 it is 4 and bytes 4 to 63 are read. One read covers the data only
  // because the checksum sits at either end of the record.
  window_.read(start, length, bytes.get(), status);
  if (status.code < 0) return false;
  value = checksum_->compute(bytes.get(), length, status);
  return status.code >= 0;
}

// The checksum has to be written to the window before the window is flushed, so that the flushed
// range already contains it.
void StorageMapCommon::flush(std::uint8_t force, nQOAPALS100::tStatus& status) noexcept {
  if (status.code < 0) return;
  if (checksum_ != nullptr && checksumField_ != nullptr) {
    std::uint64_t value = 0;
    if (computeChecksum(value, status)) {
      std::uint8_t element[kScratchSize] = {};
      // Lays the value out with its lowest byte first, so 0x11223344 becomes 44 33 22 11 followed
      // by zeros. Writing through writeScalar then applies the record's own byte order.
      for (std::uint64_t i = 0; i < sizeof value; ++i) element[i] = static_cast<std::uint8_t>(value >> (8 * i));
      writeScalar(*checksumField_, 0, element, status);
    }
  }
  window_.flush(windowOffset_, size_, force != 0, status);
}

void StorageMapCommon::refresh(nQOAPALS100::tStatus& status) noexcept {
  if (status.code < 0) return;
  // Covers the same range as flush, the whole record including its checksum.
  window_.refresh(windowOffset_, size_, status);
}

// Recomputes the checksum and compares it with the stored one without changing the record. A plain
// mismatch returns false and sets no code, whereas a map without a checksum is reported as an
// error.
bool StorageMapCommon::isChecksumValid(nQOAPALS100::tStatus& status) noexcept {
  if (status.code < 0) return false;
  if (checksum_ == nullptr || checksumField_ == nullptr) {
    status.setCodeIfMoreSevere(kNoChecksum, component_, __FILE__, __LINE__);
    return false;
  }
  std::uint64_t computed = 0;
  if (!computeChecksum(computed, status)) return false;
  std::uint8_t stored[kScratchSize];
  std::memset(stored, 0xFF, sizeof stored);
  if (checksumField_->elementSize <= kScratchSize) readScalar(*checksumField_, 0, stored, status);
  if (status.code < 0) return false;
  // Rebuilds the number from lowest byte first, the layout flush starts from, once readScalar has
  // undone the record's byte order. Bytes 44 33 22 11 give 0x11223344.
  const std::uint32_t storedWord = std::uint32_t{stored[0]} | std::uint32_t{stored[1]} << 8 |
                                   std::uint32_t{stored[2]} << 16 | std::uint32_t{stored[3]} << 24;
  // Only the low 32 bits of the computed value take part in the comparison.
  return storedWord == static_cast<std::uint32_t>(computed);
}

}  // namespace storagemap
