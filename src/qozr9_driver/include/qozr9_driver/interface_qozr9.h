// The kernel half of the module's device interface, embedded in ZR9Device. Its dispatch routes
// the module's requests; a code it does not serve goes to the platform's default dispatch
// (the device's deviceControl, -52002).
#pragma once

#include <cstdint>

#include "qoapal/kernel/device_core.h"
#include "qoapal/status.h"

namespace qozr9_driver {

class ZR9Device;

class tInterface_qozr9 : public nQOAPAL000::tInterface {
 public:
  explicit tInterface_qozr9(ZR9Device* device) noexcept;
  ~tInterface_qozr9() override = default;

  std::uint64_t dispatch(nQOAPAL000::tRequest& request, std::uint32_t code, void* input, std::uint64_t inputLength,
                         void* output, std::uint64_t outputLength, nQOAPALS100::tStatus& status) override;

  ZR9Device* zr9Device() const noexcept { return device_; }

 private:
  ZR9Device* device_;
};

}  // namespace qozr9_driver
