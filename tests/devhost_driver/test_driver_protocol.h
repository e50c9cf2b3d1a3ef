// Requests of the device host's test driver (not shipped), shared with its tests.
#pragma once
#include <cstdint>

namespace devhost_test {

// Buffered, any access, device type 0x8001.
constexpr std::uint32_t code(std::uint32_t function, std::uint32_t method = 0) {
  return (0x8001u << 16) | (function << 2) | method;
}
inline constexpr std::uint32_t kEcho = code(0x900);        // out[i] = in[i] + 1, information = input length
inline constexpr std::uint32_t kCopyName = code(0x901);    // in: NameRequest; out: the bytes copied from the caller
inline constexpr std::uint32_t kWriteState = code(0x902);  // in: StateWord; writes the handle's copy
inline constexpr std::uint32_t kReadState = code(0x903);   // in: StateWord (offset); out: u32 value
inline constexpr std::uint32_t kStats = code(0x904);       // out: Stats
inline constexpr std::uint32_t kFillCaller = code(0x906);  // in: FillRequest; writes the caller's memory
inline constexpr std::uint32_t kNeither = code(0x907, 3);  // not buffered: refused by the I/O manager

inline constexpr std::uint32_t kMapMemory = 0x22FC00;
inline constexpr std::uint32_t kUnmapMemory = 0x22FC04;
inline constexpr std::uint32_t kStateCopyBytes = 10000;  // size of each handle's switch-state copy

#pragma pack(push, 1)
struct NameRequest {
  std::uint64_t address;
  std::uint32_t length;
  std::uint32_t reserved;
};
struct StateWord {
  std::uint32_t offset;
  std::uint32_t value;
};
struct Stats {
  std::uint32_t openSessions;
  std::uint32_t liveMappings;
};
struct FillRequest {
  std::uint64_t address;
  std::uint32_t length;
  std::uint8_t fill;
  std::uint8_t reserved[3];
};
struct MapRequest {
  std::uint64_t resultAddress;
  std::uint64_t eventHandle;
  std::uint32_t size;
  std::uint16_t kind;
  std::uint8_t flag;
  std::uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(NameRequest) == 16 && sizeof(StateWord) == 8 && sizeof(Stats) == 8);
static_assert(sizeof(FillRequest) == 16 && sizeof(MapRequest) == 24);

}  // namespace devhost_test
