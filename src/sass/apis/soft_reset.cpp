/*
 * Resets relays and channel marks in one transaction, then writes the settling time separately.
 */
#include "sass/soft_reset.h"

#include "qoapal/throwing_status.h"
#include "sass/auto_switch_state_buffer_lock.h"

namespace qozr9 {

void sessionlessSoftReset(iInterfaceProxy_switch& proxy, std::uint32_t defaultSettlingTimeMicroseconds,
                          sass::ChannelAPIInterface& channelApi, sass::ChannelStates& channelStates) {
    {
        sass::AutoSwitchStateBufferLock lock(proxy, false);
        channelApi.reapplyInitialState(lock);
        for (std::uint64_t channel = 0; channel < channelStates.size(); ++channel) {
            channelStates[channel] = sass::ChannelState{};
        }
        lock.setSend();
        // Released explicitly inside the scope so that a refused commit throws here and the
        // settling time below is never reached.
        lock.release();
    }
    qoerr::ThrowingApalStatus status;
    proxy.setSettlingTime(defaultSettlingTimeMicroseconds, status);
}

}  // namespace qozr9
