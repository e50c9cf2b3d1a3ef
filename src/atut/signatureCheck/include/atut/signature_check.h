// Checks that the bus-interface chip answers with its signature at Brakmo 0x000. The register is
// read straight from the mapped BAR, bypassing every other map state.
#pragma once

#include <cstdint>

#include "brakmoTools/armgen/Brakmo.h"
#include "qoapal/status.h"

namespace atut {

inline constexpr std::int32_t kChipSignatureMismatch = static_cast<std::int32_t>(0xBFFA5081u);

class SignatureCheck {
 public:
  explicit SignatureCheck(brakmoTools::Brakmo& brakmo) noexcept : brakmo_(&brakmo) {}
  virtual ~SignatureCheck() = default;
  SignatureCheck(const SignatureCheck&) = delete;
  SignatureCheck& operator=(const SignatureCheck&) = delete;

  // The register's value; the shadow takes it and is clean afterwards.
  virtual std::uint32_t readActual() noexcept;
  virtual std::uint32_t expectedValue() const noexcept;
  // 0xBFFA5081 when the actual value differs from the expected one.
  void check(nQOAPALS100::tStatus& status) noexcept;

 private:
  brakmoTools::Brakmo* brakmo_;
};

}  // namespace atut
