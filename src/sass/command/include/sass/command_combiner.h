// Reworks a command list before assembly. The only combiner in use changes nothing; it is
// stateless, so one process-wide instance serves every session.
#pragma once

#include "sass/command.h"

namespace sass {

class CommandCombinerInterface {
public:
    virtual ~CommandCombinerInterface() = default;
    virtual void combine(Commands& commands) const = 0;
};

class NullCommandCombiner final : public CommandCombinerInterface {
public:
    void combine(Commands& commands) const override;
};

// The process-wide null combiner.
const NullCommandCombiner& nullCommandCombiner() noexcept;

}  // namespace sass
