// Arbitrary register-map and device-window request records, with arbitrary name bytes in the
// caller's memory, through the generated decoding to the dispatchers over the chip's maps on a
// simulated module. Must neither crash nor leak.
#include <wdm.h>

#include <standin/pxie/module_pci.h>
#include <standin/pxie/sim_module.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "armki/named_request_handler.h"
#include "brakmoTools/quill_register_maps.h"

namespace {

// Turns one byte string into one request: three leading bytes pick the code, output length and
// record length, then come the record and the caller's memory. dispatchRequest decodes the record
// and calls the NamedRequestHandler held in World, which reaches the maps and the window through
// OpenGuard and copies names and data through FuzzRequestor. World is built on the first input and
// kept, so register state and window contents carry over from one input to the next, while the
// caller's memory is rewritten each time. An error status is an ordinary outcome; a trap marks
// failed set-up or an impossible output count.
struct FuzzRequest {};

// The caller's memory: 4 KB whose addresses start at kBase; anything else is unreadable.
class FuzzRequestor final : public armki::Requestor {
 public:
  static constexpr std::uint64_t kBase = 0x10000;
  std::array<std::uint8_t, 4096> memory{};
  void copyFromUser(std::uint64_t address, void* destination, std::uint64_t count,
                    nQOAPALS100::tStatus& status) noexcept override {
    // An empty copy succeeds whatever its address, since the range check comes after this return.
    if (status.isFatal() || count == 0) return;
    if (!inside(address, count, status)) return;
    std::memcpy(destination, memory.data() + (address - kBase), count);
  }
  void copyToUser(std::uint64_t address, const void* source, std::uint64_t count,
                  nQOAPALS100::tStatus& status) noexcept override {
    if (status.isFatal() || count == 0) return;
    if (!inside(address, count, status)) return;
    std::memcpy(memory.data() + (address - kBase), source, count);
  }

 private:
  bool inside(std::uint64_t address, std::uint64_t count, nQOAPALS100::tStatus& status) noexcept {
    // Subtracting before comparing keeps address + count from wrapping. At 0x10FF0 the offset is
    // 4080, which leaves 16 bytes, so a count of 32 is refused.
    if (address < kBase || address - kBase > memory.size() || count > memory.size() - (address - kBase)) {
      status.setCodeIfMoreSevere(-52005, "qozr9_driver", "fuzz/requestor", 1);
      return false;
    }
    return true;
  }
};

class OpenGuard final : public armki::NamedRequestGuard<FuzzRequest> {
 public:
  FuzzRequestor requestor_;
  bool begin(FuzzRequest&, nQOAPALS100::tStatus&) noexcept override { return true; }
  void end(FuzzRequest&) noexcept override {}
  armki::Requestor& requestor(FuzzRequest&) noexcept override { return requestor_; }
};

// A flash-like window over plain memory, checking its own ranges.
class MemoryWindow final : public devicewindow::DeviceWindow {
 public:
  std::array<std::uint8_t, 512> bytes{};
  void read(std::uint64_t o, std::uint64_t n, std::uint8_t* d, nQOAPALS100::tStatus& s) override {
    if (s.isNotFatal() && fits(o, n, s) && n != 0) std::memcpy(d, bytes.data() + o, n);  // an empty request may carry no buffer
  }
  void write(const std::uint8_t* src, std::uint64_t o, std::uint64_t n, nQOAPALS100::tStatus& s) override {
    if (s.isNotFatal() && fits(o, n, s) && n != 0) std::memcpy(bytes.data() + o, src, n);
  }
  // There is no store behind bytes, so flush and refresh only check the range.
  void flush(std::uint64_t o, std::uint64_t n, bool, nQOAPALS100::tStatus& s) override { fits(o, n, s); }
  void refreshAndRead(std::uint64_t o, std::uint64_t n, std::uint8_t* d, nQOAPALS100::tStatus& s) override {
    read(o, n, d, s);
  }
  void writeAndFlush(const std::uint8_t* src, std::uint64_t o, std::uint64_t n, bool, nQOAPALS100::tStatus& s) override {
    write(src, o, n, s);
  }
  void refresh(std::uint64_t o, std::uint64_t n, nQOAPALS100::tStatus& s) override { fits(o, n, s); }
  std::uint64_t getSize() const override { return bytes.size(); }

 private:
  bool fits(std::uint64_t o, std::uint64_t n, nQOAPALS100::tStatus& s) {
    if (devicewindow::rangeFits(o, n, bytes.size())) return true;
    s.setCodeIfMoreSevere(-240029, "qozr9_driver", "fuzz/window", 1);
    return false;
  }
};

struct World {
  std::shared_ptr<standin::pxie::SimModule> module;
  std::shared_ptr<standin::pxie::ModulePciFunction> function;
  // Mapped by the constructor and unmapped by the destructor; chip keeps this address as a plain
  // integer.
  PUCHAR bar0 = nullptr;
  armki::ARMDispatcher maps;
  armki::DeviceWindowDispatcher windows;
  MemoryWindow window;
  OpenGuard guard;
  std::unique_ptr<brakmoTools::QuillRegisterMaps> chip;
  // Holds pointers to maps, windows and guard, so it is declared after them and destroyed before
  // them.
  std::unique_ptr<armki::NamedRequestHandler<FuzzRequest>> handler;

  World() {
    standin::pxie::SimModuleConfig config;
    config.deviceId = 0x7A21;
    // The process id gives fuzzers running side by side a folder each.
    config.folder = std::filesystem::temp_directory_path() / ("armki-fuzz-" + std::to_string(getpid()));
    module = std::make_shared<standin::pxie::SimModule>(std::move(config));
    // Only the last few events are ever looked at.
    module->setLogFilter({0, {}});
    function = std::make_shared<standin::pxie::ModulePciFunction>(module);
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = static_cast<LONGLONG>(function->bar0PhysicalAddress());
    bar0 = static_cast<PUCHAR>(MmMapIoSpace(physical, 0x40000, MmNonCached));
    nQOAPALS100::tStatus s;
    chip = std::make_unique<brakmoTools::QuillRegisterMaps>(reinterpret_cast<std::uint64_t>(bar0), 0x40000, maps, s);
    // A request reaches this window by spelling the name in the caller's memory, for instance as
    // 16 bytes at 0x10000.
    windows.registerObject("quillFlashWindow", &window, s);
    handler = std::make_unique<armki::NamedRequestHandler<FuzzRequest>>(maps, windows, guard);
    // A half-built world would turn later inputs into meaningless refusals, so a set-up failure
    // stops the run here.
    if (s.code < 0) __builtin_trap();
  }
  ~World() {
    // The register maps work on the mapped range, so they must go before it is unmapped.
    chip.reset();
    MmUnmapIoSpace(bar0, 0x40000);
    std::filesystem::remove_all(module->folder());
  }
};

constexpr std::uint32_t kCodes[] = {
    0x80812000, 0x80812004, 0x80812008, 0x8081200C, 0x80812010, 0x80812014, 0x80812020, 0x80812024, 0x80812028,
    0x8081202C, 0x80812030, 0x80812034, 0x80812038, 0x8081203C, 0x80812040, 0x80812044, 0x80812048, 0x8081204C,
    0x80812100, 0x80812104, 0x80812108, 0x8081210C, 0x80812110, 0x80812114, 0x80812118, 0x8081211C, 0x80812120,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size < 3) return 0;
  // The modulo makes any byte a listed code: with 27 entries, 30 picks index 3, 0x8081200C.
  const std::uint32_t code = kCodes[data[0] % std::size(kCodes)];
  const std::size_t outputLength = data[1] % 64;
  // Capped by what the input still holds. With size 100 and data[2] 20 the record takes 20 bytes
  // and 77 are left for the caller's memory; with size 10 the record is 7 bytes and nothing is
  // left.
  const std::size_t recordLength = std::min<std::size_t>(data[2] % 64, size - 3);
  const std::uint8_t* record = data + 3;
  // What follows the record is the caller's memory: names and buffers.
  FuzzRequestor& caller = world.guard.requestor_;
  // Without this, names left by the previous input could still be found.
  caller.memory.fill(0);
  const std::size_t rest = size - 3 - recordLength;
  std::memcpy(caller.memory.data(), record + recordLength, std::min(rest, caller.memory.size()));
  std::array<std::uint8_t, 64> input{};
  std::memcpy(input.data(), record, recordLength);
  std::array<std::uint8_t, 64> output{};
  nQOAPALS100::tStatus completion;
  FuzzRequest request;
  const std::uint64_t written = qozr9_driver_codegen::dispatchRequest<FuzzRequest>(
      *world.handler, request, code, input.data(), recordLength, output.data(), outputLength, completion);
  // The dispatcher may not report more output than the length it was given.
  if (written > outputLength) __builtin_trap();
  return 0;
}
