// In-place writers of the details text. Every write either fits into the zero bytes between the
// text's terminator and the 'J' sentinel or leaves the text untouched.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qoerr/json_details.h"

namespace qoerr {

namespace {

// Ample for the formats used here: an i32 takes at most 11 characters, and "%.20g" at most 27 with
// sign, point and exponent.
constexpr size_t kNumberBuffer = 64;

bool isWhitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isOpening(char c) noexcept { return c == '{' || c == '['; }
bool isClosing(char c) noexcept { return c == '}' || c == ']'; }
char closingOf(char c) noexcept { return c == '{' ? '}' : ']'; }
char openingOf(char c) noexcept { return c == '}' ? '{' : '['; }

// The 3 covers two quotes and the colon, so "line" needs 7 bytes. This must agree byte for byte
// with writeKeyPrefix, since the gap is opened from this figure.
size_t keyPrefixLength(const char* key) noexcept { return key == nullptr ? 0 : jsonEscapedLength(key) + 3; }

char* writeKeyPrefix(char* out, const char* key) noexcept {
    if (key == nullptr) return out;
    *out++ = '"';
    out = jsonEscapeCopy(out, key);
    *out++ = '"';
    *out++ = ':';
    return out;
}

// Inserts a key prefix followed by raw bytes (already valid JSON).
char* tryAddRaw(char* position, const char* key, const char* raw, size_t rawLength) noexcept {
    if (position == nullptr) return nullptr;
    // The gap for prefix and value is opened in one step, so a shortage shows before a byte has
    // changed. That lets growAndRetry repeat the attempt on the same text.
    char* out = jsonMakeRoom(position, keyPrefixLength(key) + rawLength);
    if (out == nullptr) return nullptr;
    out = writeKeyPrefix(out, key);
    // No terminator is written: jsonMakeRoom has already moved the rest of the text, with its NUL,
    // to just behind the gap.
    std::memcpy(out, raw, rawLength);
    return out + rawLength;
}

// Position check for writers that know their record: the position must lie in its valid text.
bool positionInRecord(const char* position, const ElaborationCursor& cursor) noexcept {
    if (cursor.grow != &Status::growElaboration || cursor.context == nullptr) {
        return true;  // a foreign cursor vouches for its own position
    }
    const auto* record = static_cast<const Status*>(cursor.context);
    if (!record->hasValidText()) return false;
    // The terminator itself is excluded: a position on the NUL lies behind the root's closing
    // bracket, where an insertion would break the JSON.
    return position >= record->json && position < record->json + std::strlen(record->json);
}

// Runs attempt until it succeeds or the buffer cannot grow. With Status::growElaboration the loop
// ends because each round must raise the capacity. Failure yields nullptr, which later writers
// pass on, so a chain of writes needs one check at its end.
template <typename Attempt>
char* growAndRetry(char* position, ElaborationCursor& cursor, Attempt attempt) noexcept {
    if (position == nullptr || !positionInRecord(position, cursor)) return nullptr;
    for (;;) {
        if (char* done = attempt(position)) return done;
        if (cursor.grow == nullptr) return nullptr;
        // Growth may move the buffer, so the old position is replaced by the one at the same
        // offset. The key and text arguments are reused on the retry and therefore must not point
        // into the record's own buffer.
        position = cursor.grow(position, cursor.context);
        if (position == nullptr) return nullptr;
    }
}

}  // namespace

size_t jsonEscapedLength(const char* text) noexcept {
    size_t length = 0;
    for (const char* p = text; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '"' || c == '\\') {
            length += 2;
        } else if (c < 0x20 || c == 0x7F) {
            length += 6;
        } else {
            length += 1;
        }
    }
    return length;
}

// Writes no terminator and checks no room: destination must have jsonEscapedLength(text) bytes.
// Returns the position behind the last byte.
char* jsonEscapeCopy(char* destination, const char* text) noexcept {
    static constexpr char kHex[] = "0123456789abcdef";
    char* out = destination;
    for (const char* p = text; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        char escape = 0;
        switch (c) {
            case '\b': escape = 'b'; break;
            case '\t': escape = 't'; break;
            case '\n': escape = 'n'; break;
            case '\f': escape = 'f'; break;
            case '\r': escape = 'r'; break;
            case '"': escape = '"'; break;
            case '\\': escape = '\\'; break;
            default: break;
        }
        if (escape != 0) {
            *out++ = '\\';
            *out++ = escape;
        } else if (c < 0x20 || c == 0x7F) {
            *out++ = '\\';
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = kHex[c >> 4];
            *out++ = kHex[c & 0xF];
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    return out;
}

// Accepts either bracket of a container: from a closing one it looks back, from an opening one
// ahead, over white space in both cases. jsonMakeRoom uses it to decide on the comma.
bool jsonIsEmptyContainer(const char* q) noexcept {
    if (q == nullptr) return false;
    if (isClosing(*q)) {
        const char* p = q - 1;
        while (isWhitespace(*p)) --p;  // the root's opening byte stops the walk
        return *p == openingOf(*q);
    }
    if (isOpening(*q)) {
        const char* p = q + 1;
        while (isWhitespace(*p)) ++p;
        return *p == closingOf(*q);
    }
    return false;
}

char* jsonMakeRoom(char* position, size_t n) noexcept {
    if (position == nullptr) return nullptr;
    // A position on an opening bracket means insertion as the first member, just behind that
    // bracket. Otherwise the insertion goes directly before the byte at position.
    const bool firstMember = isOpening(*position);
    char* q = firstMember ? position + 1 : position;
    const size_t tailLength = std::strlen(q);
    char* terminator = q + tailLength;
    const bool comma = !jsonIsEmptyContainer(q) && *q != 0;
    if (comma) ++n;
    // The free space is the run of zero bytes behind the terminator. In a 512-byte buffer holding
    // {} the NUL is at 2 and 'J' at 511, so offsets 3 to 510 give 508 bytes. Without the sentinel
    // this count would have no end.
    size_t room = 0;
    for (const char* p = terminator + 1; *p == 0; ++p) ++room;  // stops at the 'J' sentinel
    if (room < n) return nullptr;
    // Moves the tail together with its NUL; memmove is needed because the two ranges overlap. The
    // bytes behind the new NUL are still zero, so the sentinel form holds for the next write.
    std::memmove(q + n, q, tailLength + 1);
    if (!comma) return q;
    if (firstMember) {
        // The new member precedes the existing ones, so the comma goes into the last byte of the
        // gap, behind the member.
        q[n - 1] = ',';
        return q;
    }
    *q = ',';
    return q + 1;
}

char* jsonTryAddString(char* position, const char* key, const char* text) noexcept {
    if (position == nullptr) return nullptr;
    if (text == nullptr) text = "";
    // The extra 2 are the quotes around the value.
    char* out = jsonMakeRoom(position, keyPrefixLength(key) + jsonEscapedLength(text) + 2);
    if (out == nullptr) return nullptr;
    out = writeKeyPrefix(out, key);
    *out++ = '"';
    out = jsonEscapeCopy(out, text);
    *out++ = '"';
    return out;
}

char* jsonTryAddBool(char* position, const char* key, bool value) noexcept {
    return value ? tryAddRaw(position, key, "true", 4) : tryAddRaw(position, key, "false", 5);
}

char* jsonTryAddInt(char* position, const char* key, int32_t value) noexcept {
    char number[kNumberBuffer];
    const int length = std::snprintf(number, sizeof number, "%i", value);
    return tryAddRaw(position, key, number, static_cast<size_t>(length));
}

char* jsonTryAddUInt(char* position, const char* key, uint32_t value) noexcept {
    char number[kNumberBuffer];
    const int length = std::snprintf(number, sizeof number, "%u", value);
    return tryAddRaw(position, key, number, static_cast<size_t>(length));
}

char* jsonTryAddDouble(char* position, const char* key, double value) noexcept {
    // JSON has no NaN or infinity: such a number is written as null to keep the text readable.
    if (!std::isfinite(value)) return tryAddRaw(position, key, "null", 4);
    char number[kNumberBuffer];
    // Twenty significant digits are more than the 17 a double needs to survive a round trip: 1.5
    // stays 1.5, while 0.1 becomes 0.10000000000000000555.
    int length = std::snprintf(number, sizeof number, "%.20g", value);
    if (length < 0) return nullptr;
    // snprintf reports the length it wanted, not the length it stored, so the clamp keeps the copy
    // inside number.
    if (length >= static_cast<int>(sizeof number)) length = sizeof number - 1;
    if (char* separator = std::strchr(number, ',')) *separator = '.';  // decimal comma locales
    return tryAddRaw(position, key, number, static_cast<size_t>(length));
}

char* jsonTryBeginObject(char* position, const char* key) noexcept {
    char* end = tryAddRaw(position, key, "{}", 2);
    // Steps back onto the closing brace, where the next write inserts the first member without a
    // comma.
    return end == nullptr ? nullptr : end - 1;
}

char* jsonTryBeginArray(char* position, const char* key) noexcept {
    char* end = tryAddRaw(position, key, "[]", 2);
    return end == nullptr ? nullptr : end - 1;
}

// Grow callback and context are set first, while position stays nullptr until the end. Every early
// return thus gives an invalid cursor, on which the writers do nothing.
ElaborationCursor ElaborationCursor::open(Status& record) noexcept {
    ElaborationCursor cursor;
    cursor.grow = &Status::growElaboration;
    cursor.context = &record;
    // Four bytes are the smallest sentinel form of an empty object: '{', '}', NUL and 'J'. The
    // buffer is checked again after the callback instead of trusting its return value alone.
    if (record.capacity < 4 || record.json == nullptr) {
        if (record.realloc == nullptr || !record.realloc(&record, 4) || record.json == nullptr || record.capacity < 4) {
            return cursor;
        }
    }
    // Must come before jsonFindEnd, which scans up to a terminator and relies on one being inside
    // the buffer.
    if (!record.hasValidText()) return cursor;
    // Malformed details give nullptr here, so the cursor is invalid and the text stays as it is.
    cursor.position = jsonFindEnd(record.json);
    return cursor;
}

char* Status::growElaboration(char* position, void* context) noexcept {
    auto* record = static_cast<Status*>(context);
    if (record == nullptr || position == nullptr || record->json == nullptr) return nullptr;
    const uint32_t capacity = record->capacity;
    if (position < record->json || position >= record->json + capacity) return nullptr;
    // Refuses requests above 0x7FFFFFFF bytes. The unsigned arithmetic can wrap for huge
    // capacities: 0x80000002 passes this test, but its request comes out as 2 and fails the
    // comparison with capacity below.
    if (static_cast<uint32_t>(2 * capacity - 4) > 0x7FFFFFFDu) return nullptr;
    const uint32_t request = 2 * capacity - 2;
    // Taken before the callback runs, because json may point to another buffer afterwards.
    const size_t offset = static_cast<size_t>(position - record->json);
    // A callback that claims success without more room ends the growth instead of looping.
    if (request <= capacity || record->realloc == nullptr || !record->realloc(record, request) ||
        record->json == nullptr || record->capacity <= capacity) {
        return nullptr;
    }
    // The new buffer came through a callback that may belong to another module, so its sentinel
    // and JSON are checked before the offset is applied to it.
    if (!record->hasValidText() || jsonFindEnd(record->json) == nullptr) return nullptr;
    return record->json + offset;
}

// The lambda takes the position as a parameter because it can change between attempts, while key
// and text stay the same. The writers below follow the same pattern.
char* ElaborationCursor::addString(char* position, const char* key, const char* text, ElaborationCursor& cursor) noexcept {
    return growAndRetry(position, cursor, [&](char* p) { return jsonTryAddString(p, key, text); });
}

char* ElaborationCursor::addInt(char* position, const char* key, int32_t value, ElaborationCursor& cursor) noexcept {
    return growAndRetry(position, cursor, [&](char* p) { return jsonTryAddInt(p, key, value); });
}

char* ElaborationCursor::addUInt(char* position, const char* key, uint32_t value, ElaborationCursor& cursor) noexcept {
    return growAndRetry(position, cursor, [&](char* p) { return jsonTryAddUInt(p, key, value); });
}

char* ElaborationCursor::addDouble(char* position, const char* key, double value, ElaborationCursor& cursor) noexcept {
    return growAndRetry(position, cursor, [&](char* p) { return jsonTryAddDouble(p, key, value); });
}

char* ElaborationCursor::addBool(char* position, const char* key, bool value, ElaborationCursor& cursor) noexcept {
    return growAndRetry(position, cursor, [&](char* p) { return jsonTryAddBool(p, key, value); });
}

char* ElaborationCursor::beginObject(char* position, const char* key, ElaborationCursor& cursor) noexcept {
    return growAndRetry(position, cursor, [&](char* p) { return jsonTryBeginObject(p, key); });
}

char* ElaborationCursor::beginArray(char* position, const char* key, ElaborationCursor& cursor) noexcept {
    return growAndRetry(position, cursor, [&](char* p) { return jsonTryBeginArray(p, key); });
}

ElaborationCursor ElaborationCursor::addSourceLocation(ElaborationCursor cursor, const SourceLocation& location) noexcept {
    // Each write starts where the last one ended and adds its own comma. If a later one fails, the
    // members already written stay in the text, which is still valid JSON.
    char* p = addString(cursor.position, "file", location.file == nullptr ? "" : location.file, cursor);
    p = addInt(p, "line", static_cast<int32_t>(location.line), cursor);
    if (location.component != nullptr) p = addString(p, "component", location.component, cursor);
    cursor.position = p;
    return cursor;
}

ElaborationCursor ElaborationCursor::addKeyValue(ElaborationCursor cursor, const KeyValue& item) noexcept {
    cursor.position = addString(cursor.position, item.key, item.value == nullptr ? "" : item.value, cursor);
    return cursor;
}

ElaborationCursor ElaborationCursor::addWin32Error(ElaborationCursor cursor, uint32_t errorCode, const char* message) noexcept {
    // p stands on the new object's closing brace, so the writes below land inside it and each
    // leaves p on that brace again.
    char* p = beginObject(cursor.position, "internal_error", cursor);
    p = addString(p, "api", "win32", cursor);
    p = addUInt(p, "code", errorCode, cursor);
    if (message != nullptr) p = addString(p, "string", message, cursor);
    // Steps over the closing brace so that the next write becomes a sibling of "internal_error"
    // instead of a member. The null test keeps a failed chain from turning into a non-null
    // pointer.
    cursor.position = p == nullptr ? nullptr : p + 1;
    return cursor;
}

ElaborationCursor ElaborationCursor::addHresultError(ElaborationCursor cursor, int32_t hresult) noexcept {
    char* p = beginObject(cursor.position, "internal_error", cursor);
    p = addString(p, "api", "hresult", cursor);
    // Written signed, so 0x80070005 appears as -2147024891; jsonReadInt returns the same bits.
    p = addInt(p, "code", hresult, cursor);
    cursor.position = p == nullptr ? nullptr : p + 1;
    return cursor;
}

}  // namespace qoerr
