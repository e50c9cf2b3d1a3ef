/*
 * Carries one request over the transport and sorts its outcome: a failed call, a wrong completion
 * length, or a full record. Only after the last may the caller read the driver's code from the
 * output and pass it to mergeDriverStatus.
 */
#include "qozr9_driver_codegen/request_transport.h"

namespace qozr9_driver_codegen {
namespace {
constexpr const char* kComponent = "qozr9";
// A completion shorter or longer than the record: the driver and this library disagree on it.
constexpr std::int32_t kSoftwareFault = -52003;
}  // namespace

bool sendRequest(nQOAPAL000::iInterfaceProxy& transport, std::uint32_t code, const void* input,
                 std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                 nQOAPALS100::tStatus& status) noexcept {
  // A separate status keeps a code the caller already holds from being taken for a transport
  // failure.
  nQOAPALS100::tStatus transportStatus;
  const std::uint64_t written = transport.ioctl(code, input, inputSize, output, outputSize, transportStatus);
  if (transportStatus.code < 0) {
    status.merge(transportStatus);
    return false;
  }
  if (written != outputSize) {
    status.setCodeIfMoreSevere(kSoftwareFault, kComponent, __FILE__, __LINE__);
    return false;
  }
  return true;
}

void mergeDriverStatus(std::int32_t driverCode, nQOAPALS100::tStatus& status) noexcept {
  status.setCodeIfMoreSevere(driverCode, kComponent, __FILE__, __LINE__);
}

}  // namespace qozr9_driver_codegen
