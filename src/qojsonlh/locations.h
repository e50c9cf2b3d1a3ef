// The fixed source locations that the helpers' reports carry, and the copy's component.
#pragma once

#include <cstdint>

#include "qojsonlh/status_location.h"

#ifndef ZR9_COMPONENT_NAME
#error "qojsonlh is built once per deliverable (zr9_component_copies)"
#endif

namespace qojsonlh::detail {

// Fixed text instead of __FILE__, so moving code leaves the reports unchanged; the tests compare
// these strings literally.
inline constexpr const char* kUtilsSource = "qojsonlh/cJSONUtils.cpp";
inline constexpr const char* kUtilsHeader = "qojsonlh/cJSONUtils.h";
inline constexpr const char* kIteratorHeader = "qojsonlh/ArrayIterator.h";

inline constexpr std::int32_t kParseLine = 20;
inline constexpr std::int32_t kRequireObjectLine = 78;
inline constexpr std::int32_t kRequireArrayLine = 83;
inline constexpr std::int32_t kMissingMemberLine = 92;
// Shared by the string, bool and number checks, whose reports are therefore identical.
inline constexpr std::int32_t kTypedCheckLine = 305;
inline constexpr std::int32_t kIteratorEndLine = 94;

// The component is taken from the macro at compile time, so each built copy reports its own.
constexpr Location at(const char* file, std::int32_t line) noexcept { return Location{file, line, ZR9_COMPONENT_NAME}; }

}  // namespace qojsonlh::detail
