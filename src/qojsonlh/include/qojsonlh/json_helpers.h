// Thin helpers over cJSON: parsing, type checks, member access, printing, node creation and deep
// comparison, with failures reported as qoerr::Exception (bad text, wrong node type, missing
// member) or std::bad_alloc (memory). Reports carry "file", "line" and the copy's "component".
#pragma once

#include <cstdint>
#include <string>

#include <cjson/cJSON.h>

namespace qojsonlh {

// Platform codes of the reports.
inline constexpr std::int32_t kInvalidParameter = -52005;  // text that does not parse
inline constexpr std::int32_t kFailedCast = -52004;        // node of the wrong type
inline constexpr std::int32_t kResourceNotFound = -52006;  // no such member, iterator at its end

// Parses the whole text; the caller owns the tree (deleteTree). Unparsable or null text
// throws qoerr::Exception -52005.
cJSON* parse(const char* text);

// Throw qoerr::Exception -52004 unless the node is an object / an array (a null node is neither).
void requireObject(const cJSON* node);
void requireArray(const cJSON* node);
// Throw -52004 unless the node is a string / false or true / a number.
void requireString(const cJSON* node);
void requireBool(const cJSON* node);
void requireNumber(const cJSON* node);

// The member whose name equals key without regard to letter case; requireObject first, -52006
// when there is none.
cJSON* getObjectItem(const cJSON* object, const char* key);
// A copy of a string node's value (requireString first).
std::string getString(const cJSON* node);

// cJSON's unformatted / formatted (tab-indented) print; std::bad_alloc when it prints nothing.
std::string printUnformatted(const cJSON* node);
std::string printFormatted(const cJSON* node);

// New nodes, allocated through cJSON's allocation hooks and owned by the caller;
// std::bad_alloc when they cannot be allocated.
cJSON* createObject();
cJSON* createArray();
cJSON* createNumberI32(std::int32_t value);
// The integer field holds the value as i32, saturated at INT32_MAX (never overflowed).
cJSON* createNumberU32(std::uint32_t value);
// The double field holds the value rounded to the nearest double (2^64 - 1 gives 2^64).
cJSON* createNumberU64(std::uint64_t value);
cJSON* createBool(bool value);

// Deep equality: same types; numbers by double value (NaN never equal), strings byte for byte,
// arrays element by element, objects member by member with names compared without regard to
// letter case and the same member count.
bool equals(const cJSON* a, const cJSON* b);

// Deletes the tree and sets the holder's pointer to null.
void deleteTree(cJSON*& tree) noexcept;

}  // namespace qojsonlh
