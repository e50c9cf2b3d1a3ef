/*
 * Binds seven storage maps to offsets in one FPGA flash window and registers window, maps and
 * checks with the dispatchers the caller passes in. Offsets and names come from the same table, so
 * a map's index in the member initialisers must match its index in the named list. Checks and
 * named entries refer to members of this object, so registration is the constructor's last step
 * and is withdrawn before those members go.
 */
#include "qozr9_driver/zr9_storage_maps.h"

#include "qoapal/kernel/component.h"
#include "qozr9_storagemaps/layout_fields.h"

namespace qozr9_driver {
namespace {

namespace maps = qozr9_storagemaps;
constexpr const char* kComponent = nQOAPAL000::kDriverComponent;
constexpr std::uint32_t kSequenceVersion = maps::RelayInitializationSequenceStorageMapLayout::kCheckerVersion;
constexpr std::uint32_t kLogVersion = maps::SNAPPLogStorageMapLayout::kCheckerVersion;

// Neither helper checks n, and the indexes 0 to 6 used below need a table of at least seven rows.
constexpr std::uint64_t at(std::size_t n) { return maps::kFpgaFlashWindowMaps[n].offset; }
constexpr const char* nameOf(std::size_t n) { return maps::kFpgaFlashWindowMaps[n].name; }

}  // namespace

// Members are built in the order the header declares them, not in this list's order, so window_
// must be declared ahead of the members that use it or its mutex.
ZR9StorageMaps::ZR9StorageMaps(ZR9FlashController& flash, armki::DeviceWindowDispatcher& windows,
                               storagemap::StorageMapDispatcher& storageMaps, atut::DeviceCheckList& checks,
                               nQOAPALS100::tStatus& status) noexcept
    : registration_(windows, storageMaps, checks),
      window_(flash, status),
      relayCountBackup0_(at(0), window_, status, kComponent),
      relayCountBackup1_(at(1), window_, status, kComponent),
      relayCountBackup2_(at(2), window_, status, kComponent),
      relayCountBackup3_(at(3), window_, status, kComponent),
      relayInitializationSequenceDefault_(at(4), window_, status, kComponent),
      relayInitializationSequenceCustomer_(at(5), window_, status, kComponent),
      snappLog_(at(6), window_, status, kComponent),
      checks_{
          {
              checksumCheck(relayInitializationSequenceDefault_, window_.mutex()),
              checksumCheck(relayInitializationSequenceCustomer_, window_.mutex()),
              checksumCheck(snappLog_, window_.mutex()),
          },
          {
              versionCheck(relayInitializationSequenceDefault_, window_.mutex(), kSequenceVersion),
              versionCheck(relayInitializationSequenceCustomer_, window_.mutex(), kSequenceVersion),
              versionCheck(snappLog_, window_.mutex(), kLogVersion),
          },
      },
      named_{
          {nameOf(0), &relayCountBackup0_},
          {nameOf(1), &relayCountBackup1_},
          {nameOf(2), &relayCountBackup2_},
          {nameOf(3), &relayCountBackup3_},
          {nameOf(4), &relayInitializationSequenceDefault_},
          {nameOf(5), &relayInitializationSequenceCustomer_},
          {nameOf(6), &snappLog_},
      } {
  // Runs whatever the earlier steps left in status. The four relay count backups are registered by
  // name only; the checks cover the two sequences and the log.
  registration_.registerAll(kWindowName, window_, window_.mutex(), named_, kMapCount, checks_, status);
}

ZR9StorageMaps::~ZR9StorageMaps() { registration_.unregisterAll(); }

}  // namespace qozr9_driver
