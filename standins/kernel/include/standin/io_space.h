// The host's side of the I/O space: physical ranges served by access handlers, the mappings
// drivers make of them, and a recording, memory-backed device for unit tests of register code.
#pragma once
#include <wdm.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <standin/kernel_host.h>

namespace standin::kernel {

// Serves the accesses of one physical range. Offsets are from the range's start; width is 1, 2, 4
// or 8 bytes and the offset is a multiple of it. Called from any thread: a handler locks itself.
class STANDIN_HOST_API IoHandler {
 public:
  virtual ~IoHandler();
  virtual std::uint64_t read(std::uint64_t offset, unsigned width) = 0;
  virtual void write(std::uint64_t offset, unsigned width, std::uint64_t value) = 0;
  // When the hardware next changes on its own, as a time of std::chrono::steady_clock; none when
  // it cannot say. A zero-length delay of a thread that last accessed it sleeps until then.
  virtual std::optional<std::chrono::nanoseconds> nextChange();
};

// Physical address space for a range of `size` bytes (a power of two, at least one page):
// assigned from 0xE0000000 upwards, aligned to the size, never handed out twice in one run.
STANDIN_HOST_API std::uint64_t allocatePhysicalRange(std::uint64_t size);

// A registered physical range; unregisters on destruction. Mappings made of it keep the handler
// alive and keep reaching it until they are unmapped.
class STANDIN_HOST_API IoRange {
 public:
  IoRange(std::uint64_t physicalBase, std::uint64_t size, std::shared_ptr<IoHandler> handler);
  ~IoRange();
  IoRange(const IoRange&) = delete;
  IoRange& operator=(const IoRange&) = delete;
  std::uint64_t base() const { return base_; }
  std::uint64_t size() const { return size_; }

 private:
  std::uint64_t base_;
  std::uint64_t size_;
};

// The next MmMapIoSpace fails (answers null), once.
STANDIN_HOST_API void failNextIoMapping();

struct IoMappingInfo {
  std::uint64_t physicalAddress;
  std::uint64_t size;
  std::uintptr_t virtualAddress;
};
// Mappings not yet unmapped (the leak report names them).
STANDIN_HOST_API std::vector<IoMappingInfo> liveIoMappings();

// One access seen by a RecordingIoDevice.
struct IoAccess {
  enum Kind : std::uint8_t { Read, Write };
  Kind kind;
  std::uint64_t offset;
  unsigned width;  // bytes
  std::uint64_t value;
  bool operator==(const IoAccess&) const = default;
};

// Memory-backed registers (little-endian, zeroed) that record every access in order. It
// registers its own physical range and maps it: base() is a driver address that the HAL routines
// accept. A read hook may answer a read instead of the memory (for example a status that changes
// on each poll); a write hook sees each write after it is stored.
class STANDIN_HOST_API RecordingIoDevice {
 public:
  using ReadHook = std::function<std::optional<std::uint64_t>(std::uint64_t offset, unsigned width)>;
  using WriteHook = std::function<void(std::uint64_t offset, unsigned width, std::uint64_t value)>;

  explicit RecordingIoDevice(std::uint64_t size);
  ~RecordingIoDevice();
  RecordingIoDevice(const RecordingIoDevice&) = delete;
  RecordingIoDevice& operator=(const RecordingIoDevice&) = delete;

  PUCHAR base() const { return base_; }
  std::uint64_t physicalAddress() const;
  std::uint64_t size() const;

  std::vector<IoAccess> accesses() const;
  void clearAccesses();
  // Direct memory access for tests; not recorded.
  std::uint64_t peek(std::uint64_t offset, unsigned width) const;
  void poke(std::uint64_t offset, unsigned width, std::uint64_t value);
  void setReadHook(ReadHook hook);
  void setWriteHook(WriteHook hook);

 private:
  class Handler;
  std::shared_ptr<Handler> handler_;
  std::unique_ptr<IoRange> range_;
  PUCHAR base_ = nullptr;
};

}  // namespace standin::kernel
