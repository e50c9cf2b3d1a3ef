// The bus-interface chip's firmware capability list, reached through the chip's configuration
// window in BAR0 (control 0xC0, target 0xE0), and the visitor that reads one capability: the
// module's geographic address. Every access stays inside BAR0; the window registers are handed
// back as they were found.
#pragma once

#include <cstdint>

#include "qoapal/status.h"

namespace nQOAPAL000 {

inline constexpr std::int32_t kCapabilityUnhandled = -52018;
inline constexpr std::uint32_t kNoCapability = 0xFFFFFFFF;
inline constexpr std::uint32_t kMaximumCapabilities = 256;

// Memory range 0 of the module's PCI description.
struct tBar0Range {
  std::uint64_t physicalStart;
  std::uint64_t length;
};

// Target addresses of the chip reached directly (mode 1) or through the window (mode 4). Owns
// its mapping of BAR0 and unmaps exactly that when destroyed.
class tBrakmo {
 public:
  static constexpr std::uint32_t kDirect = 1;
  static constexpr std::uint32_t kWindowed = 4;

  tBrakmo(const tBar0Range& bar0, nQOAPALS100::tStatus& status) noexcept;
  virtual ~tBrakmo();
  tBrakmo(const tBrakmo&) = delete;
  tBrakmo& operator=(const tBrakmo&) = delete;

  // 1 or 4; anything else records -52005 and changes nothing.
  void setAccessMode(std::uint32_t mode, nQOAPALS100::tStatus& status) noexcept;
  std::uint32_t accessMode() const noexcept { return mode_; }
  // A 32-bit target word; 0xFFFFFFFF for an address outside BAR0 or the window.
  std::uint32_t read32(std::uint32_t target) noexcept;
  // 1, 2 or 4 bytes, zero-extended; an address outside BAR0 or the window records -52018.
  std::uint32_t read(std::uint32_t target, std::uint32_t bytes, nQOAPALS100::tStatus& status) noexcept;

  bool mapped() const noexcept { return base_ != nullptr; }
  // Writes back the control and target values found when the window was taken.
  void giveWindowBack() noexcept;

 protected:
  // Saves control and target, then enters windowed mode (-52018 for a window outside BAR0).
  void saveAndTakeWindow(nQOAPALS100::tStatus& status) noexcept;
  void takeWindow(nQOAPALS100::tStatus& status) noexcept;

 private:
  std::uint32_t register32(std::uint32_t offset) noexcept;
  void writeRegister32(std::uint32_t offset, std::uint32_t value) noexcept;
  // BAR0 offset of target, or false when the access would leave BAR0 or the window.
  bool place(std::uint32_t target, std::uint32_t bytes, std::uint64_t& offset) noexcept;

  std::uint8_t* base_ = nullptr;
  std::uint64_t length_ = 0;
  std::uint32_t mode_ = kDirect;
  std::uint32_t savedControl_ = 0;
  std::uint32_t savedTarget_ = 0;
  std::uint32_t windowOffset_ = 0;
  std::uint64_t windowSize_ = 0;
  std::uint32_t page_ = 0;
  std::uint32_t pageMask_ = 0xFFFFFFFF;
  bool saved_ = false;
};

// The list walk over 32-bit words of some address space.
class tQOCapabilityPCIAccessor {
 public:
  virtual ~tQOCapabilityPCIAccessor() = default;
  // The address of the first capability with the id after startAfter (0: from the head), or
  // 0xFFFFFFFF (-52006 at the end of the list, -52018 past 256 capabilities).
  std::uint32_t findCapability(std::uint32_t id, std::uint32_t startAfter, nQOAPALS100::tStatus& status) noexcept;
  // 0 at the end of the list; link kind 3 records -52018.
  std::uint32_t nextCapability(std::uint32_t address, std::uint32_t header, nQOAPALS100::tStatus& status) noexcept;
  std::uint32_t listHead() const noexcept { return listHead_; }

 protected:
  virtual std::uint32_t word(std::uint32_t address) noexcept = 0;
  std::uint32_t listHead_ = 0;
};

class tQOCapabilityBrakmoAccessor;

class iCapabilityVisitor {
 public:
  virtual ~iCapabilityVisitor() = default;
  virtual std::uint16_t getCapabilityId() = 0;
  virtual void visit(tQOCapabilityBrakmoAccessor& accessor, std::uint32_t address, nQOAPALS100::tStatus& status) = 0;

  std::uint32_t startAddress = 0;  // in: search after it (0 = from the head); out: the one visited
  std::int32_t result = -1;
};

class tQOCapabilityBrakmoAccessor final : public tQOCapabilityPCIAccessor, public tBrakmo {
 public:
  // Maps BAR0 and finds the list head (-52002 for a bad pointer or head).
  tQOCapabilityBrakmoAccessor(const tBar0Range& bar0, nQOAPALS100::tStatus& status) noexcept;
  void visitCapability(iCapabilityVisitor& visitor, nQOAPALS100::tStatus& status) noexcept;
  // Back to windowed mode after a visitor read in another mode.
  void retakeWindow(nQOAPALS100::tStatus& status) noexcept { takeWindow(status); }

 protected:
  std::uint32_t word(std::uint32_t address) noexcept override { return read32(address); }
};

// The module's PXI slot: capability 0x4741 ("GA").
class GeographicAddressVisitor final : public iCapabilityVisitor {
 public:
  std::uint16_t getCapabilityId() override { return 0x4741; }
  void visit(tQOCapabilityBrakmoAccessor& accessor, std::uint32_t address, nQOAPALS100::tStatus& status) override;
};

}  // namespace nQOAPAL000
