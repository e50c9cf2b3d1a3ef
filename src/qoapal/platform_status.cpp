/*
 * Keeps an error code together with the component, file and line that raised it in a fixed-size
 * record, and lets a new code in only if it is more severe than the held one. Merging goes through
 * the same severity test and then carries over the extension words. The size member decides
 * whether anything beyond the code may be read or written.
 */
#include <algorithm>
#include <cstring>

#include "qoapal/status.h"
#include "qoerr/status.h"

namespace nQOAPALS100 {

namespace {

constexpr size_t kKeptPathEnds = 49;  // a long path keeps 49 characters at each end around ".."

// Copies at most the field's size, zero-fills the rest and forces the last byte to 0.
void storeText(char* field, size_t fieldSize, const char* text) noexcept {
    std::memset(field, 0, fieldSize);
    if (text != nullptr) std::memcpy(field, text, strnlen(text, fieldSize - 1));
}

// A null path is stored as empty text. A long one becomes 49 + 2 + 49 = 100 characters, and the
// preceding zero fill supplies the terminator.
void storeFile(char* field, const char* text) noexcept {
    const size_t length = text == nullptr ? 0 : std::strlen(text);
    if (length <= tStatus::kFileSize - 1) {
        storeText(field, tStatus::kFileSize, text);
        return;
    }
    std::memset(field, 0, tStatus::kFileSize);
    std::memcpy(field, text, kKeptPathEnds);
    std::memcpy(field + kKeptPathEnds, "..", 2);
    std::memcpy(field + kKeptPathEnds + 2, text + length - kKeptPathEnds, kKeptPathEnds);
}

}  // namespace

tStatus::tStatus() noexcept : size(kSize), code(0), component{}, file{}, reserved0(0), line(0), reserved1{}, extension{} {}

bool tStatus::setCodeIfMoreSevere(int32_t newCode, const char* componentName, const char* fileName,
                                  uint32_t lineNumber) noexcept {
    if (!qoerr::codeIsMoreSevere(code, newCode)) return false;
    code = newCode;
    // A record whose size is below kSize takes the code alone; its other fields are not written.
    if (newCode == 0 || size < kSize) return true;
    storeText(component, kComponentSize, componentName);
    storeFile(file, fileName);
    // A zero word ends the extension list, so this drops the words that belonged to the replaced
    // error.
    extension[0] = 0;
    line = lineNumber;
    return true;
}

bool tStatus::merge(const tStatus& source) noexcept {
    // Bounded copies: a record filled elsewhere need not be terminated.
    char sourceComponent[kComponentSize + 1] = {};
    char sourceFile[kFileSize + 1] = {};
    uint32_t sourceLine = 0;
    if (source.size >= kSize) {
        std::memcpy(sourceComponent, source.component, kComponentSize);
        std::memcpy(sourceFile, source.file, kFileSize);
        sourceLine = source.line;
    }
    if (!setCodeIfMoreSevere(source.code, sourceComponent, sourceFile, sourceLine)) return false;
    // Must follow setCodeIfMoreSevere, which has just emptied the extension list of this record.
    if (size >= kSize && source.size >= kSize && &source != this) {
        for (size_t i = 0; i < kExtensionWords; ++i) {
            // The ending zero is copied too; words after it keep their old values and do not
            // count.
            extension[i] = source.extension[i];
            if (source.extension[i] == 0) break;
        }
    }
    return true;
}

// Returns null for a code not listed here, so callers must handle that.
const char* errorConstantName(int32_t code) noexcept {
    switch (code) {
        case tStatus::kMemoryFull: return "qoapalerr_memoryFull";
        case tStatus::kSoftwareFault: return "qoapalerr_softwareFaultAPALInternalUseOnly";
        case tStatus::kDynamicCastFailed: return "qoapalerr_dynamicCastFailed";
        case tStatus::kInvalidParameter: return "qoapalerr_invalidParameter";
        case tStatus::kResourceNotFound: return "qoapalerr_resourceNotFound";
        case tStatus::kOperationTimedOut: return "qoapalerr_operationTimedOut";
        case tStatus::kOsFault: return "qoapalerr_osFault";
        case tStatus::kObjectNameCollision: return "qoapalerr_objectNameCollision";
        default: return nullptr;
    }
}

}  // namespace nQOAPALS100
