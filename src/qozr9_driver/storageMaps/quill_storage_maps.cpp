/*
 * Builds the quill flash window, the storage maps over it and the checks of its checked records,
 * then hands them all to the registration in one call. Offsets and names both come from one layout
 * table, indexed by the same number, so a map and its registered name stay paired. One status runs
 * through every step: the first failure stays in it and keeps the registration from starting. The
 * destructor takes out of the registries what was put in, and the serial number is read through
 * the window's mutex on request.
 */
#include "qozr9_driver/quill_storage_maps.h"

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/synchronization.h"
#include "qozr9_storagemaps/layout_fields.h"

namespace qozr9_driver {
namespace {

namespace maps = qozr9_storagemaps;
constexpr const char* kComponent = nQOAPAL000::kDriverComponent;
constexpr std::uint32_t kLogVersion = maps::UserResistanceTestLogStorageMapLayout::kCheckerVersion;

// The place of the n-th registered map of the window, from the layout table.
constexpr std::uint64_t at(std::size_t n) { return maps::kQuillFlashWindowMaps[n].offset; }

// Compares two C strings at compile time, so that the assertions below can use it. The loop stops
// at the first difference or at the end of a, and the last comparison decides: for "ab" and "abc"
// it compares 0 with 'c' and gives false.
constexpr bool same(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}
// The members below follow the table's order.
static_assert(same(maps::kQuillFlashWindowMaps[1].layout, "UserResistanceTestLogStorageMap"));
// A table edit that puts another layout at one of the asserted indexes stops the build, instead of
// placing a map at another record's offset.
static_assert(same(maps::kQuillFlashWindowMaps[8].layout, "POSCInstructionsStorageMap"));
static_assert(same(maps::kQuillFlashWindowMaps[11].layout, "CapabilitiesListStorageMap"));
static_assert(same(maps::kQuillFlashWindowMaps[13].layout, "InsertionLossStorageMap"));
// Index 15 is asserted because this map is built out of table order, before the maps at 13 and 14.
static_assert(same(maps::kQuillFlashWindowMaps[15].layout, "ReservedForFutureUseStorageMap"));
static_assert(same(maps::kQuillFlashWindowMaps[16].layout, "ManufacturingResistanceBaselineStorageMap"));

}  // namespace

// The initialisers run in the order the members are declared in the class, not in the order
// written here, so a new map needs its place in both. The window comes before the maps, which take
// it by reference, and the maps before the checks, which take the maps and the window's mutex.
// Although at(15) is built before at(13), the name array follows the table, so registration still
// goes 13, 14, 15.
QuillStorageMaps::QuillStorageMaps(SpiNorFlashController& flash, armki::DeviceWindowDispatcher& windows,
                                   storagemap::StorageMapDispatcher& storageMaps, atut::DeviceCheckList& checks,
                                   nQOAPALS100::tStatus& status) noexcept
    : registration_(windows, storageMaps, checks),
      window_(flash, status),
      poscAndCapsListPointers_(at(0), window_, status, kComponent),
      userResistanceTestLog0_(at(1), window_, status, kComponent),
      userResistanceTestLog1_(at(2), window_, status, kComponent),
      userResistanceTestLog2_(at(3), window_, status, kComponent),
      userResistanceTestLog3_(at(4), window_, status, kComponent),
      userResistanceTestLog4_(at(5), window_, status, kComponent),
      mainCalibrationHeader_(at(6), window_, status, kComponent),
      poscFlag_(at(7), window_, status, kComponent),
      poscInstructionsA_(at(8), window_, status, kComponent),
      poscInstructionsB_(at(9), window_, status, kComponent),
      capabilitiesListFlag_(at(10), window_, status, kComponent),
      capabilitiesListA_(at(11), window_, status, kComponent),
      capabilitiesListB_(at(12), window_, status, kComponent),
      reservedForFutureUse_(at(15), window_, status, kComponent),
      insertionLoss_(at(13), window_, status, kComponent),
      manufacturing_(at(14), window_, status, kComponent),
      manufacturingResistanceBaseline_(at(16), window_, status, kComponent),
      checks_{
          {
              checksumCheck(userResistanceTestLog0_, window_.mutex()),
              checksumCheck(userResistanceTestLog1_, window_.mutex()),
              checksumCheck(userResistanceTestLog2_, window_.mutex()),
              checksumCheck(userResistanceTestLog3_, window_.mutex()),
              checksumCheck(userResistanceTestLog4_, window_.mutex()),
              checksumCheck(insertionLoss_, window_.mutex()),
              checksumCheck(manufacturing_, window_.mutex()),
              checksumCheck(manufacturingResistanceBaseline_, window_.mutex()),
          },
          {
              versionCheck(userResistanceTestLog0_, window_.mutex(), kLogVersion),
              versionCheck(userResistanceTestLog1_, window_.mutex(), kLogVersion),
              versionCheck(userResistanceTestLog2_, window_.mutex(), kLogVersion),
              versionCheck(userResistanceTestLog3_, window_.mutex(), kLogVersion),
              versionCheck(userResistanceTestLog4_, window_.mutex(), kLogVersion),
              versionCheck(insertionLoss_, window_.mutex(), maps::InsertionLossStorageMapLayout::kCheckerVersion),
              versionCheck(manufacturing_, window_.mutex(), maps::ManufacturingStorageMapLayout::kCheckerVersion),
              versionCheck(manufacturingResistanceBaseline_, window_.mutex(),
                           maps::ManufacturingResistanceBaselineStorageMapLayout::kCheckerVersion),
          },
      },
      named_{
          {maps::kQuillFlashWindowMaps[0].name, &poscAndCapsListPointers_},
          {maps::kQuillFlashWindowMaps[1].name, &userResistanceTestLog0_},
          {maps::kQuillFlashWindowMaps[2].name, &userResistanceTestLog1_},
          {maps::kQuillFlashWindowMaps[3].name, &userResistanceTestLog2_},
          {maps::kQuillFlashWindowMaps[4].name, &userResistanceTestLog3_},
          {maps::kQuillFlashWindowMaps[5].name, &userResistanceTestLog4_},
          {maps::kQuillFlashWindowMaps[6].name, &mainCalibrationHeader_},
          {maps::kQuillFlashWindowMaps[7].name, &poscFlag_},
          {maps::kQuillFlashWindowMaps[8].name, &poscInstructionsA_},
          {maps::kQuillFlashWindowMaps[9].name, &poscInstructionsB_},
          {maps::kQuillFlashWindowMaps[10].name, &capabilitiesListFlag_},
          {maps::kQuillFlashWindowMaps[11].name, &capabilitiesListA_},
          {maps::kQuillFlashWindowMaps[12].name, &capabilitiesListB_},
          {maps::kQuillFlashWindowMaps[13].name, &insertionLoss_},
          {maps::kQuillFlashWindowMaps[14].name, &manufacturing_},
          {maps::kQuillFlashWindowMaps[15].name, &reservedForFutureUse_},
          {maps::kQuillFlashWindowMaps[16].name, &manufacturingResistanceBaseline_},
      } {
  // Does nothing to the registries when the status is already fatal from the window or a map. The
  // named array and the checks are members because the registration keeps pointers to them until
  // it is undone.
  registration_.registerAll(kWindowName, window_, window_.mutex(), named_, kMapCount, checks_, status);
}

// The body runs before the members are destroyed, so the registries let go of the window, maps and
// checks while these still exist.
QuillStorageMaps::~QuillStorageMaps() { registration_.unregisterAll(); }

std::uint32_t QuillStorageMaps::serialNumber(nQOAPALS100::tStatus& status) noexcept {
  // Without a mutex the map cannot be read under its lock, so the answer is 0 and the status is
  // left as it was. A caller therefore cannot take 0 alone as proof of an error.
  if (status.isFatal() || window_.mutex() == nullptr) return 0;
  // The lock is held until the return value has been read, as the window is shared with the users
  // of the registered maps.
  nQOAPAL000::tMutexLock lock(window_.mutex());
  return capabilitiesListA_.getSerialNumber(status);
}

}  // namespace qozr9_driver
