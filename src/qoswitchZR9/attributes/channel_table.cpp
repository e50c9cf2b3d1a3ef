/*
 * Asks the core for the number of channels and for each name, joins the names with commas and
 * hands the list to the engine in a single call. Every name takes two core calls, one for the size
 * and one for the text.
 */
#include <string>
#include <vector>

#include "qoswitchzr9/switch_attributes.h"

namespace qoswitchzr9 {

std::string getChannelNameByIndex(Qozr9SessionedWrapperInterface& core, uint64_t index) {
    uint64_t needed = 0;
    // A size of 0 with a null buffer asks only for the needed size; 0 as the answer gives an empty
    // name.
    core.getChannelName(index, 0, &needed, nullptr);
    if (needed == 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(needed), '\0');
    core.getChannelName(index, needed, &needed, buffer.data());
    // The string below is built up to the first zero byte, so this keeps the scan inside the
    // buffer whatever the second call wrote.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

void buildChannelTable(hxivi::IviWrapperInterface& engine, Qozr9SessionedWrapperInterface& core) {
    int32_t count = 0;
    core.getAttributeInt32("", kAttrChannelCount, &count);
    std::string list;
    // Three bytes per channel is only a first estimate, and longer names make the string grow. The
    // test keeps a negative count from turning into a huge size in the cast.
    if (count > 0) list.reserve(static_cast<std::size_t>(count) * 3);
    // Indexes start at 1. With names a, b and c the list is "a,b,c"; with a count of 0 the engine
    // gets an empty list.
    for (int32_t i = 1; i <= count; ++i) {
        if (i != 1) list += ",";
        list += getChannelNameByIndex(core, static_cast<uint64_t>(i));
    }
    engine.BuildChannelTable(list.c_str(), VI_FALSE, nullptr, 0);
}

}  // namespace qoswitchzr9
