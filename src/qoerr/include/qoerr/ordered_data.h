// Ordered-data items of the translator block: usage, comment and elaboration entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qoerr/json_details.h"

namespace atat {

// Appends {"type":"usage","usage":key,"value":v,"value_type":name} at the ordered-data cursor
// and returns the cursor placed after it. Specialised for the value types of the translator:
// uint32_t, int32_t, uint64_t, double (float text), bool, std::string, std::vector<std::string>.
template <typename T>
qoerr::ElaborationCursor addUsageElaboration(qoerr::ElaborationCursor cursor, const char* usage, const T& value) noexcept;

template <>
qoerr::ElaborationCursor addUsageElaboration<uint32_t>(qoerr::ElaborationCursor, const char*, const uint32_t&) noexcept;
template <>
qoerr::ElaborationCursor addUsageElaboration<int32_t>(qoerr::ElaborationCursor, const char*, const int32_t&) noexcept;
template <>
qoerr::ElaborationCursor addUsageElaboration<uint64_t>(qoerr::ElaborationCursor, const char*, const uint64_t&) noexcept;
template <>
qoerr::ElaborationCursor addUsageElaboration<double>(qoerr::ElaborationCursor, const char*, const double&) noexcept;
template <>
qoerr::ElaborationCursor addUsageElaboration<bool>(qoerr::ElaborationCursor, const char*, const bool&) noexcept;
template <>
qoerr::ElaborationCursor addUsageElaboration<std::string>(qoerr::ElaborationCursor, const char*, const std::string&) noexcept;
template <>
qoerr::ElaborationCursor addUsageElaboration<std::vector<std::string>>(qoerr::ElaborationCursor, const char*,
                                                                       const std::vector<std::string>&) noexcept;
// String literals and C strings.
qoerr::ElaborationCursor addUsageElaboration(qoerr::ElaborationCursor cursor, const char* usage, const char* value) noexcept;

// {"type":"comment","comment":text}
qoerr::ElaborationCursor addCommentElaboration(qoerr::ElaborationCursor cursor, const char* text) noexcept;
// {"type":"elaboration","usage":key}
qoerr::ElaborationCursor addElaboration(qoerr::ElaborationCursor cursor, const char* usage) noexcept;

}  // namespace atat
