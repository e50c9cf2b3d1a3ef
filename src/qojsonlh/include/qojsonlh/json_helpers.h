// Thin helpers over cJSON: parsing, type checks, printing and node creation, with failures
// reported as qoerr::Exception (bad text, wrong node type) or std::bad_alloc (memory).
#pragma once

#include <cstdint>
#include <string>

#include <cjson/cJSON.h>

namespace qojsonlh {

// Platform codes of the reports.
inline constexpr std::int32_t kInvalidParameter = -52005;  // text that does not parse
inline constexpr std::int32_t kFailedCast = -52004;        // node of the wrong type

// Parses the whole text; the caller owns the tree (cJSON_Delete). Unparsable or null text
// throws qoerr::Exception -52005.
cJSON* parse(const char* text);

// Throw qoerr::Exception -52004 unless the node is an object / an array (a null node is neither).
void requireObject(const cJSON* node);
void requireArray(const cJSON* node);

// cJSON's unformatted / formatted (tab-indented) print; std::bad_alloc when it prints nothing.
std::string printUnformatted(const cJSON* node);
std::string printFormatted(const cJSON* node);

// New nodes, allocated through cJSON's allocation hooks and owned by the caller;
// std::bad_alloc when they cannot be allocated.
cJSON* createObject();
cJSON* createArray();
// The integer field holds the value as i32, saturated at INT32_MAX (never overflowed).
cJSON* createNumberU32(std::uint32_t value);
// The double field holds the value rounded to the nearest double (2^64 - 1 gives 2^64).
cJSON* createNumberU64(std::uint64_t value);

}  // namespace qojsonlh
