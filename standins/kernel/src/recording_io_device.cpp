// Memory-backed registers that record every access, for unit tests of register code.
#include <cstring>
#include <stdexcept>

#include <standin/io_space.h>

namespace standin::kernel {

// Backs a mapped physical range with a byte array and logs the reads and writes that reach it. The
// constructor creates the range with this handler and then maps it; hooks can supply the value of
// a read or react to a write. peek and poke go straight to the bytes, past both log and hooks. One
// lock guards bytes, log and hooks.
class RecordingIoDevice::Handler : public IoHandler {
 public:
  explicit Handler(std::uint64_t size) : memory_(size, 0) {}

  std::uint64_t read(std::uint64_t offset, unsigned width) override {
    ReadHook hook;
    {
      std::lock_guard guard(lock_);
      // Copied so that it can run without the lock; a hook that calls peek or poke would otherwise
      // deadlock.
      hook = readHook_;
    }
    std::optional<std::uint64_t> answer;
    if (hook) answer = hook(offset, width);
    std::lock_guard guard(lock_);
    // A hook that returns no value lets the memory answer. A hook's value is cut to the access
    // width: 0x1234 read with width 1 gives 0x34.
    const std::uint64_t value = answer ? *answer & mask(width) : load(offset, width);
    accesses_.push_back({IoAccess::Read, offset, width, value});
    return value;
  }

  void write(std::uint64_t offset, unsigned width, std::uint64_t value) override {
    WriteHook hook;
    {
      std::lock_guard guard(lock_);
      // Memory and log are updated before the hook runs, so the hook can peek at the new value. An
      // access out of bounds throws here and is not logged.
      store(offset, width, value);
      accesses_.push_back({IoAccess::Write, offset, width, value & mask(width)});
      hook = writeHook_;
    }
    if (hook) hook(offset, width, value & mask(width));
  }

  // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. Width 2 gives
  // 0xFFFF.
  static std::uint64_t mask(unsigned width) { return width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1; }

  std::uint64_t load(std::uint64_t offset, unsigned width) const {
    check(offset, width);
    std::uint64_t value = 0;
    // Lowest byte first: 0x34 followed by 0x12 reads as 0x1234. The caller holds the lock, as for
    // store.
    for (unsigned i = 0; i < width; ++i) value |= std::uint64_t{memory_[offset + i]} << (8 * i);
    return value;
  }

  void store(std::uint64_t offset, unsigned width, std::uint64_t value) {
    check(offset, width);
    for (unsigned i = 0; i < width; ++i) memory_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }

  void check(std::uint64_t offset, unsigned width) const {
    // With 16 bytes of memory, offset 12 and width 4 just fit, while offset 13 throws.
    if (width == 0 || width > 8 || offset + width > memory_.size()) {
      throw std::out_of_range("recording device: access outside its memory");
    }
  }

  mutable std::mutex lock_;
  std::vector<std::uint8_t> memory_;
  std::vector<IoAccess> accesses_;
  ReadHook readHook_;
  WriteHook writeHook_;
};

RecordingIoDevice::RecordingIoDevice(std::uint64_t size) : handler_(std::make_shared<Handler>(size)) {
  const std::uint64_t physical = allocatePhysicalRange(size);
  range_ = std::make_unique<IoRange>(physical, size, handler_);
  PHYSICAL_ADDRESS address;
  address.QuadPart = static_cast<LONGLONG>(physical);
  base_ = static_cast<PUCHAR>(MmMapIoSpace(address, size, MmNonCached));
  // The destructor does not run after a throw here, so no null mapping is released; the range and
  // handler are still freed as members.
  if (base_ == nullptr) throw std::runtime_error("recording device: the mapping was refused");
}

// The destructor body runs before the members are destroyed, so the range and handler still exist
// while the mapping is removed.
RecordingIoDevice::~RecordingIoDevice() { MmUnmapIoSpace(base_, handler_->memory_.size()); }

std::uint64_t RecordingIoDevice::physicalAddress() const { return range_->base(); }
std::uint64_t RecordingIoDevice::size() const { return range_->size(); }

std::vector<IoAccess> RecordingIoDevice::accesses() const {
  std::lock_guard guard(handler_->lock_);
  return handler_->accesses_;
}

void RecordingIoDevice::clearAccesses() {
  std::lock_guard guard(handler_->lock_);
  handler_->accesses_.clear();
}

std::uint64_t RecordingIoDevice::peek(std::uint64_t offset, unsigned width) const {
  std::lock_guard guard(handler_->lock_);
  return handler_->load(offset, width);
}

void RecordingIoDevice::poke(std::uint64_t offset, unsigned width, std::uint64_t value) {
  std::lock_guard guard(handler_->lock_);
  handler_->store(offset, width, value);
}

void RecordingIoDevice::setReadHook(ReadHook hook) {
  std::lock_guard guard(handler_->lock_);
  handler_->readHook_ = std::move(hook);
}

void RecordingIoDevice::setWriteHook(WriteHook hook) {
  std::lock_guard guard(handler_->lock_);
  handler_->writeHook_ = std::move(hook);
}

}  // namespace standin::kernel
