// The I/O space: mappings, the HAL register routines and the recording device.
#include <gtest/gtest.h>

#include <standin/io_space.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace standin::kernel;

// Remembers the last access it served and answers reads with a value built from offset and width.
class ProbeHandler : public IoHandler {
 public:
  // Offset and width are packed into the answer so that a test can tell what reached the handler:
  // offset 0x2108 at width 2 gives 0xA000000000210802, of which a 16-bit read returns the low
  // 0x0802.
  std::uint64_t read(std::uint64_t offset, unsigned width) override {
    last = {IoAccess::Read, offset, width, 0};
    return 0xA000'0000'0000'0000ULL | (offset << 8) | width;
  }
  void write(std::uint64_t offset, unsigned width, std::uint64_t value) override {
    last = {IoAccess::Write, offset, width, value};
  }
  // Holds just the latest access, so each check must come right after the access it is about; a
  // read is stored with value 0.
  IoAccess last{};
};

PHYSICAL_ADDRESS physical(std::uint64_t value) {
  PHYSICAL_ADDRESS address;
  address.QuadPart = static_cast<LONGLONG>(value);
  return address;
}

// Members are built in the order they stand here, and range needs both handler and base, so it
// must stay last. It is also destroyed first, while the handler is still held.
struct ProbeRange {
  std::shared_ptr<ProbeHandler> handler = std::make_shared<ProbeHandler>();
  std::uint64_t base = allocatePhysicalRange(0x10000);
  IoRange range{base, 0x10000, handler};
};

TEST(IoSpace, PhysicalRangesAreAlignedAndNeverHandedOutTwice) {
  const std::uint64_t a = allocatePhysicalRange(0x40000);
  const std::uint64_t b = allocatePhysicalRange(0x40000);
  const std::uint64_t c = allocatePhysicalRange(0x1000);
  for (std::uint64_t base : {a, b}) {
    EXPECT_GE(base, 0xE0000000u);
    // The base is a multiple of the requested size, not just of a page.
    EXPECT_EQ(base % 0x40000, 0u);
  }
  // Each new range starts at or beyond the end of the one before, so they cannot overlap.
  EXPECT_GE(b, a + 0x40000);
  EXPECT_GE(c, b + 0x40000);
}

TEST(IoSpace, HalRoutinesReachTheHandlerAtTheOffsetAndWidth) {
  ProbeRange probe;
  // Mapped from inside the range and from an address that is not page aligned.
  auto* base = static_cast<PUCHAR>(MmMapIoSpace(physical(probe.base + 0x2104), 0x100, MmNonCached));
  ASSERT_NE(base, nullptr);
  // The pointer keeps the physical address's place in its page: 0x2104 leaves 0x104.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % PAGE_SIZE, 0x104u);
  auto& last = probe.handler->last;

  WRITE_REGISTER_UCHAR(base + 0x03, 0x5A);
  // Offsets count from the start of the range, not of the mapping: 0x2104 + 0x03 = 0x2107.
  EXPECT_EQ(last, (IoAccess{IoAccess::Write, 0x2107, 1, 0x5A}));
  WRITE_REGISTER_USHORT(reinterpret_cast<PUSHORT>(base + 0x0C), 0xBEEF);
  EXPECT_EQ(last, (IoAccess{IoAccess::Write, 0x2110, 2, 0xBEEF}));
  WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(base + 0x1C), 0x12345678);
  EXPECT_EQ(last, (IoAccess{IoAccess::Write, 0x2120, 4, 0x12345678}));
  WRITE_REGISTER_ULONG64(reinterpret_cast<PULONG64>(base + 0xF4), 0x0102030405060708ULL);
  EXPECT_EQ(last, (IoAccess{IoAccess::Write, 0x21F8, 8, 0x0102030405060708ULL}));

  EXPECT_EQ(READ_REGISTER_UCHAR(base + 0x01), 0x01);  // truncated to the width: (offset << 8 | 1) & 0xFF
  EXPECT_EQ(last, (IoAccess{IoAccess::Read, 0x2105, 1, 0}));
  EXPECT_EQ(READ_REGISTER_USHORT(reinterpret_cast<PUSHORT>(base + 0x04)), 0x0802);
  EXPECT_EQ(last, (IoAccess{IoAccess::Read, 0x2108, 2, 0}));
  // The handler sees offset 0x2110 and width 4, so the low 32 bits of its answer are 0x00211004.
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<PULONG>(base + 0x0C)), 0x00211004u);
  EXPECT_EQ(READ_REGISTER_ULONG64(reinterpret_cast<PULONG64>(base + 0x1C)), 0xA000'0000'0021'2008ULL);
  EXPECT_EQ(last, (IoAccess{IoAccess::Read, 0x2120, 8, 0}));
  KeMemoryBarrier();
  MmUnmapIoSpace(base, 0x100);
}

TEST(IoSpace, OneRangeCanBeMappedTwiceAtOnce) {
  ProbeRange probe;
  auto* first = static_cast<PUCHAR>(MmMapIoSpace(physical(probe.base), 0x10000, MmNonCached));
  auto* second = static_cast<PUCHAR>(MmMapIoSpace(physical(probe.base + 0x1000), 0x1000, MmNonCached));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both pointers lead to offset 0x1000 of the range, yet the two mappings have separate
  // addresses.
  EXPECT_NE(first + 0x1000, second);
  EXPECT_EQ(liveIoMappings().size(), 2u);

  WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(second + 8), 7);
  EXPECT_EQ(probe.handler->last, (IoAccess{IoAccess::Write, 0x1008, 4, 7}));
  MmUnmapIoSpace(first, 0x10000);
  WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(second + 12), 9);  // the other mapping still reaches it
  EXPECT_EQ(probe.handler->last, (IoAccess{IoAccess::Write, 0x100C, 4, 9}));
  MmUnmapIoSpace(second, 0x1000);
  EXPECT_TRUE(liveIoMappings().empty());
}

TEST(IoSpace, MappingIsRefusedOutsideADeviceAndByTheKnob) {
  ProbeRange probe;
  // 0xF000 + 0x2000 ends at 0x11000, past the range's 0x10000.
  EXPECT_EQ(MmMapIoSpace(physical(probe.base + 0xF000), 0x2000, MmNonCached), nullptr);  // leaves the range
  EXPECT_EQ(MmMapIoSpace(physical(0x1000), 0x1000, MmNonCached), nullptr);               // nothing there
  EXPECT_EQ(MmMapIoSpace(physical(probe.base), 0, MmNonCached), nullptr);

  failNextIoMapping();
  EXPECT_EQ(MmMapIoSpace(physical(probe.base), 0x1000, MmNonCached), nullptr);
  PVOID again = MmMapIoSpace(physical(probe.base), 0x1000, MmNonCached);  // the knob fails one mapping only
  ASSERT_NE(again, nullptr);
  MmUnmapIoSpace(again, 0x1000);
  EXPECT_TRUE(liveIoMappings().empty());
}

TEST(IoSpace, OverlappingRangesAreRefused) {
  ProbeRange probe;
  auto handler = std::make_shared<ProbeHandler>();
  // The first lies wholly inside the probe's range; the second starts 0x1000 below it and reaches
  // 0x1000 into it.
  EXPECT_THROW(IoRange(probe.base + 0x8000, 0x1000, handler), std::invalid_argument);
  EXPECT_THROW(IoRange(probe.base - 0x1000, 0x2000, handler), std::invalid_argument);
}

// Each fault stops the host with a bug check (in a child process).
TEST(IoSpaceDeathTest, BadAccessesAreBugChecks) {
  // This style starts the test program afresh for each death check and runs up to that statement,
  // so the child builds its own probe and mapping.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void(PUCHAR mapped)> access;
    const char* message;
  };
  // Each message is a pattern looked for in the child's error output, and it shows that the access
  // died for the intended reason. The offsets keep the causes apart: 0x104 is 4-byte aligned, so
  // that read fails for lying past the end, and 0x100 is 8-byte aligned but its 8 bytes end at
  // 0x108. The empty pattern matches any output, so the raw dereference just has to die.
  const Case cases[] = {
      {"unaligned 32-bit read", [](PUCHAR b) { READ_REGISTER_ULONG(reinterpret_cast<PULONG>(b + 2)); },
       "UNALIGNED_REGISTER_ACCESS: 32-bit read"},
      {"unaligned 16-bit write", [](PUCHAR b) { WRITE_REGISTER_USHORT(reinterpret_cast<PUSHORT>(b + 1), 1); },
       "UNALIGNED_REGISTER_ACCESS: 16-bit write"},
      {"unaligned 64-bit read", [](PUCHAR b) { READ_REGISTER_ULONG64(reinterpret_cast<PULONG64>(b + 4)); },
       "UNALIGNED_REGISTER_ACCESS: 64-bit read"},
      {"past the end", [](PUCHAR b) { READ_REGISTER_ULONG(reinterpret_cast<PULONG>(b + 0x104)); },
       "REGISTER_ACCESS_OUTSIDE_MAPPING: 32-bit read"},
      {"straddling the end", [](PUCHAR b) { READ_REGISTER_ULONG64(reinterpret_cast<PULONG64>(b + 0x100)); },
       "REGISTER_ACCESS_OUTSIDE_MAPPING: 64-bit read"},
      {"before the start", [](PUCHAR b) { WRITE_REGISTER_UCHAR(b - 1, 0); },
       "REGISTER_ACCESS_OUTSIDE_MAPPING: 8-bit write"},
      {"plain memory", [](PUCHAR) { static ULONG plain; READ_REGISTER_ULONG(&plain); },
       "REGISTER_ACCESS_OUTSIDE_MAPPING"},
      {"after the unmap",
       [](PUCHAR b) {
         // The size matches the mapping, so the unmap succeeds and the read after it is what dies.
         MmUnmapIoSpace(b, 0x104);
         READ_REGISTER_ULONG(reinterpret_cast<PULONG>(b));
       },
       "REGISTER_ACCESS_OUTSIDE_MAPPING: 32-bit read"},
      {"unmap of an address not mapped", [](PUCHAR b) { MmUnmapIoSpace(b + 4, 0x100); }, "is not mapped"},
      {"unmap with another size", [](PUCHAR b) { MmUnmapIoSpace(b, 0x1000); }, "mapped 0x104"},
      {"raw dereference", [](PUCHAR b) { (void)*reinterpret_cast<volatile ULONG*>(b); }, ""},
  };
  ProbeRange probe;
  // 0x104 bytes, so that a 64-bit access can straddle the end.
  auto* base = static_cast<PUCHAR>(MmMapIoSpace(physical(probe.base), 0x104, MmNonCached));
  ASSERT_NE(base, nullptr);
  for (const auto& c : cases) {
    // Names the case in a failure report, since the loop gives them all one source line.
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.access(base), c.message);
  }
  // The parent still has its mapping and nothing was done to it.
  WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(base + 0x100), 3);
  EXPECT_EQ(probe.handler->last, (IoAccess{IoAccess::Write, 0x100, 4, 3}));
  MmUnmapIoSpace(base, 0x104);
}

TEST(RecordingIoDevice, RecordsAccessesInOrderOverLittleEndianMemory) {
  RecordingIoDevice device(0x1000);
  PUCHAR base = device.base();
  WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(base + 0x10), 0x11223344);
  // The bytes from 0x10 on are 44 33 22 11, so 0x11 holds 0x33 and the 16 bits at 0x12 read
  // 0x1122.
  EXPECT_EQ(READ_REGISTER_UCHAR(base + 0x11), 0x33);
  EXPECT_EQ(READ_REGISTER_USHORT(reinterpret_cast<PUSHORT>(base + 0x12)), 0x1122);
  WRITE_REGISTER_ULONG64(reinterpret_cast<PULONG64>(base + 0x18), 0xAABBCCDD00000001ULL);
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<PULONG>(base + 0x1C)), 0xAABBCCDDu);

  const std::vector<IoAccess> expected = {
      {IoAccess::Write, 0x10, 4, 0x11223344}, {IoAccess::Read, 0x11, 1, 0x33},
      {IoAccess::Read, 0x12, 2, 0x1122},      {IoAccess::Write, 0x18, 8, 0xAABBCCDD00000001ULL},
      {IoAccess::Read, 0x1C, 4, 0xAABBCCDD},
  };
  EXPECT_EQ(device.accesses(), expected);
  EXPECT_EQ(device.peek(0x18, 1), 0x01u);
  device.clearAccesses();
  device.poke(0x20, 4, 0xCAFE);  // not recorded
  EXPECT_TRUE(device.accesses().empty());
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<PULONG>(base + 0x20)), 0xCAFEu);
  EXPECT_EQ(device.physicalAddress() % 0x1000, 0u);
}

TEST(RecordingIoDevice, HooksScriptReadsAndSeeWrites) {
  RecordingIoDevice device(0x100);
  int polls = 0;
  // An empty answer lets the read go to the device's memory, as the read of 0x44 below does.
  device.setReadHook([&](std::uint64_t offset, unsigned) -> std::optional<std::uint64_t> {
    if (offset != 0x48) return std::nullopt;
    return ++polls < 3 ? 0x0 : 0x24;  // a status that comes on the third poll
  });
  std::vector<std::uint64_t> seen;
  device.setWriteHook([&](std::uint64_t offset, unsigned, std::uint64_t value) {
    // Writes by poke do not come through this hook: seen ends up holding just the 5.
    seen.push_back(value);
    if (offset == 0x40) device.poke(0x44, 4, value + 1);  // a hook may use the device
  });
  auto* status = reinterpret_cast<PULONG>(device.base() + 0x48);
  ULONG value = 0;
  // Ends only through the hook: polls 1 and 2 read 0, poll 3 reads 0x24.
  while ((value = READ_REGISTER_ULONG(status)) != 0x24) {}
  EXPECT_EQ(polls, 3);
  WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(device.base() + 0x40), 5);
  EXPECT_EQ(seen, std::vector<std::uint64_t>{5});
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<PULONG>(device.base() + 0x44)), 6u);
  // The record keeps the value the read returned: 6, which is the written 5 plus 1 from the hook's
  // poke.
  EXPECT_EQ(device.accesses().back(), (IoAccess{IoAccess::Read, 0x44, 4, 6}));
}

TEST(RecordingIoDevice, RefusedMappingThrowsAndLeavesNothingMapped) {
  failNextIoMapping();
  // The constructor makes its own mapping, so the knob's single failure hits it.
  EXPECT_THROW(RecordingIoDevice(0x100), std::runtime_error);
  EXPECT_TRUE(liveIoMappings().empty());
}

}  // namespace
