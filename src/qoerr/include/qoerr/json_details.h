// JSON error details written in place in a status record's buffer, and a small validating reader.
// Writers never allocate: they insert at a position and ask the cursor's grow callback for room.
#pragma once

#include <cstdint>
#include <string>

#include "qoerr/status.h"

namespace qoerr {

inline constexpr const char* kTranslatorName = "vklator_qoSwitch";
// The component of code that names none: the deliverable of the copy being compiled (internal
// linkage, so each copy keeps its own), else the core library.
#ifdef ZR9_COMPONENT_NAME
constexpr const char* kDefaultComponent = ZR9_COMPONENT_NAME;
#else
constexpr const char* kDefaultComponent = "qozr9";
#endif

// A writer position into a record's text plus the means to grow it.
// position nullptr means a previous write failed; every later write then does nothing.
struct ElaborationCursor {
    using GrowCallback = char* (*)(char* position, void* context);

    char* position = nullptr;
    GrowCallback grow = nullptr;
    void* context = nullptr;

    bool valid() const noexcept { return position != nullptr; }

    // Cursor on the closing brace of record's root object (buffer grown to >= 4 bytes first).
    static ElaborationCursor open(Status& record) noexcept;

    // Writers with grow and retry; each returns the position after what it wrote, or nullptr.
    static char* addString(char* position, const char* key, const char* text, ElaborationCursor& cursor) noexcept;
    static char* addInt(char* position, const char* key, int32_t value, ElaborationCursor& cursor) noexcept;
    static char* addUInt(char* position, const char* key, uint32_t value, ElaborationCursor& cursor) noexcept;
    static char* addDouble(char* position, const char* key, double value, ElaborationCursor& cursor) noexcept;
    static char* addBool(char* position, const char* key, bool value, ElaborationCursor& cursor) noexcept;
    // Return the position of the new container's closing bracket.
    static char* beginObject(char* position, const char* key, ElaborationCursor& cursor) noexcept;
    static char* beginArray(char* position, const char* key, ElaborationCursor& cursor) noexcept;

    struct SourceLocation {
        const char* file;
        uint32_t line;
        const char* component;  // null: left out
    };
    // Writes "file", "line" and "component" (when given), each grown and retried; returns the
    // cursor behind them (null when the text could not grow; nothing throws).
    static ElaborationCursor addSourceLocation(ElaborationCursor cursor, const SourceLocation& location) noexcept;

    struct KeyValue {
        const char* key;
        const char* value;
    };
    // Writes "key":"value"; returns the cursor behind it.
    static ElaborationCursor addKeyValue(ElaborationCursor cursor, const KeyValue& item) noexcept;

    // Appends "internal_error": {"api":"win32","code":u32[,"string":message]} at the cursor and
    // returns the cursor placed after it.
    static ElaborationCursor addWin32Error(ElaborationCursor cursor, uint32_t errorCode, const char* message) noexcept;
    // Appends "internal_error": {"api":"hresult","code":i32}.
    static ElaborationCursor addHresultError(ElaborationCursor cursor, int32_t hresult) noexcept;
};

// Single attempts: no growing, nullptr when the room is short. key nullptr = array element.
char* jsonTryAddString(char* position, const char* key, const char* text) noexcept;
char* jsonTryAddBool(char* position, const char* key, bool value) noexcept;
char* jsonTryAddInt(char* position, const char* key, int32_t value) noexcept;
char* jsonTryAddUInt(char* position, const char* key, uint32_t value) noexcept;
char* jsonTryAddDouble(char* position, const char* key, double value) noexcept;
char* jsonTryBeginObject(char* position, const char* key) noexcept;
char* jsonTryBeginArray(char* position, const char* key) noexcept;

// Text helpers.
size_t jsonEscapedLength(const char* text) noexcept;
char* jsonEscapeCopy(char* destination, const char* text) noexcept;
bool jsonIsEmptyContainer(const char* position) noexcept;
// Opens n bytes (plus a comma when needed) at position; returns where to write them, or nullptr.
char* jsonMakeRoom(char* position, size_t n) noexcept;

// Engineering text of a float usage value ("1.500000e3", "250.0e-3"); at most 100 bytes.
std::string formatEngineering(double value);
// Value text of a float usage: "NaN", "Infinity", "-Infinity" or formatEngineering.
std::string formatFloatUsage(double value);

// Translator block.
using TranslatorInfoInitialiser = char* (*)(char* position, ElaborationCursor& cursor);
// Writes "is_debug": "0", "version": 1 at position.
char* initTranslatorInfo(char* position, ElaborationCursor& cursor) noexcept;
// Cursor inside "translator_info" (nullptr position when the record has another translator).
ElaborationCursor openTranslatorInfo(Status& record, const char* translatorName) noexcept;
// Cursor on the closing bracket of "ordered_data".
ElaborationCursor getOrderedData(Status& record, const char* translatorName,
                                 TranslatorInfoInitialiser initialiser = initTranslatorInfo) noexcept;

// Reader.
enum class JsonKind : uint8_t { String, Number, Object, Array, True, False, Null };
struct JsonValue {
    JsonKind kind = JsonKind::Null;
    const char* begin = nullptr;  // first byte of the value
    const char* end = nullptr;    // one past its last byte
};
// Closing brace/bracket of the root container (text must start with '{' or '['), or nullptr.
const char* jsonFindEnd(const char* text) noexcept;
char* jsonFindEnd(char* text) noexcept;
// First byte of key's value in the root object, or nullptr.
const char* jsonFindKey(const char* text, const char* key) noexcept;
char* jsonFindKey(char* text, const char* key) noexcept;
// Position after one value (leading whitespace skipped), or nullptr.
const char* jsonParseValue(const char* position, JsonValue* result) noexcept;

}  // namespace qoerr

namespace qoerr {

// Token type numbers as error details report them: 1 null, 2 true or false, 3 number, 4 string,
// 5 array, 6 object.
int32_t jsonTokenType(JsonKind kind) noexcept;
// First element of the array that starts at arrayText (white space skipped), nullptr for a
// non-array, an empty array or a null position.
const char* jsonArrayFirst(const char* arrayText) noexcept;
// The element after a ',' that follows afterElement (white space skipped), nullptr at ']' or
// anything else.
const char* jsonArrayNext(const char* afterElement) noexcept;
// Content length of a string token (between its quotes, still escaped); 0 for other kinds.
uint64_t jsonStringLength(const JsonValue& token) noexcept;
// Writes the unescaped content of a string token (\uXXXX as UTF-8, surrogate pairs joined) and a
// NUL into out, at most jsonStringLength(token) + 1 bytes; returns the bytes written before the
// NUL, or -1 (out holds "") when the token is no string.
int64_t jsonUnescapeString(const JsonValue& token, char* out) noexcept;
// i32 value of the number at position: its integer part taken modulo 2^32, so codes written
// unsigned read as their signed value. 0 for a null position or a value that is no number.
int32_t jsonReadInt(const char* position) noexcept;

}  // namespace qoerr
