/*
 * Connects the switch's attributes to the state behind them. Small getter and setter objects reach
 * the module proxy, the relay API, the mapped channel records and the drive limit filter;
 * AttributeContainer builds the attributes over these objects and enters them in a registry. A get
 * stores what it read into the attribute as the coerced value, and a set applies the attribute's
 * value or raises an error report. The channel records are touched only while an
 * AutoSwitchStateBufferLock is held.
 */
#include "sass/switch_attributes.h"

#include <cmath>
#include <string>

#include "qoapal/debug_print.h"
#include "qoapal/throwing_status.h"
#include "qoerr/exception.h"
#include "qoerr/translate_exception.h"
#include "sass/auto_switch_state_buffer_lock.h"

namespace sass {
namespace {

// Keeps the bit pattern: the codes have the top bit set, so 0xBFFA0010 becomes the negative value
// -1074135024.
constexpr std::int32_t asCode(std::uint32_t code) noexcept { return static_cast<std::int32_t>(code); }

// The object is never deleted, so attributes that keep its address as their setter can still use
// it during static destruction, in whatever order that runs.
atat::NotSettable<bool>& notSettableBool() {
    static atat::NotSettable<bool>& shared = *new atat::NotSettable<bool>(kErrAttributeNotSettable);  // lives until exit
    return shared;
}

// Lets one getter and setter object serve both mark attributes. Any id but kIsSourceChannel counts
// as configuration, so the object must be attached to those two ids alone.
ChannelUsage usageOf(std::uint32_t attributeId) {
    return attributeId == switchAttributeIds::kIsSourceChannel ? ChannelUsage::Source : ChannelUsage::Configuration;
}

}  // namespace

void SettlingTimeGetterAndSetter::get(iattr::AttributeInterface<double>& attribute) {
    std::uint32_t microseconds = 0;
    {
        qoerr::ThrowingApalStatus status;
        microseconds = proxy_.getSettlingTime(status);
    }
    // The module counts whole microseconds and the attribute holds seconds: 12345 becomes
    // 0.012345. An exception from the read above leaves the old coerced value in place.
    attribute.setCoercedValue(static_cast<double>(microseconds) / 1e6);
}

// Converts seconds to whole microseconds and drops the fraction: 0.0123456789 s gives 12345. The
// upper bound of 10 s gives 10000000, far below the u32 limit. Without the range the cast could
// meet a value that does not fit, which is undefined behaviour for a double.
void SettlingTimeGetterAndSetter::set(iattr::AttributeInterface<double>& attribute) {
    // The range keeps the value within [model minimum, 10 s], so it fits in u32 microseconds.
    const double microseconds = std::trunc(attribute.getCoercedValue() * 1e6);
    qoerr::ThrowingApalStatus status;
    proxy_.setSettlingTime(static_cast<std::uint32_t>(microseconds), status);
}

void IsDebouncedGetter::get(iattr::AttributeInterface<bool>& attribute) {
    attribute.setCoercedValue(relayApi_.isDebounced());
}

void ChannelUsageGetterAndSetter::get(iattr::AttributeInterface<bool>& attribute) {
    AutoSwitchStateBufferLock lock(proxy_, false);
    const std::size_t channel = topology_.channels.getIndex(attribute.getChannelName());
    const bool marked = channelStates_[channel].usage == usageOf(attribute.getId());
    // The answer is already in a local, so the buffer need not stay locked while the attribute is
    // updated.
    lock.release();
    attribute.setCoercedValue(marked);
}

// True asks for the attribute's own kind, false for Normal. A change is refused while the channel
// is connected or carries the other mark, so even false on the configuration attribute of a source
// channel raises: target Normal differs from Source, and Source is the other kind.
void ChannelUsageGetterAndSetter::set(iattr::AttributeInterface<bool>& attribute) {
    AutoSwitchStateBufferLock lock(proxy_, false);
    const auto channel = static_cast<std::uint16_t>(topology_.channels.getIndex(attribute.getChannelName()));
    const ChannelUsage current = channelStates_[channel].usage;
    const ChannelUsage kind = usageOf(attribute.getId());
    const ChannelUsage target = attribute.getDesiredValue() ? kind : ChannelUsage::Normal;
    // Checked before the in-use test, so repeating the present value is accepted even on a
    // connected channel. Nothing changed, hence no setSend.
    if (target == current) {
        lock.release();
        return;
    }
    const ChannelUsage other = kind == ChannelUsage::Source ? ChannelUsage::Configuration : ChannelUsage::Source;
    if (usage_.isConnected(channel) || current == other) {
        // Fixed "file" and "line" values: the error-text translator keys on them.
        const std::int32_t line = kind == ChannelUsage::Source ? 102 : 118;
        qoerr::ErrorReport(asCode(kErrResourceInUseCode), "vori_constants::ERR_RSRC_IN_USE", qoerr::kDefaultComponent,
                           "ChannelUsageGetterAndSetter", line)
            .usage("kUsageTypeChannelName", attribute.getChannelName())
            .raise();
    }
    usage_.setUsage(channel, target);
    // Set only after the record has changed, so an exception on the way here never leaves the lock
    // marked for sending.
    lock.setSend();
    lock.release();
}

void InfiniteRelayDriveLimitGetterAndSetter::set(iattr::AttributeInterface<bool>& attribute) {
    const bool value = attribute.getCoercedValue();
    // Only switching the limit off needs a simulated session; false always passes. The report is
    // raised before the filter is touched, so a refusal leaves the filter as it was.
    if (value && !simulated_) {
        qoerr::ErrorReport(asCode(0xBFFA0010u), "vori_constants::ERR_INVALID_VALUE", qoerr::kDefaultComponent,
                           "InfiniteRelayDriveLimitGetterAndSetter", 73)
            .usage("kUsageTypeInvalidValue", value)
            .usage("kUsageTypeAttributeId", switchAttributeIds::kInfinitePowerBudget)
            .raise();
    }
    filter_.setInfinite(value);
}

// The model's settling time is the lower bound of the range, while the attribute's own default is
// the upper bound. The attributes hold pointers to the getter and setter members of this object,
// so they must not outlive it.
AttributeContainer::AttributeContainer(qozr9::iInterfaceProxy_switch& proxy, const Topology& topology,
                                       ConnectionMatrix& connectionStates,
                                       std::uint32_t defaultSettlingTimeMicroseconds, ChannelStates& channelStates,
                                       RelayAPIInterface& relayApi, DriveLimitFilter& filter, bool simulated,
                                       atat::AttributeRegistry& registry)
    : settlingTimeRange_(0xBFFA0010u, static_cast<double>(defaultSettlingTimeMicroseconds) / 1e6,
                         kMaximumSettlingTimeSeconds, true, false, "atat/ranges/ContinuousRange"),
      settlingTime_(proxy),
      isDebounced_(relayApi),
      channelUsage_(proxy, topology, channelStates, connectionStates),
      infiniteDriveLimit_(filter, simulated),
      settlingTimeAttribute_(switchAttributeIds::kSettlingTime, "", false, kMaximumSettlingTimeSeconds,
                             &settlingTimeRange_, &settlingTime_, &settlingTime_),
      isDebouncedAttribute_(switchAttributeIds::kIsDebounced, "", false, true, nullptr, &isDebounced_,
                            &notSettableBool()),
      infinitePowerBudgetAttribute_(switchAttributeIds::kInfinitePowerBudget, "", false, false, nullptr,
                                    &infiniteDriveLimit_, &infiniteDriveLimit_),
      registry_(registry) {
    {
        // The marks as they are now become the defaults.
        AutoSwitchStateBufferLock lock(proxy, false);
        // Adds two attributes for each channel, source first and then configuration. They share
        // channelUsage_, which tells them apart by attribute id and channel name.
        for (std::size_t channel = 0; channel < topology.channels.size(); ++channel) {
            const ChannelUsage usage = channelStates[channel].usage;
            const char* name = topology.channels.getName(channel).c_str();
            channelAttributes_.push_back(std::make_unique<atat::Attribute<bool>>(
                switchAttributeIds::kIsSourceChannel, name, false, usage == ChannelUsage::Source, nullptr,
                &channelUsage_, &channelUsage_));
            channelAttributes_.push_back(std::make_unique<atat::Attribute<bool>>(
                switchAttributeIds::kIsConfigurationChannel, name, false, usage == ChannelUsage::Configuration,
                nullptr, &channelUsage_, &channelUsage_));
        }
        lock.release();
    }
    // The destructor does not run for an object whose constructor throws, so a failed registration
    // has to be undone here.
    try {
        for (iattr::AttributeBaseInterface* attribute :
             {static_cast<iattr::AttributeBaseInterface*>(&settlingTimeAttribute_),
              static_cast<iattr::AttributeBaseInterface*>(&isDebouncedAttribute_),
              static_cast<iattr::AttributeBaseInterface*>(&infinitePowerBudgetAttribute_)}) {
            registry_.add(*attribute);
            // Noted only once the registry has accepted the attribute, so a refused one is never
            // removed later.
            registered_.push_back(attribute);
        }
        for (auto& attribute : channelAttributes_) {
            registry_.add(*attribute);
            registered_.push_back(attribute.get());
        }
    } catch (...) {
        // Leave no pointer to an attribute that is about to be destroyed.
        for (auto it = registered_.rbegin(); it != registered_.rend(); ++it) {
            // Each removal has its own try, so one failure does not stop the others or replace the
            // exception that is rethrown below.
            try {
                registry_.remove(**it);
            } catch (...) {
            }
        }
        throw;
    }
}

// The registry must still exist at this point. Destructors are noexcept by default, so an
// exception that got out of here would end the program.
AttributeContainer::~AttributeContainer() {
    try {
        for (iattr::AttributeBaseInterface* attribute : registered_) {
            registry_.remove(*attribute);
        }
    } catch (...) {
        qoerr::Status status;
        try {
            atat::translateException(&status);
        } catch (...) {
            // Not one of ours: the trace line below is all that can be said in a destructor.
        }
        qosdbg_printLocatedAtLevel(nQOAPAL000::kTraceLevelSetup, {"AttributeContainer", 125, ""},
                                   "Failed! Could not remove attributes from registry.");
    }
}

}  // namespace sass
