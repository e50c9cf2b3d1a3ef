/*
 * Drives, reads and times the relays of one switch module. A relay list is turned into actions or
 * indices before the switch-state lock is taken, so a bad name fails without opening a
 * transaction. Changes then pass through the relay action writer into the held lock and are
 * committed by setSend followed by release, while a read releases without setSend. The settle wait
 * and the debounce query send a flush over that same path but ask the module for progress with no
 * lock held. Actuation counts go straight to the module, one relay at a time.
 */
#include "sass/relay_api.h"

#include <algorithm>

#include "qoapal/throwing_status.h"
#include "qoerr/exception.h"
#include "sass/auto_switch_state_buffer_lock.h"
#include "sass/string_utilities.h"
#include "sass/time_units.h"
#include "settle_clock.h"

namespace sass {
namespace {

constexpr std::int32_t asCode(std::uint32_t code) noexcept { return static_cast<std::int32_t>(code); }

// The fixed "file" and "line" values of the reports are literal: the error-text translator keys on them.

[[noreturn]] void raiseNullCounts() {
    qoerr::ErrorReport(asCode(kErrNullPointerCode), "vori_constants::ERR_NULL_POINTER", qoerr::kDefaultComponent,
                       "RelayCountAPI", 67)
        .comment("relayCounts ptr is null")
        .raise();
}

std::uint32_t waitForCompletion(qozr9::iInterfaceProxy_switch& proxy, std::uint32_t milliseconds) {
    qoerr::ThrowingApalStatus status;
    return proxy.waitForCommandCompletion(milliseconds, status);
}

// Clamped at 0 because the unsigned subtraction would otherwise wrap: a maximum of 30 with 12
// elapsed leaves 18, with 31 elapsed it leaves 0. The difference never exceeds the 32-bit maximum,
// so the cast loses nothing.
std::uint32_t remainingMilliseconds(std::uint32_t maximum, const SettleStopwatch& stopwatch) {
    const std::uint64_t elapsed = stopwatch.elapsedMilliseconds();
    return elapsed >= maximum ? 0u : static_cast<std::uint32_t>(maximum - elapsed);
}

}  // namespace

RelayAPI::RelayAPI(qozr9::iInterfaceProxy_switch& proxy, const RelayIndexMap& relays,
                   const RelaySet& initiallyClosedRelays, RelayStates& relayStates,
                   const RelayActionTranslator& translator, const CommandCombinerInterface& combiner,
                   const CommandAssemblerInterface& assembler, DriveLimitFilter& filter)
    : proxy_(proxy),
      relays_(relays),
      relayStates_(relayStates),
      inputProcessor_(&relays),
      relayActionWriter_(translator, combiner, assembler, initiallyClosedRelays, relayStates, filter) {}

void RelayAPI::relayControl(const char* relayList, std::uint32_t action) {
    const RelayActions actions = inputProcessor_.toRelayActions(relayList, action);
    AutoSwitchStateBufferLock lock(proxy_, false);
    relayActionWriter_.write(actions, lock);
    lock.setSend();
    lock.release();
}

void RelayAPI::getRelayName(std::uint64_t relayNumber, std::uint64_t bufferSize, std::uint64_t* bufferSizeNeeded,
                            char* buffer) {
    // Zero must be refused here, since relayNumber - 1 below would wrap to a huge index.
    if (relayNumber < 1 || relayNumber > relays_.names().size()) {
        qoerr::ErrorReport(asCode(kErrInvalidValueCode), "vori_constants::ERR_INVALID_VALUE", qoerr::kDefaultComponent,
                           "RelayAPI", 67)
            .usage("kUsageTypeInvalidValue", relayNumber)
            .raise();
    }
    copyStringToBuffer(relays_.names().getName(relayNumber - 1), bufferSize, bufferSizeNeeded, buffer);
}

void RelayAPI::getRelayPositions(const char* relayList, std::uint32_t* positions) {
    // Tested before the list is parsed, so a null pointer is reported even when the list is bad
    // too.
    if (positions == nullptr) {
        qoerr::ErrorReport(asCode(kErrNullPointerCode), "vori_constants::ERR_NULL_POINTER", qoerr::kDefaultComponent,
                           "RelayAPI", 80)
            .raise();
    }
    const std::vector<std::size_t> indices = inputProcessor_.parseRelayList(relayList);
    AutoSwitchStateBufferLock lock(proxy_, false);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // Every state other than released counts as closed. A relay listed twice gets a value at
        // both places.
        positions[i] = relayStates_[indices[i]] != kRelayReleased ? kRelayPositionClosed : kRelayPositionOpen;
    }
    lock.release();
}

void RelayAPI::flush() {
    AutoSwitchStateBufferLock lock(proxy_, false);
    relayActionWriter_.write({RelayAction::flush()}, lock);
    lock.setSend();
    lock.release();
}

void RelayAPI::waitForSettle(std::uint32_t maximumTimeMilliseconds) {
    flush();
    const SettleStopwatch stopwatch;
    // ticksOf rounds down, so one tick is added to let the whole time pass. The sum cannot wrap: a
    // 32-bit millisecond count times 10^9 picoseconds stays within 64 bits.
    const std::uint64_t deadline = stopwatch.ticksOf(maximumTimeMilliseconds) + 1;
    std::uint32_t remaining = remainingMilliseconds(maximumTimeMilliseconds, stopwatch);
    // The module is asked once even when the maximum is 0, so an idle module succeeds. The
    // stopwatch started after the flush, whose own duration is therefore not counted.
    std::uint32_t busy = waitForCompletion(proxy_, remaining);
    while (busy != 0) {
        if (stopwatch.elapsedTicks() >= deadline) {
            std::uint32_t settlingTime = 0;
            {
                qoerr::ThrowingApalStatus status;
                settlingTime = proxy_.getSettlingTime(status);
            }
            qoerr::ErrorReport(asCode(kErrMaxTimeExceeded), "vori_constants::ERR_MAX_TIME_EXCEEDED",
                               qoerr::kDefaultComponent, "RelayAPI", 138)
                .usage("sass_kUsageTypeTimeout", std::uint64_t{maximumTimeMilliseconds} * 1000u)
                .elaboration("sass_kAuxTermMicroseconds")
                .usage("kUsageTypeCurrentSettlingTime", std::uint64_t{settlingTime})
                .elaboration("sass_kAuxTermMicroseconds")
                .raise();
        }
        // Above 200 the subtraction cannot wrap, and waking 100 ms early leaves the end to the
        // module's own wait. An estimate of 250 with 5000 remaining sleeps 150 ms.
        if (busy > kBusyEstimateThreshold) {
            sleepMilliseconds(std::min(busy - 100u, remaining));
        }
        remaining = remainingMilliseconds(maximumTimeMilliseconds, stopwatch);
        busy = waitForCompletion(proxy_, remaining);
    }
}

// A module that is already busy answers false without a flush. Otherwise the flush is queued and
// the module asked again, so work still queued ahead of it can show up in the second answer.
bool RelayAPI::isDebounced() {
    {
        qoerr::ThrowingApalStatus status;
        if (proxy_.isBusy(status)) return false;
    }
    flush();
    qoerr::ThrowingApalStatus status;
    return !proxy_.isBusy(status);
}

void RelayCountAPI::getRelayCounts(const char* relayList, std::uint32_t* counts) {
    if (counts == nullptr) {
        raiseNullCounts();
    }
    const std::vector<std::size_t> indices = inputProcessor_.parseRelayList(relayList);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // A new status for each relay lets a failure end the loop at that relay, with the earlier
        // counts already stored.
        qoerr::ThrowingApalStatus status;
        counts[i] = proxy_.getRelayCount(relays_.getHardwareId(indices[i]), status);
    }
}

void RelayCountAPI::setRelayCounts(const char* relayList, const std::uint32_t* counts) {
    if (counts == nullptr) {
        raiseNullCounts();
    }
    const std::vector<std::size_t> indices = inputProcessor_.parseRelayList(relayList);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        qoerr::ThrowingApalStatus status;
        proxy_.setRelayCount(relays_.getHardwareId(indices[i]), counts[i], status);
    }
}

}  // namespace sass
