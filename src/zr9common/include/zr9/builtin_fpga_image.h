// The built-in FPGA image (design signature kFpgaDesignSignature), generated at build time from
// data/fpga/images.toml; link the target zr9_fpga_builtin_image.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zr9::fpga {
extern const std::uint8_t kBuiltinImage[];
extern const std::size_t kBuiltinImageSize;
}  // namespace zr9::fpga
