// The baselines of a module as a process that did not write them sees them: the reader program
// (baseline_reader.cpp) started fresh, and the line it prints for a read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client_calls.h"

namespace e2e {

// "baselines CODE TEMPERATURE COUNT OHMS ..." as the reader prints it.
std::string baselineLine(std::int32_t code, const Baselines& b);

// The lines of a fresh reader process for the relays (separated by commas), read through a session
// of its own when session is set, then "exit STATUS"; the reader must end by itself.
std::vector<std::string> readerLines(const std::string& path, const char* relays, bool session);

}  // namespace e2e
