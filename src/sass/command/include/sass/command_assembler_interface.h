// Turns commands into the module's 32-bit relay command words.
#pragma once

#include <cstdint>
#include <vector>

#include "sass/command.h"

namespace sass {

class CommandAssemblerInterface {
public:
    virtual ~CommandAssemblerInterface() = default;
    virtual std::vector<std::uint32_t> assemble(const Commands& commands) const = 0;
};

}  // namespace sass
