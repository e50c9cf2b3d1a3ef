// A device check that reads one signature and compares it with the expected value.
#pragma once

#include <cstdint>

#include "atut/device_check.h"
#include "atut/poller/poller.h"
#include "qoapal/status.h"

namespace atut {

inline constexpr std::int32_t kSignatureMismatch = static_cast<std::int32_t>(0xBFFA5082u);

class SimpleSignatureChecker : public DeviceCheck {
 public:
  // `read` answers the signature (a register refresh, for example).
  SimpleSignatureChecker(poller::Reader read, std::uint32_t expected) noexcept : read_(read), expected_(expected) {}

  // 0xBFFA5082 when the signature read differs; a failed read keeps its own code.
  void check(nQOAPALS100::tStatus& status) override;

 private:
  poller::Reader read_;
  std::uint32_t expected_;
};

}  // namespace atut
