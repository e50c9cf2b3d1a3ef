// The memory behind an in-memory window.
#pragma once

#include <cstdint>
#include <memory>

namespace nQOAPALS100 {
struct tStatus;
}

namespace devicewindow {

class MemoryAccessorInterface {
 public:
  virtual ~MemoryAccessorInterface() = default;
  virtual void beginReadAccess(nQOAPALS100::tStatus& status) = 0;
  virtual void beginWriteAccess(nQOAPALS100::tStatus& status) = 0;
  virtual void endReadAccess(nQOAPALS100::tStatus& status) = 0;
  virtual void endWriteAccess(nQOAPALS100::tStatus& status) = 0;
  // No range checks here: the window checks.
  virtual void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                    nQOAPALS100::tStatus& status) = 0;
  virtual void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
                     nQOAPALS100::tStatus& status) = 0;
  virtual std::uint64_t getSize() const = 0;
};

// 0x20000 bytes of erased flash (0xFF) on the heap.
class MemoryAccessor : public MemoryAccessorInterface {
 public:
  static constexpr std::uint64_t kSize = 0x20000;

  // A failed allocation leaves the size 0 and -52000 in the status.
  explicit MemoryAccessor(nQOAPALS100::tStatus& status);

  void beginReadAccess(nQOAPALS100::tStatus&) override {}
  void beginWriteAccess(nQOAPALS100::tStatus&) override {}
  void endReadAccess(nQOAPALS100::tStatus&) override {}
  void endWriteAccess(nQOAPALS100::tStatus&) override {}
  void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
            nQOAPALS100::tStatus& status) override;
  void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
             nQOAPALS100::tStatus& status) override;
  std::uint64_t getSize() const override { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint64_t size_ = 0;
};

}  // namespace devicewindow
