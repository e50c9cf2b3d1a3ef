// The module FPGA's self-test: the design signature, the scratch register's write path, then
// the fault flags of base register 0x14. The first failure decides.
#pragma once

#include <cstdint>

#include "atut/device_check.h"
#include "atut/simple_signature_checker.h"
#include "qozr9_driver_codegen/armgen/ZR9BaseRegMap.h"

namespace qozr9_driver {

inline constexpr std::int32_t kScratchMismatch = static_cast<std::int32_t>(0xBFFA5083u);

class SelfTestController : public atut::DeviceCheck {
 public:
  static constexpr std::uint32_t kScratchPattern1 = 0x5A5A5A5Au;
  static constexpr std::uint32_t kScratchPattern2 = 0xA5A5A5A5u;

  struct FaultFlag {
    std::uint32_t bit;
    std::int32_t code;
  };
  // Base register 0x14, in the order they are checked.
  static constexpr FaultFlag kFaultFlags[] = {
      {20, static_cast<std::int32_t>(0xBFFA508Eu)}, {19, static_cast<std::int32_t>(0xBFFA508Fu)},
      {18, static_cast<std::int32_t>(0xBFFA5090u)}, {17, static_cast<std::int32_t>(0xBFFA5091u)},
      {12, static_cast<std::int32_t>(0xBFFA5092u)}, {11, static_cast<std::int32_t>(0xBFFA5093u)},
      {10, static_cast<std::int32_t>(0xBFFA5094u)}, {9, static_cast<std::int32_t>(0xBFFA5095u)},
      {8, static_cast<std::int32_t>(0xBFFA5096u)},
  };

  explicit SelfTestController(qozr9_driver_codegen::ZR9BaseRegMap& base) noexcept;

  // Does nothing when the status already holds an error.
  void check(nQOAPALS100::tStatus& status) override;

 private:
  void checkScratch(std::uint32_t pattern, nQOAPALS100::tStatus& status) noexcept;

  qozr9_driver_codegen::ZR9BaseRegMap* base_;
  atut::SimpleSignatureChecker signature_;
};

}  // namespace qozr9_driver
