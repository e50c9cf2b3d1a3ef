/*
 * Takes the configuration port through its enable and configure steps by changing fields in the
 * programming control shadow, storing it and polling until the port's state bits match. The enable
 * step comes first, because configure builds on the shadow its wait leaves behind. A separate poll
 * watches the download status for ready bits.
 */
#include "brakmoTools/brakmo_config_port.h"

#include "brakmoTools/shadow_bits.h"

namespace brakmoTools {
namespace {

constexpr std::uint32_t kEnable = 1u << 0;
// Bits 7 and 0 are compared together: enabling waits for 0x01, configuring for 0x80, so the other
// bit must be clear each time.
constexpr std::uint32_t kStateMask = 0x81;
// Fields of 0x04 that the configuration step sets, and their values.
constexpr std::uint32_t kConfigureMask = 0x0F000000 | 0x00C00000 | 0x000F0000 | 0x0000F000 | 0x200 | 0x2 | 0x100 | 0x1;
// Comes to 0x02812202. Bits 0x100 and 0x1 are in the mask but not here, so configuring clears
// them.
constexpr std::uint32_t kConfigureBits = (2u << 24) | (2u << 22) | (1u << 16) | (2u << 12) | 0x200 | 0x2;

}  // namespace

void BrakmoConfigPort::waitForPortState(std::uint32_t expected, armgen::Status& status) noexcept {
  atut::poller::Poller poller({1, 1, kPortStateTimedOut, nullptr}, *clock_, atut::poller::Pause::sleep);
  IsolationPortRegMap* map = isolation_;
  // Every value read stays in the shadow, so configure starts from what the enable wait saw.
  poller.poll([map](armgen::Status& s) noexcept { return IsolationPortRegMap::ProgrammingControl::readValue(map->programmingControl(), s); },
              expected, kStateMask, kTimeoutUs, atut::poller::kMaskedEquals, status);
}

void BrakmoConfigPort::setEnableBit(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  setShadowBits(isolation_->programmingControl(), kEnable, kEnable);
  // Forced, because a new shadow (0x0F000203) already has bit 0 set; the change above would then
  // leave it clean and nothing would be stored.
  IsolationPortRegMap::ProgrammingControl::flush(isolation_->programmingControl(), status, 1);
  waitForPortState(0x01, status);
}

void BrakmoConfigPort::configure(armgen::Status& status) noexcept {
  if (status.isFatal()) return;
  setShadowBits(isolation_->programmingControl(), kConfigureMask, kConfigureBits);
  IsolationPortRegMap::ProgrammingControl::flush(isolation_->programmingControl(), status, 0);
  waitForPortState(0x80, status);
}

// One set bit of the mask is enough. The caller's config brings the error code, while the time
// limit is the shared one.
void BrakmoConfigPort::pollReady(const atut::poller::PollerConfig& config, std::uint32_t mask,
                                 armgen::Status& status) noexcept {
  atut::poller::Poller poller(config, *clock_, atut::poller::Pause::sleep);
  Brakmo* map = brakmo_;
  poller.poll([map](armgen::Status& s) noexcept { return Brakmo::DownloadStatus::readValue(map->downloadStatus(), s); },
              0, mask, kTimeoutUs, atut::poller::kAnyBitSet, status);
}

}  // namespace brakmoTools
