// The PCI function as the driver reads it: identity, BAR0 sizing, capabilities and their knobs.
#include "sim_module_fixture.h"

#include <zr9/identity.h>

namespace pxietest {
namespace {

using ConfigSpaceTest = ModuleFixture;

std::uint8_t byteAt(SimModule& m, std::uint32_t offset) {
  std::uint8_t value = 0;
  EXPECT_EQ(m.readConfig(offset, &value, 1), 1u);
  return value;
}

TEST_F(ConfigSpaceTest, IdentityAndCapabilities) {
  make("", 0x7A32);
  SimModule& m = *module;
  EXPECT_EQ(m.readConfig32(0x00), 0x7A321A51u);
  EXPECT_EQ(m.readConfig32(0x2C), 0x7A321A51u);        // subsystem: the model's id too
  EXPECT_EQ(m.readConfig32(0x04), 0x00100006u);        // status: capability list; command reset
  EXPECT_EQ(m.readConfig32(0x08), 0x11800001u);        // class 0x118000, revision 1
  EXPECT_EQ(m.readConfig32(0x0C), 0x00000000u);        // header type 0, BIST 0
  EXPECT_EQ(byteAt(m, 0x34), 0x40);
  EXPECT_EQ(m.readConfig32(0x3C) & 0xFFFF, 0x01FFu);   // line 0xFF, pin 1
  EXPECT_EQ(m.readConfig32(0x40) & 0xFFFF, 0x6005u);   // MSI, next 0x60
  EXPECT_EQ(m.readConfig32(0x60) & 0xFFFF, 0x0010u);   // PCI Express, last
  std::uint16_t linkCaps = 0, linkStatus = 0;
  m.readConfig(0x60 + 12, &linkCaps, 2);
  m.readConfig(0x60 + 18, &linkStatus, 2);
  EXPECT_EQ(linkCaps & 0xF, 2);
  EXPECT_EQ((linkCaps >> 4) & 0x3F, 4);
  EXPECT_EQ(linkStatus & 0xF, 1);
  EXPECT_EQ((linkStatus >> 4) & 0x3F, 1);
  EXPECT_EQ(m.readConfig(0xFE, &linkCaps, 4), 2u);  // stops at the end of the space
}

TEST_F(ConfigSpaceTest, Bar0SizingRestoreAndReadOnlyFields) {
  make();
  SimModule& m = *module;
  m.setBar0Address(0xE0040000);
  const std::uint32_t found = m.readConfig32(0x10);
  EXPECT_EQ(found, 0xE0040000u);  // 32-bit memory, non-prefetchable: type bits 0
  m.writeConfig32(0x10, 0xFFFFFFFF);
  EXPECT_EQ(m.readConfig32(0x10), 0xFFFC0000u);
  m.writeConfig32(0x10, found);
  EXPECT_EQ(m.readConfig32(0x10), found);
  for (std::uint32_t bar = 0x14; bar <= 0x24; bar += 4) {
    m.writeConfig32(bar, 0xFFFFFFFF);
    EXPECT_EQ(m.readConfig32(bar), 0u) << bar;
  }
  const std::uint16_t probe = 0x5A5A;
  EXPECT_EQ(m.writeConfig(0x00, &probe, 2), 2u);  // moved, and ignored
  EXPECT_EQ(m.readConfig32(0x00), 0x7A211A51u);
  m.writeConfig32(0x04, 0xFFFFFFFF);  // only bits 1, 2, 6, 8, 10 of the command take it
  EXPECT_EQ(m.readConfig32(0x04), 0x00100546u);
  m.writeConfig32(0x08, 0);
  m.writeConfig32(0x34, 0);
  EXPECT_EQ(m.readConfig32(0x08), 0x11800001u);
  EXPECT_EQ(byteAt(m, 0x34), 0x40);
}

TEST_F(ConfigSpaceTest, KnobsShapeTheFunction) {
  struct Case {
    const char* faults;
    std::uint32_t offset;
    std::uint32_t expected;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {"pci-header-type=0x01", 0x0C, 0x00010000, 0x00FF0000},
      {"pci-capabilities=none", 0x04, 0x00000006, 0xFFFFFFFF},   // no capability list
      {"pci-capabilities=none", 0x34, 0x00000000, 0x000000FF},
      {"pci-capabilities=no-pcie", 0x40, 0x00000005, 0x0000FFFF},  // MSI ends the list
      {"pci-capabilities=cycle", 0x40, 0x00004005, 0x0000FFFF},    // MSI points at itself
      {"pci-capabilities=probe", 0x0C, 0x10000000, 0xFF000000},    // BIST 0x10: 0x10 * 4 = 0x40
      {"pci-capabilities=probe", 0x40, 0x00000010, 0x000000FF},    // with a PCI Express capability there
      {"pci-capabilities=probe", 0x04, 0x00000006, 0xFFFFFFFF},
      {"pcie-link=3:8:2:4", 0x6C, 0x00000083, 0x000003FF},
      {"pcie-link=3:8:2:4", 0x70, 0x00420000, 0x03FF0000},
      {"bar0-size=0x20000", 0x10, 0xFFFE0000, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    folder = freshFolder();
    make(c.faults);
    module->writeConfig32(0x10, 0xFFFFFFFF);
    EXPECT_EQ(module->readConfig32(c.offset) & c.mask, c.expected);
  }
}

TEST_F(ConfigSpaceTest, AbsentAndRemovedModulesReadAllOnes) {
  make("absent");
  EXPECT_EQ(module->readConfig32(0x00), 0xFFFFFFFFu);
  EXPECT_EQ(module->readBar0(0x000, 4), 0xFFFFFFFFu);
  folder = freshFolder();
  make();
  EXPECT_EQ(module->readBar0(0x000, 4), zr9::kBusInterfaceChipSignature);
  module->surpriseRemove();
  EXPECT_EQ(module->readConfig32(0x00), 0xFFFFFFFFu);
  EXPECT_EQ(module->readBar0(0x000, 4), 0xFFFFFFFFu);
  EXPECT_EQ(module->readBar0(0x204B0, 8), ~std::uint64_t{0});
  module->writeBar0(0x0C0, 4, 0x2000C);  // dropped
  EXPECT_EQ(module->readBar0(0x0C0, 4), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace pxietest
