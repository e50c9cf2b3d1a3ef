// Usage, comment and elaboration items of the ordered data.
#include "qoerr/ordered_data.h"

#include <cinttypes>
#include <cstdio>

namespace atat {

namespace {

using qoerr::ElaborationCursor;

// Opens {"type":"usage","usage":key, ...} and returns the position where "value" goes.
char* beginUsage(ElaborationCursor& cursor, const char* usage) noexcept {
    // The key is null because array elements have no name. If a write fails, p turns null and is
    // handed on as it is, so the position needs testing just once, at the end.
    char* p = ElaborationCursor::beginObject(cursor.position, nullptr, cursor);
    p = ElaborationCursor::addString(p, "type", "usage", cursor);
    return ElaborationCursor::addString(p, "usage", usage, cursor);
}

ElaborationCursor endItem(ElaborationCursor cursor, char* objectEnd) noexcept {
    // objectEnd is at the item's closing brace, so one step further is the place in the array
    // where the next item goes. Null must stay null: null + 1 would pass for a real position and
    // hide the failed write.
    cursor.position = objectEnd == nullptr ? nullptr : objectEnd + 1;
    return cursor;
}

ElaborationCursor finishUsage(ElaborationCursor cursor, char* p, const char* valueType) noexcept {
    return endItem(cursor, ElaborationCursor::addString(p, "value_type", valueType, cursor));
}

}  // namespace

template <>
ElaborationCursor addUsageElaboration<uint32_t>(ElaborationCursor cursor, const char* usage, const uint32_t& value) noexcept {
    char* p = beginUsage(cursor, usage);
    p = ElaborationCursor::addUInt(p, "value", value, cursor);
    return finishUsage(cursor, p, "uint32_t");
}

template <>
ElaborationCursor addUsageElaboration<int32_t>(ElaborationCursor cursor, const char* usage, const int32_t& value) noexcept {
    char* p = beginUsage(cursor, usage);
    p = ElaborationCursor::addInt(p, "value", value, cursor);
    return finishUsage(cursor, p, "int32_t");
}

template <>
ElaborationCursor addUsageElaboration<uint64_t>(ElaborationCursor cursor, const char* usage, const uint64_t& value) noexcept {
    // Goes out as quoted text: readers that hold JSON numbers as doubles are exact only up to
    // 2^53, while the largest value, 18446744073709551615, needs all 20 digits. With the NUL that
    // is 21 bytes, which the buffer holds.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%" PRIu64, value);
    char* p = beginUsage(cursor, usage);
    p = ElaborationCursor::addString(p, "value", digits, cursor);
    return finishUsage(cursor, p, "uint64_t");
}

template <>
ElaborationCursor addUsageElaboration<double>(ElaborationCursor cursor, const char* usage, const double& value) noexcept {
    // Text and not a number, since JSON has no number form for NaN or infinity.
    char text[128];
    // The formatted string may need an allocation, and an exception leaving a noexcept function
    // would end the process. Formatting comes before beginUsage, so a failure here leaves no
    // half-written item in the text.
    try {
        std::snprintf(text, sizeof text, "%s", qoerr::formatFloatUsage(value).c_str());
    } catch (...) {
        cursor.position = nullptr;  // no memory for the text: the item is left out
        return cursor;
    }
    char* p = beginUsage(cursor, usage);
    p = ElaborationCursor::addString(p, "value", text, cursor);
    return finishUsage(cursor, p, "float");
}

template <>
ElaborationCursor addUsageElaboration<bool>(ElaborationCursor cursor, const char* usage, const bool& value) noexcept {
    char* p = beginUsage(cursor, usage);
    p = ElaborationCursor::addBool(p, "value", value, cursor);
    return finishUsage(cursor, p, "bool");
}

template <>
ElaborationCursor addUsageElaboration<std::string>(ElaborationCursor cursor, const char* usage, const std::string& value) noexcept {
    // Passing a const char* picks the plain overload, which as a non-template wins over the
    // template. The value ends at the first NUL inside the string.
    return addUsageElaboration(cursor, usage, value.c_str());
}

template <>
ElaborationCursor addUsageElaboration<std::vector<std::string>>(ElaborationCursor cursor, const char* usage,
                                                                const std::vector<std::string>& values) noexcept {
    char* p = beginUsage(cursor, usage);
    char* list = ElaborationCursor::beginArray(p, "value", cursor);
    for (const std::string& value : values) {
        list = ElaborationCursor::addString(list, nullptr, value.c_str(), cursor);
    }
    // list is at the closing ']' here; one step on leads back into the usage object, so value_type
    // lands beside the array and not in it. An empty vector leaves "value":[].
    p = list == nullptr ? nullptr : list + 1;
    return finishUsage(cursor, p, "string");
}

ElaborationCursor addUsageElaboration(ElaborationCursor cursor, const char* usage, const char* value) noexcept {
    char* p = beginUsage(cursor, usage);
    p = ElaborationCursor::addString(p, "value", value, cursor);
    return finishUsage(cursor, p, "string");
}

ElaborationCursor addCommentElaboration(ElaborationCursor cursor, const char* text) noexcept {
    char* p = ElaborationCursor::beginObject(cursor.position, nullptr, cursor);
    p = ElaborationCursor::addString(p, "type", "comment", cursor);
    return endItem(cursor, ElaborationCursor::addString(p, "comment", text, cursor));
}

ElaborationCursor addElaboration(ElaborationCursor cursor, const char* usage) noexcept {
    char* p = ElaborationCursor::beginObject(cursor.position, nullptr, cursor);
    p = ElaborationCursor::addString(p, "type", "elaboration", cursor);
    return endItem(cursor, ElaborationCursor::addString(p, "usage", usage, cursor));
}

}  // namespace atat
