// Brings a simulated module up to its FPGA register maps, as the driver's setup does: BAR0 checked
// and mapped, the chip's maps, the driver's signature check and FPGA download, and the FPGA's
// maps. Test code, shared by the bring-up driver and in-process tests; nothing here is installed.
#pragma once

#include <cstdint>

#include "armki/arm_dispatcher.h"
#include "atut/poller/clock.h"
#include "brakmoTools/quill_register_maps.h"
#include "qoapal/status.h"
#include "qozr9_driver/zr9_register_maps.h"

namespace zr9test {

// The end of the highest map window: a shorter BAR0 cannot hold every map.
inline constexpr std::uint64_t kBar0MinimumSize = 0x29000;
// The status of a setup that was torn down (stop, surprise removal).
inline constexpr std::int32_t kSetupTornDown = static_cast<std::int32_t>(0xBFFA50BCu);

// Setup levels reached, in order; requests by name are served from kBar0Mapped on.
enum SetupLevel : std::uint32_t {
  kLevelNone = 0,
  kLevelStarted = 1,
  kLevelBar0Mapped = 2,
  kLevelChipMaps = 3,
  kLevelChipSignatureRead = 6,
  kLevelFpgaLoaded = 7,
  kLevelFpgaMaps = 8,
};

struct FpgaImage {
  const std::uint8_t* bytes;
  std::uint64_t length;
  // The built-in-size image of the image generator.
  static FpgaImage builtin() noexcept;
};

class ModuleBringUp {
 public:
  explicit ModuleBringUp(armki::ARMDispatcher& maps,
                         atut::poller::Clock& clock = atut::poller::tickClock()) noexcept;
  ~ModuleBringUp() { tearDown(); }
  ModuleBringUp(const ModuleBringUp&) = delete;
  ModuleBringUp& operator=(const ModuleBringUp&) = delete;

  // Runs the steps in order and stops at the first failure, which stays in the status; what was
  // built stays until tearDown.
  void bringUp(std::uint64_t bar0Physical, std::uint64_t bar0Length, const FpgaImage& image,
               nQOAPALS100::tStatus& status) noexcept;
  // In reverse: the FPGA's maps, the chip's maps, and BAR0 unmapped last. Level 0 afterwards.
  void tearDown() noexcept;

  std::uint32_t level() const noexcept { return __atomic_load_n(&level_, __ATOMIC_ACQUIRE); }
  std::uint64_t bar0() const noexcept { return reinterpret_cast<std::uint64_t>(bar0_); }
  std::uint64_t bar0Length() const noexcept { return bar0Length_; }
  brakmoTools::QuillRegisterMaps* chip() noexcept { return chip_; }
  qozr9_driver::ZR9RegisterMaps* fpga() noexcept { return fpga_; }

 private:
  void reach(std::uint32_t level) noexcept { __atomic_store_n(&level_, level, __ATOMIC_RELEASE); }

  armki::ARMDispatcher* maps_;
  atut::poller::Clock* clock_;
  void* bar0_ = nullptr;
  std::uint64_t bar0Length_ = 0;
  brakmoTools::QuillRegisterMaps* chip_ = nullptr;
  qozr9_driver::ZR9RegisterMaps* fpga_ = nullptr;
  std::uint32_t level_ = kLevelNone;
};

}  // namespace zr9test
