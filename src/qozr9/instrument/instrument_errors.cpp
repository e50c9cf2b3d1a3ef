/*
 * Raises the null-argument error with the caller's file and line, so the report points at the
 * check that failed.
 */
#include "qozr9/instrument_errors.h"

#include <string>

#include "qoerr/exception.h"

namespace qozr9::instrument {

void raiseNullPointer(const char* variableName, const char* file, int line) {
  qoerr::ErrorReport report(asStatus(kNullPointer), kNullPointerConstant, "qozr9", file, line);
  report.comment(std::string("Null Pointer - variable name: ") + variableName);
  report.raise();
}

}  // namespace qozr9::instrument
