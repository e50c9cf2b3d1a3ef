// Requests of the platform test driver (tests only, never installed), shared with its clients.
#pragma once
#include <cstdint>

namespace platform_driver {

// The test interface's class, beside the modules' class of interface "00".
inline constexpr std::uint8_t kTestInterfaceClass[16] = {0x20, 0x5C, 0x1D, 0x7E, 0x3B, 0x9A, 0x8E, 0x4C,
                                                         0xB1, 0xF2, 0x3D, 0x4A, 0x5B, 0x6C, 0x7D, 0x81};

// Buffered, any access, device type 0x8002.
constexpr std::uint32_t code(std::uint32_t function) { return (0x8002u << 16) | (function << 2); }

// Every session: out = the answering side's name ("modules", "test" or "device").
inline constexpr std::uint32_t kIdentify = code(0x800);
// Test interface only:
inline constexpr std::uint32_t kHold = code(0x801);         // in: u32 timeout ms; counted until kRelease
inline constexpr std::uint32_t kRelease = code(0x802);      // ends every held operation
inline constexpr std::uint32_t kRunState = code(0x803);     // in: u32 RunStateAction
inline constexpr std::uint32_t kCopyIn = code(0x804);       // in: CopyRequest; caller -> device memory
inline constexpr std::uint32_t kCopyOut = code(0x805);      // in: CopyRequest; device memory -> caller
inline constexpr std::uint32_t kComplete = code(0x806);     // in: i32 platform code to complete with
inline constexpr std::uint32_t kFinishTaken = code(0x807);  // completes the IRP a +52011 took over
inline constexpr std::uint32_t kStats = code(0x808);        // out: Stats
inline constexpr std::uint32_t kFailPool = code(0x809);     // in: u64 n; the n-th pool allocation from now fails
inline constexpr std::uint32_t kDescribe = code(0x80A);     // out: Description

enum RunStateAction : std::uint32_t { kQuiesceForStop = 0, kQuiesceForRemoval = 1, kResume = 2, kSetStopped = 3 };

inline constexpr std::uint32_t kDeviceMemoryBytes = 3 * 4096;  // the block mapMemory shows
inline constexpr std::int32_t kTakenOver = 52011;

#pragma pack(push, 1)
struct CopyRequest {
  std::uint64_t address;
  std::uint32_t length;
  std::uint32_t offset;  // in the device memory
};
struct Stats {
  std::uint32_t openCount;
  std::uint32_t activeCount;
  std::uint32_t held;         // operations admitted by kHold and not yet released
  std::uint32_t runState;     // 0 stopped, 1 busy, 2 running
  std::int32_t lastHoldCode;  // platform code the last kHold ended with
  std::uint32_t liveMappings; // views of the device memory in every session
};
#pragma pack(pop)

// Natural alignment: tests bind references to the fields.
struct Range {
  std::uint64_t start;
  std::uint64_t length;
  std::uint16_t flags;
};
// The PCI description as the last start decoded it, and what the device's operations were called.
struct Description {
  std::uint8_t portCount;
  std::uint8_t memoryCount;
  Range ports[6];
  Range memory[6];
  std::uint32_t bars[6][2];  // {as found, read back after all ones}
  std::uint8_t maxLinkSpeed, linkSpeed, maxLinkWidth, linkWidth;
  std::uint32_t listedInterruptLevel;
  std::uint16_t interruptFlags;
  std::uint8_t interruptLevel;
  std::uint32_t interruptVector;
  std::uint32_t messageVector;
  std::uint64_t busInterfaceReferences;  // of the whole host, not given back
  std::uint32_t pnpState;
  std::uint32_t devicePowerState;
  std::uint8_t present;
  // Calls of the device's operations since it was added.
  std::uint32_t starts, stops, quiesces, resumes, powerDowns, powerUps, releases;
};
static_assert(sizeof(CopyRequest) == 16 && sizeof(Stats) == 24 && sizeof(Range) == 24);

}  // namespace platform_driver
