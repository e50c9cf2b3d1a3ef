// Conversions between the run time's string handles (system code page) and UTF-8 text.
// Failures throw qoerr::Exception -52004 ("qoapalerr_dynamicCastFailed", component "qozr9").
#pragma once

#include <string>

#include "gwrt.h"

namespace gwdataconv {

// out receives in's text as UTF-8; a handle whose conversion yields no block gives "".
// out is unchanged when the conversion fails.
void toStdString(const LStrHandle& in, std::string& out);

// out receives a new handle holding in in the system code page; the handle out held before, if any,
// is disposed. out is unchanged when the conversion fails.
void fromStdString(const std::string& in, LStrHandle& out);

}  // namespace gwdataconv
