// The translator block: "translator" and "translator_info" with its ordered data.
#include <cstring>

#include "qoerr/json_details.h"

namespace qoerr {

namespace {

// Compares the raw bytes between the quotes, with escapes as they are written. The token "ab"
// spans 4 characters, so 4 - 2 = 2 are compared. A value that is not a string never matches.
bool stringEquals(const char* value, const char* expected) noexcept {
    JsonValue parsed;
    if (jsonParseValue(value, &parsed) == nullptr || parsed.kind != JsonKind::String) return false;
    const size_t length = static_cast<size_t>(parsed.end - parsed.begin) - 2;
    return length == std::strlen(expected) && std::memcmp(parsed.begin + 1, expected, length) == 0;
}

}  // namespace

char* initTranslatorInfo(char* position, ElaborationCursor& cursor) noexcept {
    char* p = ElaborationCursor::addString(position, "is_debug", "0", cursor);
    return ElaborationCursor::addInt(p, "version", 1, cursor);
}

// Leaves the cursor in one of two states that the caller tells apart by the character there: on
// the '{' of an info object that was already present, or at the position beginObject gives for a
// new one. An unusable record, a null name, a root that is not an object or a report of another
// translator gives a null position, and nothing is written.
ElaborationCursor openTranslatorInfo(Status& record, const char* translatorName) noexcept {
    ElaborationCursor cursor = ElaborationCursor::open(record);
    if (!cursor.valid() || translatorName == nullptr || record.json[0] != '{') {
        cursor.position = nullptr;
        return cursor;
    }
    char* translator = jsonFindKey(record.json, "translator");
    if (translator != nullptr) {
        if (!stringEquals(translator, translatorName)) {
            cursor.position = nullptr;  // another translator owns this report
            return cursor;
        }
        char* info = jsonFindKey(record.json, "translator_info");
        if (info != nullptr) {
            // An existing value of another type is not replaced; the cursor becomes invalid.
            cursor.position = *info == '{' ? info : nullptr;
            return cursor;
        }
    } else {
        // Only reached without a "translator" member. If the name is there but the info object is
        // not, the name is kept and just the object is added.
        cursor.position = ElaborationCursor::addString(cursor.position, "translator", translatorName, cursor);
    }
    cursor.position = ElaborationCursor::beginObject(cursor.position, "translator_info", cursor);
    return cursor;
}

// Returns a cursor for adding entries to the array. An existing array is reused, with the cursor
// at the end jsonFindEnd reports, so new entries follow the old ones. For a new info object the
// initialiser runs first, which puts its members before "ordered_data"; a null initialiser adds
// none.
ElaborationCursor getOrderedData(Status& record, const char* translatorName, TranslatorInfoInitialiser initialiser) noexcept {
    ElaborationCursor cursor = openTranslatorInfo(record, translatorName);
    if (!cursor.valid()) return cursor;
    if (*cursor.position == '{') {
        char* data = jsonFindKey(cursor.position, "ordered_data");
        if (data != nullptr) {
            cursor.position = *data == '[' ? jsonFindEnd(data) : nullptr;
            return cursor;
        }
    }
    char* p = initialiser != nullptr ? initialiser(cursor.position, cursor) : cursor.position;
    cursor.position = ElaborationCursor::beginArray(p, "ordered_data", cursor);
    return cursor;
}

}  // namespace qoerr
