// The FPGA side used until a real one is plugged in: words that read back what was written.
#include <map>

#include <standin/pxie/fpga_side.h>

namespace standin::pxie {

namespace {
// Stores single bytes in a sparse map, so accesses of different widths and alignments can overlap
// freely. Offsets must start at kFpgaFirst or above, as byteAt subtracts it.
class RegisterFileFpgaSide : public FpgaSide {
 public:
  void configured(std::uint32_t designSignature) override {
    signature_ = designSignature;
    // Written values last until the next configuration; unconfiguring alone keeps them.
    bytes_.clear();
  }
  void unconfigured() override {}
  std::uint64_t read(std::uint32_t offset, unsigned width) override {
    std::uint64_t value = 0;
    // The lowest offset supplies the lowest byte, matching write().
    for (unsigned i = 0; i < width; ++i) value |= std::uint64_t{byteAt(offset + i)} << (8 * i);
    return value;
  }
  void write(std::uint32_t offset, unsigned width, std::uint64_t value) override {
    for (unsigned i = 0; i < width; ++i) {
      // Tested per byte: a 4-byte write at kFpgaFirst + 2 drops its first two bytes and stores the
      // other two.
      if (offset + i < kFpgaFirst + 4) continue;  // the signature is read-only
      bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }

 private:
  std::uint8_t byteAt(std::uint32_t offset) const {
    if (offset < kFpgaFirst + 4) return static_cast<std::uint8_t>(signature_ >> (8 * (offset - kFpgaFirst)));
    const auto it = bytes_.find(offset);
    // Looked up with find, so reading an unwritten byte gives 0 without adding an entry.
    return it == bytes_.end() ? 0 : it->second;
  }
  std::uint32_t signature_ = 0;
  std::map<std::uint32_t, std::uint8_t> bytes_;
};
}  // namespace

std::unique_ptr<FpgaSide> makeRegisterFileFpgaSide(const FpgaSideContext&) {
  return std::make_unique<RegisterFileFpgaSide>();
}

}  // namespace standin::pxie
