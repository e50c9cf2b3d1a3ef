// The json1 renderer: the text of one status from its translator's static description, the
// report items of its dynamic description and its nested errors, one level deeper each. The
// wording around descriptions and items comes from the caller's tables, the finishing of each
// level from a formatter object.
#pragma once

#include <cstdint>

#include "qoerr/json_details.h"
#include "qoerr/status.h"
#include "qohtl/basic_string.h"
#include "qoxlator/session.h"

namespace qoxlator::json1 {

// Translation flags.
inline constexpr std::uint32_t kStatic = 1;   // the static description of the code
inline constexpr std::uint32_t kDynamic = 2;  // the "dynamic" report items
inline constexpr std::uint32_t kDebug = 4;    // the "debug" report items
inline constexpr std::uint32_t kNested = 8;   // the errors under "nested_error", one level deeper

// Texts around the parts of a level, each possibly null: [0] before the static description,
// [1] after it, [2] before the dynamic items, [3] after them, [4] before the debug items,
// [5] after them.
using SurroundingTexts = const char* const[6];

// How one report item is written; every text may be null (nothing written).
struct ItemLayout {
    const char* itemPrefix;
    const char* itemSuffix;
    const char* keyPrefix;
    const char* keySuffix;
    const char* valuePrefix;
    const char* valueSuffix;
    const char* elementPrefix;
    const char* elementSuffix;
    const char* elementSeparator;
};

// Table of layouts by item type, ended by an entry whose name is null: its layout is the default.
struct ItemType {
    const char* name;
    ItemLayout layout;
};

class NestedFormatter {
public:
    virtual ~NestedFormatter() = default;
    // Finishes the text of one level (called also when it is empty).
    virtual void finishLevel(std::uint32_t depth, qohtl::BasicString& text, qoerr::Status& error) noexcept = 0;
};

// The plain-text instance: appends the text of status to text and trims line ends at both ends
// of text. Nothing for code 0 or under an error.
void translateErrStatusToRawText(Session* session, const qoerr::Status& status, std::uint32_t language,
                                 std::uint32_t flags, qohtl::BasicString* text, qoerr::Status& error) noexcept;

// One level and, with kNested, the levels below it; appends to text. details may be null.
void translateErrStatusToFormattedText(Session* session, SurroundingTexts& surrounding, const ItemType* itemTypes,
                                       NestedFormatter& formatter, std::uint32_t depth, std::int32_t code,
                                       const char* details, std::uint32_t language, std::uint32_t flags,
                                       qohtl::BasicString* text, qoerr::Status& error) noexcept;

// Renders one array of report items; appends only when all of it rendered without error. A text
// that is no array, or an empty one, writes nothing.
void formatDynamicReportItems(const ItemType* itemTypes, const char* arrayText, qohtl::BasicString* text,
                              qoerr::Status& error) noexcept;

// One string value between the layout's element prefix and suffix; another token is an error.
void formatReportValue(const qoerr::JsonValue& value, const ItemLayout& layout, qohtl::BasicString* text,
                       qoerr::Status& error) noexcept;

}  // namespace qoxlator::json1
