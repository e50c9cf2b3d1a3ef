#include "qozr9_driver/interface_qozr9.h"

namespace qozr9_driver {

// Until the module's requests are routed here, every code takes the platform's default.
std::uint64_t tInterface_qozr9::dispatch(nQOAPAL000::tRequest& request, std::uint32_t code, void* input,
                                         std::uint64_t inputLength, void* output, std::uint64_t outputLength,
                                         nQOAPALS100::tStatus& status) {
  return tInterface::dispatch(request, code, input, inputLength, output, outputLength, status);
}

}  // namespace qozr9_driver
