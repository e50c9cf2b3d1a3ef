// The register-map interface of every generated map, the entry records the maps keep, and the
// window record a map reaches its registers through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qoapal/status.h"

namespace armgen {

using Status = nQOAPALS100::tStatus;

// Every failure a map records names this component.
inline constexpr const char* kComponent = "qozr9_driver";

// Codes the maps record.
inline constexpr int32_t kUnknownDefinition = -52002;  // describeFields of a register the map lacks
inline constexpr int32_t kRefusedId = -52005;          // an id the operation does not accept
inline constexpr int32_t kOutsideWindow = -52006;      // hardware access to a register outside its region
inline constexpr int32_t kCapacityTooSmall = -52019;   // describeFields with too few slots

// The block of BAR0 a map works in: kept by the map's owner, read afresh at every access.
struct MapWindow {
  uint64_t address;  // mapped virtual address of the block's first byte
  uint64_t size;     // recorded, never consulted
};
static_assert(sizeof(MapWindow) == 16);

// The interface every map implements (chip and sensor maps stop here; window maps add rebase).
// Every operation that takes a status does nothing when it already holds an error. The trailing
// element index comes from the named dispatcher and is ignored by every map of this driver.
class RegisterMap {
 public:
  virtual void getShadow(uint32_t id, uint64_t* value, Status* status, uint32_t elementIndex = 0) noexcept = 0;
  virtual void setShadow(uint32_t id, uint64_t value, Status* status, uint32_t elementIndex = 0) noexcept = 0;
  virtual void read(uint32_t id, uint64_t* value, Status* status, uint32_t elementIndex = 0) noexcept = 0;
  virtual void write(uint32_t id, uint64_t value, uint8_t force, Status* status, uint32_t elementIndex = 0) noexcept = 0;
  virtual void flush(uint32_t id, uint8_t force, Status* status, uint32_t elementIndex = 0) noexcept = 0;
  virtual void refresh(uint32_t id, Status* status, uint32_t elementIndex = 0) noexcept = 0;
  // count: capacity of both arrays on entry, number of fields on success.
  virtual void describeFields(uint32_t id, uint32_t* count, uint32_t* valueClasses, uint64_t* masks,
                              Status* status) noexcept = 0;
  virtual void flushAll(uint8_t force, Status* status) noexcept = 0;
  virtual void refreshAll(Status* status) noexcept = 0;
  virtual void invalidateAll() noexcept = 0;
  virtual const char* getVersion() const noexcept = 0;
  virtual const char* getOldestCompatibleVersion() const noexcept = 0;
  virtual ~RegisterMap() = default;

 protected:
  RegisterMap() = default;
  RegisterMap(const RegisterMap&) = delete;
  RegisterMap& operator=(const RegisterMap&) = delete;
};

class WindowRegisterMap;

// Entries of the window maps: where the register lies (bytes from the window's address), its
// shadow, whether the shadow holds an unwritten change, whether the register may be accessed.
struct RegisterEntry {
  uint32_t offset;
  uint32_t shadow;
  uint8_t dirty;
  uint8_t inWindow;
  WindowRegisterMap* owner;
};
struct RegisterEntry16 {
  uint32_t offset;
  uint16_t shadow;
  uint8_t dirty;
  uint8_t inWindow;
  WindowRegisterMap* owner;
};
struct RegisterEntry8 {
  uint32_t offset;
  uint8_t shadow;
  uint8_t dirty;
  uint8_t inWindow;
  WindowRegisterMap* owner;
};
// A register without shadow: every write goes straight to the hardware.
struct DirectRegisterEntry {
  uint32_t offset;
  uint8_t inWindow;
  WindowRegisterMap* owner;
};
static_assert(offsetof(RegisterEntry, shadow) == 4 && offsetof(RegisterEntry, dirty) == 8 &&
              offsetof(RegisterEntry, inWindow) == 9 && offsetof(RegisterEntry, owner) == 16);
static_assert(offsetof(RegisterEntry16, dirty) == 6 && offsetof(RegisterEntry16, inWindow) == 7);
static_assert(offsetof(RegisterEntry8, dirty) == 5 && offsetof(RegisterEntry8, inWindow) == 6);
static_assert(offsetof(DirectRegisterEntry, inWindow) == 4 && offsetof(DirectRegisterEntry, owner) == 8);

// A map over a window of BAR0 (module FPGA and timing chip). Its window values decide, at rebase,
// where each entry lies and whether it is in the covered region.
class WindowRegisterMap : public RegisterMap {
 public:
  // Recomputes every entry from the window values and restores the initial shadows.
  virtual void rebase() noexcept = 0;

  uint64_t windowAddress() const noexcept { return window_->address; }
  MapWindow& window() const noexcept { return *window_; }
  uint32_t baseOffset() const noexcept { return baseOffset_; }
  uint32_t firstCoveredOffset() const noexcept { return firstCoveredOffset_; }
  uint32_t coveredSpan() const noexcept { return coveredSpan_; }
  // Narrows or moves the covered region; takes effect at the next rebase.
  void setCoveredRegion(uint32_t firstCoveredOffset, uint32_t coveredSpan) noexcept {
    firstCoveredOffset_ = firstCoveredOffset;
    coveredSpan_ = coveredSpan;
  }

 protected:
  WindowRegisterMap(MapWindow& window, uint32_t baseOffset, uint32_t firstCoveredOffset, uint32_t coveredSpan) noexcept
      : window_(&window), baseOffset_(baseOffset), firstCoveredOffset_(firstCoveredOffset), coveredSpan_(coveredSpan) {}

 private:
  MapWindow* window_;
  uint32_t baseOffset_;
  uint32_t firstCoveredOffset_;
  uint32_t coveredSpan_;
};

// Shadows of the chip and sensor maps: no offset and no in-window flag (the offset is a constant
// of the generated code).
class ShadowRegisterMap;
template <class T>
struct RegisterShadowOf {
  T value;
  uint8_t dirty;
  ShadowRegisterMap* owner;
};
using RegisterShadow8 = RegisterShadowOf<uint8_t>;
using RegisterShadow16 = RegisterShadowOf<uint16_t>;
using RegisterShadow = RegisterShadowOf<uint32_t>;
using RegisterShadow64 = RegisterShadowOf<uint64_t>;

// Registers reached through an accessor instead of memory (the chip's isolation port).
class PortAccessor {
 public:
  virtual void readRegister(uint32_t address, uint32_t* value, Status& status) noexcept = 0;
  virtual void writeRegister(uint32_t address, uint32_t value, Status& status) noexcept = 0;

 protected:
  ~PortAccessor() = default;
};

// Registers reached by I2C transfers: an 8-bit register write and a 16-bit register read whose
// bytes arrive most significant first.
class I2CRegisterPort {
 public:
  virtual void writeRegister8(uint8_t pointer, uint8_t value, Status& status) noexcept = 0;
  virtual void readRegister16(uint8_t pointer, uint8_t (&bytes)[2], Status& status) noexcept = 0;

 protected:
  ~I2CRegisterPort() = default;
};

// Base of the chip, port and sensor maps: where their registers are reached.
class ShadowRegisterMap : public RegisterMap {
 public:
  const MapWindow* mapWindow() const noexcept { return window_; }
  PortAccessor* portAccessor() const noexcept { return port_; }
  I2CRegisterPort* i2cPort() const noexcept { return i2c_; }

 protected:
  explicit ShadowRegisterMap(MapWindow& window) noexcept : window_(&window) {}
  explicit ShadowRegisterMap(PortAccessor& port) noexcept : port_(&port) {}
  explicit ShadowRegisterMap(I2CRegisterPort& i2c) noexcept : i2c_(&i2c) {}

 private:
  MapWindow* window_ = nullptr;
  PortAccessor* port_ = nullptr;
  I2CRegisterPort* i2c_ = nullptr;
};

}  // namespace armgen
