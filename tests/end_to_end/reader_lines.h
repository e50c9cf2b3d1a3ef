// A fresh process that reads a module's baselines (baseline_reader.cpp), for tests that check what
// a process that did not write them sees, and the lines it prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client_calls.h"

namespace e2e {

// The reader's lines, then "exit N" (or "no exit"); it must end by itself.
std::vector<std::string> readerLines(const char* reader, const std::string& path, const char* relays, bool session);

// "baselines CODE TEMPERATURE COUNT OHMS ..." as the reader prints it.
std::string baselinesLine(std::int32_t code, const Baselines& b);

}  // namespace e2e
