// The bytes of a simulated module's files (its flashes), as the tests compare them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace e2e {

// size bytes at offset; empty when the file holds fewer.
inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file, std::uint64_t offset, std::size_t size) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes(size, 0);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  return in ? bytes : std::vector<std::uint8_t>();
}

}  // namespace e2e
