/*
 * Reads one signature through the supplied reader and records a mismatch; a status already fatal
 * on entry prevents the read.
 */
#include "atut/simple_signature_checker.h"

#include "qoapal/kernel/component.h"

namespace atut {
namespace {
constexpr const char* kSource = "atut/simpleSignatureChecker/SimpleSignatureChecker";
}  // namespace

void SimpleSignatureChecker::check(nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  const std::uint32_t signature = read_.read(read_.context, status);
  // After a failed read the value means nothing, so it is not compared.
  if (status.isNotFatal() && signature != expected_) {
    nQOAPAL000::recordFailure(status, kSignatureMismatch, kSource, __LINE__);
  }
}

}  // namespace atut
