// The soft reset of a sessionless call bundle: the topology's initial state, the model's default
// settling time and no source or configuration channels.
#pragma once

#include <cstdint>

#include "qozr9_driver_codegen/interfaces.h"
#include "sass/channel_api.h"
#include "sass/switch_state.h"

namespace qozr9 {

// One switch transaction: reapply the initial state, clear every channel's usage and source
// marks, commit. The settling time is set only after the commit succeeded, so a failed reset
// leaves the module's relays, state and timing as they were.
void sessionlessSoftReset(iInterfaceProxy_switch& proxy, std::uint32_t defaultSettlingTimeMicroseconds,
                          sass::ChannelAPIInterface& channelApi, sass::ChannelStates& channelStates);

}  // namespace qozr9
