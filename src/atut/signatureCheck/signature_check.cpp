/*
 * Reads the bus-interface chip's signature straight from the mapped window and records a failure
 * when it differs from the expected constant. check() goes through the two virtual methods, so a
 * derived class can replace either side.
 */
#include "atut/signature_check.h"

#include <wdm.h>

#include <zr9/identity.h>

#include "qoapal/kernel/component.h"

namespace atut {

namespace {
constexpr const char* kSource = "atut/signatureCheck/SignatureCheck";
constexpr std::uint32_t kSignatureOffset = 0x000;
}  // namespace

std::uint32_t SignatureCheck::readActual() noexcept {
  auto* address = reinterpret_cast<volatile ULONG*>(brakmo_->mapWindow()->address + kSignatureOffset);
  const std::uint32_t value = READ_REGISTER_ULONG(address);
  brakmo_->signature().value = value;
  // The shadow now holds what the register answered, so it has no change to write back.
  brakmo_->signature().dirty = 0;
  return value;
}

std::uint32_t SignatureCheck::expectedValue() const noexcept { return zr9::kBusInterfaceChipSignature; }

void SignatureCheck::check(nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  if (readActual() != expectedValue()) nQOAPAL000::recordFailure(status, kChipSignatureMismatch, kSource, __LINE__);
}

}  // namespace atut
