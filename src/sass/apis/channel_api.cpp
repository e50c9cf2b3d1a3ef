/*
 * Turns channel-level calls into locked transactions on the switch. Connection lists and paths are
 * parsed before the lock is requested, then the channel writer adds the resulting command words to
 * the lock, and the send flag is set last, so a step that throws leads to a release without
 * commit. Path queries take the same lock but never set send. Resetting to the initial state is
 * split in two, so that a caller already holding a lock can run the steps inside its own
 * transaction.
 */
#include "sass/channel_api.h"

#include <string>

#include "qoerr/exception.h"
#include "sass/auto_switch_state_buffer_lock.h"
#include "sass/string_utilities.h"

namespace sass {
namespace {

// The error constants are unsigned, while the reports take signed status codes.
constexpr std::int32_t asCode(std::uint32_t code) noexcept { return static_cast<std::int32_t>(code); }

// The fixed "file" and "line" values below are literal: the error-text translator keys on them.

}  // namespace

// Members are built in the order the class declares them: the path finder and relay writer must
// stay declared before the channel writer, which is given both.
ChannelAPI::ChannelAPI(qozr9::iInterfaceProxy_switch& proxy, const Topology& topology, SwitchState& state,
                       const RelayActionTranslator& translator, const CommandCombinerInterface& combiner,
                       const CommandAssemblerInterface& assembler, DriveLimitFilter& filter)
    : proxy_(proxy),
      topology_(topology),
      inputProcessor_(&topology.channels),
      pathFinder_(state, topology),
      relayActionWriter_(translator, combiner, assembler, topology.initialCloseRelays, state.relayStates, filter),
      channelActionWriter_(topology, pathFinder_, relayActionWriter_, state) {}

// setSend has to follow write, because each addCommands clears the flag. The explicit release
// reports a failed commit from here and leaves the destructor nothing to do.
void ChannelAPI::execute(const ChannelActions& actions) {
    AutoSwitchStateBufferLock lock(proxy_, false);
    channelActionWriter_.write(actions, lock);
    lock.setSend();
    lock.release();
}

void ChannelAPI::connect(const char* connectionList) {
    execute(inputProcessor_.parseConnectionList(connectionList, ChannelAction::kConnect));
}

void ChannelAPI::disconnect(const char* connectionList) {
    execute(inputProcessor_.parseConnectionList(connectionList, ChannelAction::kDisconnect));
}

// The single parsed action is wrapped in a list, so it runs through the same transaction as
// connect.
void ChannelAPI::setPath(const char* pathList) { execute({inputProcessor_.parsePath(pathList)}); }

std::uint16_t ChannelAPI::channelIndex(const char* name) const {
    return inputProcessor_.resolveChannelIndex(name, kErrInvalidValueCode, "kAuxTermEmptyString");
}

void ChannelAPI::getPath(const char* channel1, const char* channel2, std::uint64_t bufferSize,
                         std::uint64_t* bufferSizeNeeded, char* buffer) {
    AutoSwitchStateBufferLock lock(proxy_, false);
    // Names are resolved with the lock already held; if that throws, the destructor releases it
    // without commit. The second name goes first, so its error wins when both are refused.
    const std::uint16_t second = channelIndex(channel2);
    const std::uint16_t first = channelIndex(channel1);
    const PathResult found = pathFinder_.findPath(first, second);
    // A route that is merely possible is not enough: any status other than AlreadyConnected ends
    // in the error.
    if (found.status != PathStatus::AlreadyConnected) {
        qoerr::ErrorReport(asCode(kErrNoSuchPath), "vori_constants::ERR_NO_SUCH_PATH", qoerr::kDefaultComponent,
                           "ChannelAPI", 90)
            .raise();
    }
    std::string text;
    // Each step names two neighbours, so inner channels appear twice: a, x, y, b gives
    // "a->x,x->y,y->b". Comparing i + 1 with the size, rather than i with size() - 1, keeps an
    // empty path from wrapping around.
    for (std::size_t i = 0; i + 1 < found.path.size(); ++i) {
        if (i != 0) text += ',';
        text += topology_.channels.getName(found.path[i]);
        text += "->";
        text += topology_.channels.getName(found.path[i + 1]);
    }
    // Released before copying, so a failed release is thrown while the caller's buffer is still
    // untouched.
    lock.release();
    copyStringToBuffer(text, bufferSize, bufferSizeNeeded, buffer);
}

void ChannelAPI::getChannelName(std::uint64_t channelNumber, std::uint64_t bufferSize,
                                std::uint64_t* bufferSizeNeeded, char* buffer) {
    // Zero must be refused here, as channelNumber - 1 below would wrap to a huge index. No lock is
    // needed, since only the topology is read.
    if (channelNumber < 1 || channelNumber > topology_.channels.size()) {
        qoerr::ErrorReport(asCode(kErrInvalidValueCode), "vori_constants::ERR_INVALID_VALUE", qoerr::kDefaultComponent,
                           "ChannelAPI", 117)
            .usage("kUsageTypeInvalidValue", channelNumber)
            .raise();
    }
    copyStringToBuffer(topology_.channels.getName(channelNumber - 1), bufferSize, bufferSizeNeeded, buffer);
}

// The order matters: closing the initial relays before opening all driven ones would undo the
// closing. The send flag is not set here, so the caller must set it after this returns.
void ChannelAPI::reapplyInitialState(AutoSwitchStateBufferLockInterface& lock) {
    channelActionWriter_.disconnectAll(lock);
    relayActionWriter_.openAllDrivenRelays(lock);
    relayActionWriter_.closeInitiallyClosedRelays(lock);
    channelActionWriter_.connectInitiallyConnectedChannels(lock);
}

void ChannelAPI::disconnectAll() {
    AutoSwitchStateBufferLock lock(proxy_, false);
    reapplyInitialState(lock);
    lock.setSend();
    lock.release();
}

void ChannelAPI::canConnect(const char* channel1, const char* channel2, std::uint32_t* pathCapability) {
    if (pathCapability == nullptr) {
        qoerr::ErrorReport(asCode(kErrNullPointerCode), "vori_constants::ERR_NULL_POINTER", qoerr::kDefaultComponent,
                           "ChannelAPI", 156)
            .comment("pathStatus ptr is null")
            .raise();
    }
    const std::uint16_t first = channelIndex(channel1);
    const std::uint16_t second = channelIndex(channel2);
    // Indexes are compared, not the texts, and only after both names have been resolved.
    if (first == second) {
        *pathCapability = static_cast<std::uint32_t>(PathStatus::NoRoute);
        return;
    }
    AutoSwitchStateBufferLock lock(proxy_, false);
    const PathResult found = pathFinder_.findPath(first, second);
    // A failed release throws here, before the result is written.
    lock.release();
    *pathCapability = static_cast<std::uint32_t>(found.status);
}

}  // namespace sass
