// 32-bit reads and writes of the registers behind the bus-interface chip's isolation port, driven
// through the port control (0x688) and data (0x68C) registers. No lock: callers serialise.
#pragma once

#include <cstdint>

#include "armgen/register_map.h"
#include "atut/poller/clock.h"
#include "brakmoTools/armgen/SwitchedBrakmoBimRegMap.h"

namespace brakmoTools {

inline constexpr std::int32_t kPortReadTimedOut = static_cast<std::int32_t>(0xBFFA807Bu);
inline constexpr std::int32_t kPortUnsupported = static_cast<std::int32_t>(0xBFFA806Fu);

class QuillPortAccessor final : public armgen::PortAccessor {
 public:
  QuillPortAccessor(SwitchedBrakmoBimRegMap& map, std::uint8_t portSelector, std::uint32_t transferCode,
                    atut::poller::Clock& clock = atut::poller::tickClock()) noexcept
      : map_(&map), portSelector_(portSelector), transferCode_(transferCode), clock_(&clock) {}
  ~QuillPortAccessor() { portSelector_ = 0xFF; }

  void write(std::uint8_t address, std::uint32_t value, armgen::Status& status) noexcept;
  // 0xFFFFFFFF with an error at entry; after a failed completion poll the stale data shadow.
  std::uint32_t read(std::uint8_t address, armgen::Status& status) noexcept;
  void unsupportedOperation(armgen::Status& status) noexcept;

  void readRegister(std::uint32_t address, std::uint32_t* value, armgen::Status& status) noexcept override;
  void writeRegister(std::uint32_t address, std::uint32_t value, armgen::Status& status) noexcept override;

 private:
  void startTransfer(std::uint8_t address, std::uint32_t strobe, armgen::Status& status) noexcept;
  void waitForCompletion(armgen::Status& status) noexcept;

  SwitchedBrakmoBimRegMap* map_;
  std::uint8_t portSelector_;
  std::uint32_t transferCode_;
  atut::poller::Clock* clock_;
};

}  // namespace brakmoTools
