/*
 * Reaches registers behind the isolation port by storing a control word that holds the address,
 * the port selection and a strobe. A write puts its data in the data register before the strobe. A
 * read strobes first, polls the control register for completion and then fetches the data
 * register. Both directions share the map's two shadows, so transfers must not overlap.
 */
#include "brakmoTools/quill_port_accessor.h"

#include "atut/poller/poller.h"
#include "qoapal/kernel/component.h"

namespace brakmoTools {
namespace {

constexpr std::uint32_t kWriteStrobe = 1u << 0;
constexpr std::uint32_t kReadStrobe = 1u << 1;
constexpr std::uint32_t kComplete = 1u << 2;
// In microseconds, so a read waits at most about 100 ms for completion.
constexpr std::uint64_t kCompletionTimeoutUs = 100'000;

}  // namespace

// Packs the word and sends it. With transfer code 3, selector 0, address 0x04 and the write strobe
// it is 0x04000301.
void QuillPortAccessor::startTransfer(std::uint8_t address, std::uint32_t strobe, armgen::Status& status) noexcept {
  const std::uint32_t word = strobe | ((transferCode_ & 7u) << 8) | ((portSelector_ & 0xFu) << 20) |
                             (static_cast<std::uint32_t>(address) << 24);
  armgen::RegisterShadow& control = map_->portControl();
  if (word != control.value) {
    control.value = word;
    control.dirty = 1;
  }
  // Not forced: the store depends on the dirty flag set above when the word differs from the
  // shadow.
  SwitchedBrakmoBimRegMap::PortControl::flush(control, status, 0);
}

// The data must be in place before the strobe starts the transfer. Returns without polling for
// completion.
void QuillPortAccessor::write(std::uint8_t address, std::uint32_t value, armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  SwitchedBrakmoBimRegMap::PortData::write(map_->portData(), value, status, 0);
  startTransfer(address, kWriteStrobe, status);
}

void QuillPortAccessor::waitForCompletion(armgen::Status& status) noexcept {
  atut::poller::Poller poller({10, 100, kPortReadTimedOut, nullptr}, *clock_, atut::poller::Pause::sleep);
  SwitchedBrakmoBimRegMap* map = map_;
  poller.poll(
      [map](armgen::Status& s) noexcept {
        SwitchedBrakmoBimRegMap::PortControl::refresh(map->portControl(), s);
        return map->portControl().value;
      },
      0, kComplete, kCompletionTimeoutUs, atut::poller::kAllBitsSet, status);
}

std::uint32_t QuillPortAccessor::read(std::uint8_t address, armgen::Status& status) noexcept {
  if (status.isFatal()) return 0xFFFFFFFF;
  startTransfer(address, kReadStrobe, status);
  waitForCompletion(status);
  // After a timeout this leaves the old shadow, so callers must check the status before using the
  // value.
  SwitchedBrakmoBimRegMap::PortData::refresh(map_->portData(), status);
  return map_->portData().value;
}

void QuillPortAccessor::unsupportedOperation(armgen::Status& status) noexcept {
  status.setCodeIfMoreSevere(kPortUnsupported, nQOAPAL000::kDriverComponent,
                             "brakmoTools/portAccessor/QuillPortAccessor", __LINE__);
}

// Only the low 8 address bits count: 0x118 reaches register 0x18. The result is stored even on
// failure, and a null pointer just drops it after the transfer has run.
void QuillPortAccessor::readRegister(std::uint32_t address, std::uint32_t* value, armgen::Status& status) noexcept {
  const std::uint32_t result = read(static_cast<std::uint8_t>(address), status);
  if (value != nullptr) *value = result;
}

void QuillPortAccessor::writeRegister(std::uint32_t address, std::uint32_t value, armgen::Status& status) noexcept {
  write(static_cast<std::uint8_t>(address), value, status);
}

}  // namespace brakmoTools
