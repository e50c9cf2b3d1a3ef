/*
 * Turns an error code and its status JSON into formatted text, level by level through the nested
 * errors. translateErrStatusToFormattedText gets the descriptions from the session, sets them
 * between the surrounding texts in a scratch text, lets the formatter finish the level, appends it
 * and then recurses into "nested_error" one depth further. The "dynamic" and "debug" arrays pass
 * through formatDynamicReportItems, which chooses a layout by each element's type and writes its
 * key and value. One error status is handed through these steps, and the three public functions do
 * nothing once it holds an error.
 */
#include "qoxlator/json1.h"

#include <cstdlib>
#include <cstring>

#include "qohtl/vector.h"
#include "qoxlator/registry.h"
#include "xlator_report.h"

namespace qoxlator::json1 {

namespace {

constexpr const char* kJson1File = "qoxlator\\json1";

// A null piece adds nothing, so a layout or a surrounding text can leave out what it does not
// need.
void put(qohtl::BasicString& text, const char* piece, qoerr::Status& error) noexcept {
    if (piece != nullptr) text.append(piece, error);
}

// Stops at the closing NUL as well, since that is none of the four blanks.
const char* skipBlanks(const char* p) noexcept {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return p;
}

// A member of the object at text, as a token; false when absent or unreadable.
bool member(const char* text, const char* key, qoerr::JsonValue& token) noexcept {
    return qoerr::jsonParseValue(qoerr::jsonFindKey(text, key), &token) != nullptr;
}

// The table must end with an entry whose name is null. That entry's layout also serves as the
// fallback for an element whose "type" is missing, not a string or not in the table, so a layout
// is returned in all cases.
const ItemLayout& layoutOf(const ItemType* itemTypes, const char* element) noexcept {
    qoerr::JsonValue type;
    const char* name = "";
    std::uint64_t length = 0;
    if (member(element, "type", type) && type.kind == qoerr::JsonKind::String) {
        // The token starts at its opening quote and has no NUL after the content, so the name is
        // kept as a start and a length.
        name = type.begin + 1;
        length = qoerr::jsonStringLength(type);
    }
    const ItemType* entry = itemTypes;
    for (; entry->name != nullptr; ++entry) {
        // Comparing lengths first keeps memcmp inside both texts and stops a name from matching
        // one that merely begins with it, as "str" would "string".
        if (std::strlen(entry->name) == length && std::memcmp(entry->name, name, length) == 0) break;
    }
    return entry->layout;
}

// Appends the unescaped content of a string token through the byte buffer.
void putUnescaped(const qoerr::JsonValue& token, qohtl::BasicString& text, qoerr::Status& error) noexcept {
    qohtl::Vector<char> bytes;
    // The extra byte leaves room for the NUL by which append finds the end.
    bytes.resize(qoerr::jsonStringLength(token) + 1, error);
    // Without this return, unescaping would write into a buffer that could not be made large
    // enough.
    if (error.isError()) return;
    qoerr::jsonUnescapeString(token, bytes.data());
    text.append(bytes.data(), error);
}

// The items of one element; false after an error.
bool formatItem(const ItemType* itemTypes, const char* arrayText, const char* element, qohtl::BasicString& scratch,
                qoerr::Status& error) noexcept {
    // Writes the item prefix, the key part, the value part and the item suffix, in that order.
    // With a key suffix of "=" and an element separator of ", " and the other pieces null,
    // {"key":"files","value":["a","b"]} gives "files=a, b".
    const ItemLayout& layout = layoutOf(itemTypes, element);
    put(scratch, layout.itemPrefix, error);
    qoerr::JsonValue key;
    // A missing, empty or non-string key drops its prefix and suffix too, so no separator is left
    // standing alone.
    if (member(element, "key", key) && key.kind == qoerr::JsonKind::String && qoerr::jsonStringLength(key) != 0) {
        put(scratch, layout.keyPrefix, error);
        putUnescaped(key, scratch, error);
        put(scratch, layout.keySuffix, error);
    }
    // An element without "value" is accepted and gets no value part; a value that is there but
    // cannot be read is an error.
    if (const char* valueText = qoerr::jsonFindKey(element, "value")) {
        qoerr::JsonValue value;
        if (qoerr::jsonParseValue(valueText, &value) == nullptr) {
            detail::XlatorReport(-52005, "qoapalerr_invalidParameter", kJson1File, 102)
                .text("formatDynamicReportItems", "json1 dynamic object invalid. something's wrong with value item")
                .text("json1DynamicObjectBegin", arrayText)
                .text("value", valueText)
                .into(error);
            return false;
        }
        put(scratch, layout.valuePrefix, error);
        // The elements of an array share one value prefix and one value suffix, while the element
        // prefix and suffix go around each of them.
        if (value.kind == qoerr::JsonKind::Array) {
            bool first = true;
            for (const char* p = qoerr::jsonArrayFirst(value.begin); p != nullptr && !error.isError();) {
                qoerr::JsonValue elementValue;
                const char* after = qoerr::jsonParseValue(p, &elementValue);
                if (!first) put(scratch, layout.elementSeparator, error);
                first = false;
                formatReportValue(elementValue, layout, &scratch, error);
                p = qoerr::jsonArrayNext(after);
            }
        } else {
            formatReportValue(value, layout, &scratch, error);
        }
        put(scratch, layout.valueSuffix, error);
    }
    put(scratch, layout.itemSuffix, error);
    // On false the caller returns without using the scratch text, so half an item is never shown.
    return !error.isError();
}

void reportNestedType(qoerr::Status& error, std::int32_t line, const char* debug, const char* details,
                      const char* typeKey, std::int32_t type) noexcept {
    detail::XlatorReport(-52005, "qoapalerr_invalidParameter", kJson1File, line)
        .text("translateErrStatusToFormattedText", debug)
        .text("json", details)
        .number(typeKey, type)
        .into(error);
}

// Renders one nested error object (its text is copied, as it may be the same buffer).
void renderNested(Session* session, SurroundingTexts& surrounding, const ItemType* itemTypes,
                  NestedFormatter& formatter, std::uint32_t depth, const qoerr::JsonValue& object,
                  std::uint32_t language, std::uint32_t flags, qohtl::BasicString* text, qoerr::Status& error) noexcept {
    qohtl::BasicString copy;
    // The copy ends with a NUL right after this object, so the key searches below cannot run on
    // into its siblings or the enclosing error. It has to live until the recursive call returns,
    // as that call reads it as its details.
    copy.assign(object.begin, object.end, error);
    if (error.isError()) return;
    const std::int32_t code = qoerr::jsonReadInt(qoerr::jsonFindKey(copy.c_str(), "code"));
    translateErrStatusToFormattedText(session, surrounding, itemTypes, formatter, depth, code, copy.c_str(), language,
                                      flags, text, error);
}

// Frees a description on every path.
struct Description {
    char* text = nullptr;
    ~Description() { std::free(text); }
};

}  // namespace

// Only strings are accepted: a value of 5 is refused with -52005 and has to come as "5". The
// element prefix is already in the text by then, which is why formatDynamicReportItems works on a
// scratch text.
void formatReportValue(const qoerr::JsonValue& value, const ItemLayout& layout, qohtl::BasicString* text,
                       qoerr::Status& error) noexcept {
    if (error.isError()) return;
    put(*text, layout.elementPrefix, error);
    if (value.kind != qoerr::JsonKind::String) {
        detail::XlatorReport(-52005, "qoapalerr_invalidParameter", kJson1File, 30)
            .text("formatDynamicReportItems", "json1 dynamic object invalid. value can only be string")
            .number("value type", qoerr::jsonTokenType(value.kind))
            .into(error);
        return;
    }
    putUnescaped(value, *text, error);
    put(*text, layout.elementSuffix, error);
}

void formatDynamicReportItems(const ItemType* itemTypes, const char* arrayText, qohtl::BasicString* text,
                              qoerr::Status& error) noexcept {
    if (error.isError() || arrayText == nullptr) return;
    arrayText = skipBlanks(arrayText);
    // The items gather here and reach the caller's text after the last one, so an error in the
    // third item also keeps the first two out.
    qohtl::BasicString scratch;
    for (const char* element = qoerr::jsonArrayFirst(arrayText); element != nullptr;) {
        if (*element != '{') {
            detail::XlatorReport(-52005, "qoapalerr_invalidParameter", kJson1File, 67)
                .text("formatDynamicReportItems", "json1 dynamic object invalid. each array item must be an object")
                .text("json1DynamicObjectBegin", arrayText)
                .into(error);
            return;
        }
        if (!formatItem(itemTypes, arrayText, element, scratch, error)) return;
        element = qoerr::jsonArrayNext(qoerr::jsonParseValue(element, nullptr));  // an unreadable rest ends it
    }
    text->append(scratch.begin(), scratch.end(), error);
}

// The surrounding texts are used in pairs: 0 and 1 around the static text, 2 and 3 around the
// dynamic items, 4 and 5 around the debug items.
void translateErrStatusToFormattedText(Session* session, SurroundingTexts& surrounding, const ItemType* itemTypes,
                                       NestedFormatter& formatter, std::uint32_t depth, std::int32_t code,
                                       const char* details, std::uint32_t language, std::uint32_t flags,
                                       qohtl::BasicString* text, qoerr::Status& error) noexcept {
    if (error.isError()) return;
    qohtl::BasicString name;
    qoerr::JsonValue translator;
    if (details != nullptr && member(details, "translator", translator) &&
        translator.kind == qoerr::JsonKind::String && qoerr::jsonStringLength(translator) != 0) {
        // Cuts off the two quotes; escapes in the name stay as written, unlike in putUnescaped.
        name.assign(translator.begin + 1, translator.end - 1, error);
    } else {
        name.assign(kDefaultXlatorName, error);
    }
    if (error.isError()) return;

    Description staticText;
    Description dynamicText;
    if ((flags & kStatic) != 0) staticText.text = session->requestStaticDesc(code, name.c_str(), language, error);
    // One request serves both the dynamic and the debug part. The default translator is not asked,
    // and as null details lead to that name above, the request never receives null details.
    if ((flags & (kDynamic | kDebug)) != 0 && std::strcmp(name.c_str(), kDefaultXlatorName) != 0) {
        dynamicText.text = session->requestDynamicDesc(details, language, "json1", error);
    }

    qohtl::BasicString scratch;
    if ((flags & kStatic) != 0 && staticText.text != nullptr) {
        put(scratch, surrounding[0], error);
        put(scratch, staticText.text, error);
        put(scratch, surrounding[1], error);
    }
    if ((flags & kDynamic) != 0 && dynamicText.text != nullptr) {
        // This pair is written as soon as a dynamic text came back, even when it has no "dynamic"
        // member.
        put(scratch, surrounding[2], error);
        if (const char* items = qoerr::jsonFindKey(dynamicText.text, "dynamic")) {
            formatDynamicReportItems(itemTypes, items, &scratch, error);
        }
        put(scratch, surrounding[3], error);
    }
    if ((flags & kDebug) != 0 && dynamicText.text != nullptr) {
        put(scratch, surrounding[4], error);
        if (const char* items = qoerr::jsonFindKey(dynamicText.text, "debug")) {
            formatDynamicReportItems(itemTypes, items, &scratch, error);
        }
        put(scratch, surrounding[5], error);
    }
    // The formatter sees the level's text before it joins the output, and the nested errors are
    // rendered afterwards, so an outer error comes before the ones inside it.
    formatter.finishLevel(depth, scratch, error);
    text->append(scratch.begin(), scratch.end(), error);

    if (error.isError() || (flags & kNested) == 0 || details == nullptr) return;
    // Nested levels get one of these two fixed sets, not the caller's flags; only the caller's
    // debug flag decides which.
    const std::uint32_t nestedFlags = (flags & kDebug) != 0 ? 15 : 11;
    qoerr::JsonValue nested;
    if (!member(details, "nested_error", nested)) return;  // absent or unreadable: nothing to add
    if (nested.kind == qoerr::JsonKind::Object) {
        renderNested(session, surrounding, itemTypes, formatter, depth + 1, nested, language, nestedFlags, text, error);
        return;
    }
    if (nested.kind == qoerr::JsonKind::Array) {
        // The errors of an array are siblings: each is rendered at depth + 1, in array order.
        for (const char* p = qoerr::jsonArrayFirst(nested.begin); p != nullptr && !error.isError();) {
            qoerr::JsonValue element;
            const char* after = qoerr::jsonParseValue(p, &element);
            // The text of earlier siblings is already in the output when a later element turns out
            // not to be an object.
            if (element.kind != qoerr::JsonKind::Object) {
                reportNestedType(error, 279, "nested_error contains invalid json type on one of the element", details,
                                 "invalid json_type", qoerr::jsonTokenType(element.kind));
                return;
            }
            renderNested(session, surrounding, itemTypes, formatter, depth + 1, element, language, nestedFlags, text,
                         error);
            p = qoerr::jsonArrayNext(after);
        }
        return;
    }
    // Any other kind, such as a number or a string, is an error, unlike a missing member.
    reportNestedType(error, 292, "nested_error contains invalid json type", details, "jsonz_type",
                     qoerr::jsonTokenType(nested.kind));
}

}  // namespace qoxlator::json1
