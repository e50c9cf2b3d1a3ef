// What `devhost --help` prints: the command lines, the module keys with the fault knobs, the
// connection limits and the control commands.
#pragma once
#include <string>

namespace devhost {

std::string helpText();

}  // namespace devhost
