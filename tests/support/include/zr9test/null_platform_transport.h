// Platform operations that do nothing, for test doubles of a module's request groups: the doubles
// script the group requests, while handles, raw reads and writes and mapped views stay unused.
#pragma once

#include <qoapal/interface_proxy.h>

#include <cstdint>

namespace zr9test {

class NullPlatformTransport : public virtual nQOAPAL000::iInterfaceProxy {
 public:
  void close() override {}
  std::uint64_t ioctl(std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                      nQOAPALS100::tStatus&) override {
    return 0;
  }
  std::uint64_t read(void*, std::uint32_t, nQOAPALS100::tStatus&) override { return 0; }
  std::uint64_t write(const void*, std::uint32_t, nQOAPALS100::tStatus&) override { return 0; }
  std::uint64_t mapMemory(std::uint16_t, std::uint32_t, std::uint8_t, nQOAPAL000::tMemoryMapping&,
                          nQOAPALS100::tStatus&) override {
    return 0;
  }
  void unmapMemory(nQOAPAL000::tMemoryMapping&) override {}
};

}  // namespace zr9test
