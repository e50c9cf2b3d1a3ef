// The DriverSetup value of an IVI option string, for callers that work with exceptions.
#pragma once

#include <string>

namespace qoslid {

// The value after "DriverSetup=" up to the next ',' (or the whole text when it holds no '=');
// a failure throws qoerr::Exception.
std::string getDriverSetupString(const char* optionString);

}  // namespace qoslid
