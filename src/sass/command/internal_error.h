// Reports of faults inside the switching core (never caused by a caller's input).
#pragma once

#include <source_location>
#include <string>

namespace sass::command_detail {

// 0xBFFA4019 "Errors::internalSoftwareError" with the comment.
[[noreturn]] void raiseInternalError(const std::string& comment,
                                     std::source_location where = std::source_location::current());

}  // namespace sass::command_detail
