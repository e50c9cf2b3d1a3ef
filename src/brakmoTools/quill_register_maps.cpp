/*
 * Lays the chip's register maps over the mapped BAR0, prepares the digital output register, loads
 * two Brakmo shadows and then publishes the maps through the dispatcher. The isolation port map is
 * the exception: it has no window and works through the port accessor, which itself uses the
 * switched map. The maps live inside this object, so their names must leave the dispatcher before
 * it goes.
 */
#include "brakmoTools/quill_register_maps.h"

#include "qoapal/kernel/component.h"

namespace brakmoTools {
namespace {

constexpr std::int32_t kBar0TooShort = -52006;
// Adding the window's 0x6A bytes gives 0x20516, the smallest BAR0 accepted.
constexpr std::uint32_t kDigitalOutputsBase = 0x204AC;
constexpr std::uint32_t kDigitalOutputsSetUp = 0x16;

}  // namespace

// Position ties each name to its map in the constructor's array, so both must keep the same order.
const char* const QuillRegisterMaps::kNames[kNameCount] = {
    "SwitchedBrakmoBimRegMap", "Brakmo", "BrakmoI2C", "IsolationPortRegMap", "BrakmoConfigPortWindow",
    "BrakmoConfigPortSPI", "BrakmoConfigPortI2C", "DO",
};

// Members are initialised in the order the class declares them: windows before the maps that use
// them, the switched map before the accessor, and the accessor before the isolation map.
QuillRegisterMaps::QuillRegisterMaps(std::uint64_t bar0, std::uint64_t bar0Size, armki::ARMDispatcher& dispatcher,
                                     armgen::Status& status, atut::poller::Clock& portClock) noexcept
    : dispatcher_(&dispatcher),
      switchedBimWindow_{bar0, 0x704},
      brakmoWindow_{bar0, 0x518},
      i2cWindow_{bar0, 0x538},
      configPortWindowWindow_{bar0, 0xE4},
      configPortSpiWindow_{bar0 + 0x580, 0x10},
      configPortI2cWindow_{bar0 + 0x5A0, 0x4},
      // Covers the nested timer up to window offset 0x69.
      digitalOutputsWindow_{bar0 + kDigitalOutputsBase, 0x6A},
      switchedBim_(switchedBimWindow_),
      portAccessor_(switchedBim_, 0, 3, portClock),
      brakmo_(brakmoWindow_),
      i2c_(i2cWindow_),
      isolationPort_(portAccessor_),
      configPortWindow_(configPortWindowWindow_),
      configPortSpi_(configPortSpiWindow_),
      configPortI2c_(configPortI2cWindow_),
      digitalOutputs_(digitalOutputsWindow_),
      bar0_(bar0),
      bar0Size_(bar0Size) {
  if (status.isFatal()) return;
  // Has to come before the register accesses below, which could otherwise land beyond the mapping.
  if (bar0Size < kMinimumBar0Size) {
    nQOAPAL000::recordFailure(status, kBar0TooShort, "brakmoTools/QuillRegisterMaps", __LINE__);
    return;
  }
  armgen::RegisterEntry& output = digitalOutputs_.outputRegister();
  if (output.shadow != kDigitalOutputsSetUp) {
    output.shadow = kDigitalOutputsSetUp;
    output.dirty = 1;
  }
  // Not forced: a clean shadow that already holds 0x16 causes no store.
  qozr9_driver_codegen::DO::OutputRegister::flush(output, status, 0);
  // These reads precede registration, so whoever finds the map by name sees shadows already
  // loaded.
  Brakmo::Reg514::refresh(brakmo_.reg514(), status);
  Brakmo::Reg510::refresh(brakmo_.reg510(), status);
  armgen::RegisterMap* const maps[kNameCount] = {&switchedBim_,      &brakmo_,       &i2c_,           &isolationPort_,
                                                 &configPortWindow_, &configPortSpi_, &configPortI2c_, &digitalOutputs_};
  for (std::uint32_t i = 0; i < kNameCount; ++i) dispatcher_->addRegisterMap(kNames[i], *maps[i], status);
}

QuillRegisterMaps::~QuillRegisterMaps() {
  armgen::Status ignored;
  // The test uses the old value and the body the decremented one, so the unsigned index runs from
  // 7 down to 0 without wrapping.
  for (std::uint32_t i = kNameCount; i-- > 0;) {
    // A new status for each name keeps one failed removal from affecting the next; the merged
    // result is dropped.
    armgen::Status removal;
    dispatcher_->removeRegisterMap(kNames[i], removal);
    ignored.merge(removal);
  }
}

}  // namespace brakmoTools
