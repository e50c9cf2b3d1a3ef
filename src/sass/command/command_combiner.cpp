#include "sass/command_combiner.h"

namespace sass {

void NullCommandCombiner::combine(Commands& /*commands*/) const {}

const NullCommandCombiner& nullCommandCombiner() noexcept {
    static const NullCommandCombiner& instance = *new NullCommandCombiner;  // lives until exit
    return instance;
}

}  // namespace sass
