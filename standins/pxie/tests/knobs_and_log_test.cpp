// Fault knobs (at creation and while running) and the access log's lines.
#include "sim_module_fixture.h"

namespace pxietest {
namespace {

using Knobs = ModuleFixture;

// Each text has to be refused with a KnobError whose message lists known knobs, so that a typing
// error can be put right from the message alone.
TEST_F(Knobs, MalformedUnknownAndBadKnobsAreRefusedWithTheKnownList) {
  make();
  // Covers unknown names, values out of range or of the wrong form, a missing value, a value on a
  // knob that takes none ("absent=yes"), an empty entry before "+", and a window size that is no
  // power of two (0x30000).
  const char* refused[] = {"no-such-knob",       "temperature=200",  "temperature=warm", "geo=sideways",
                           "pcie-link=1:2:3",    "spi-busy-reads=-1", "absent=yes",       "pci-header-type",
                           "download=a,b",       "+absent",          "temperature=",     "bar0-size=0x30000",
                           "spi-busy-us=-1",     "spi-fail",         "spi-fail=write",   "spi-fail=program:0",
                           "spi-fail=erase:1:2", "flash-fail=erase:x"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    try {
      module->setFaults(text);
      // Reached when setFaults did not throw; the failure is recorded and the loop goes on to the
      // next text.
      ADD_FAILURE() << "taken";
    } catch (const KnobError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("known knobs: chip-signature, pci-header-type"), std::string::npos) << message;
      EXPECT_NE(message.find("no-decode-routine"), std::string::npos) << message;
    }
  }
  // A refused text changes nothing, also where its first knob was good.
  EXPECT_THROW(module->setFaults("absent+no-such-knob"), KnobError);
  EXPECT_FALSE(module->knobs().absent);
  folder = freshFolder();
  // A bad text given at creation surfaces as a SimModuleError, and no module comes up.
  EXPECT_THROW(make("geo=sideways"), SimModuleError);
}

// One text sets many knobs joined by "+", and each is read back through knobs() or bar0Size().
// Later texts then change the running module.
TEST_F(Knobs, EveryChipKnobParsesAndReachesItsSetting) {
  make("chip-signature=0x1+pci-header-type=0x81+pci-capabilities=probe+pcie-link=2:8:1:2+config-short+"
       "resources=many+port=never+download=never-configures+geo=cycle+i2c-busy-reads=2+temperature=-10.5+"
       "spi-busy-reads=5+spi-busy-us=250+spi-fail=erase:3+spi-wel=stuck-off+power-up-fail+no-decode-routine+"
       "bar0-size=0x80000");
  // A copy, so the setFaults calls further down do not change it.
  const ChipKnobs k = module->knobs();
  EXPECT_EQ(k.chipSignature, 1u);
  EXPECT_EQ(k.pciHeaderType, 0x81);
  EXPECT_EQ(k.pciCapabilities, PciCapabilities::Probe);
  // Of the four numbers in "2:8:1:2", the second is the greatest width and the fourth the width in
  // use.
  EXPECT_EQ(k.linkMaxWidth, 8);
  EXPECT_EQ(k.linkWidth, 2);
  EXPECT_TRUE(k.configShort);
  EXPECT_EQ(k.resources, ResourceVariant::Many);
  EXPECT_TRUE(k.portNever);
  EXPECT_EQ(k.download, DownloadFault::NeverConfigures);
  EXPECT_EQ(k.geo, GeoVariant::Cycle);
  EXPECT_EQ(k.i2cBusyReads, 2u);
  EXPECT_DOUBLE_EQ(k.temperature, -10.5);
  EXPECT_EQ(k.spiBusyReads, 5u);
  EXPECT_FALSE(k.spiBusyStuck);
  EXPECT_EQ(k.spiBusyMicroseconds, 250u);
  EXPECT_EQ(k.spiFail, FlashFailure::Erase);
  // "erase:3" gives both the kind of operation and the count at which it fails; without a number
  // the count is 1, as the later "spi-fail=program" shows.
  EXPECT_EQ(k.spiFailAt, 3u);
  EXPECT_TRUE(k.spiWelStuckOff);
  EXPECT_TRUE(k.powerUpFail);
  EXPECT_TRUE(k.noDecodeRoutine);
  EXPECT_EQ(module->bar0Size(), 0x80000u);
  // "stuck" takes the place of a number and sets a flag of its own, which is false while a count
  // such as 5 is given.
  module->setFaults("spi-busy-reads=stuck+spi-fail=program");
  EXPECT_TRUE(module->knobs().spiBusyStuck);
  EXPECT_EQ(module->knobs().spiFail, FlashFailure::Program);
  EXPECT_EQ(module->knobs().spiFailAt, 1u);
  module->setFaults("absent");
  EXPECT_TRUE(module->knobs().absent);
  EXPECT_TRUE(module->knobs().portNever);  // knobs add up
  // Texts add to the knobs already set, so withdrawing one takes "none".
  module->setFaults("none");
  EXPECT_FALSE(module->knobs().absent);
  EXPECT_EQ(module->bar0Size(), 0x80000u);  // fixed for the module's life
}

TEST(AccessLogLines, EachKindPrintsOneLine) {
  struct Case {
    Event event;
    const char* line;
  };
  // The width sets the number of value digits, one per four bits: 8 bits print as 0xAB, 64 bits as
  // sixteen digits. BAR addresses print eight digits and configuration offsets two. Reads carry
  // "->" before the value. An SPI command without address or data bits ends after its code.
  const Case cases[] = {
      {{.kind = EventKind::BarWrite, .width = 32, .address = 0x204B0, .value = 0x16}, "w32 0x000204B0 0x00000016"},
      {{.kind = EventKind::BarRead, .isRead = true, .width = 32, .address = 0x448, .value = 0x24},
       "r32 0x00000448 -> 0x00000024"},
      {{.kind = EventKind::BarWrite, .width = 8, .address = 0x460, .value = 0xAB}, "w8 0x00000460 0xAB"},
      {{.kind = EventKind::BarWrite, .width = 64, .address = 0x460, .value = 0x0102030405060708},
       "w64 0x00000460 0x0102030405060708"},
      {{.kind = EventKind::I2cStep, .value = 0xC90}, "i2c 0xC90"},
      {{.kind = EventKind::SpiTransaction, .isRead = true, .command = 3, .addressBits = 24, .dataBits = 8,
        .address = 0x2345, .value = 0xFF},
       "spi 0x03 0x002345 -> 0xFF"},
      {{.kind = EventKind::SpiTransaction, .command = 6}, "spi 0x06"},
      {{.kind = EventKind::ConfigRead, .isRead = true, .width = 16, .address = 0x02, .value = 0x7A21},
       "cr16 0x02 -> 0x7A21"},
      {{.kind = EventKind::ConfigWrite, .width = 32, .address = 0x10, .value = 0xFFFFFFFF}, "cw32 0x10 0xFFFFFFFF"},
      {{.kind = EventKind::PortTransfer, .isRead = true, .address = 4, .value = 0x80}, "port r 0x04 -> 0x00000080"},
      {{.kind = EventKind::Download, .text = "received"}, "download received"},
      {{.kind = EventKind::Note, .text = "surprise removal"}, "note surprise removal"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.event.line(), c.line);
}

// A serial number is used as it stands. Without one the name is the chassis followed by the slot
// as two hex digits: 1 and 2 give "102", 8 and 31 give "81F".
TEST(ModuleFolders, SerialOrChassisAndSlot) {
  EXPECT_EQ(moduleFolderName("1A2B3C4D", 1, 2), "1A2B3C4D");
  EXPECT_EQ(moduleFolderName("", 1, 2), "102");
  EXPECT_EQ(moduleFolderName("", 8, 31), "81F");
  // The name becomes a folder, so a serial with a path separator, a lone dot or a blank is
  // refused.
  for (const char* bad : {"../x", "a/b", ".", "a b"}) EXPECT_THROW(moduleFolderName(bad, 1, 2), SimModuleError) << bad;
}

}  // namespace
}  // namespace pxietest
