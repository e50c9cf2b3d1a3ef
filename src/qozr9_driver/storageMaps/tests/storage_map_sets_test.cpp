// Both storage-map sets over a simulated module with the real flash controllers: what they
// register and add, the checks over factory flash contents and their variants, fields by name,
// persistence across a re-created module, and flash windows seen through the flash engine's log.
#include <gtest/gtest.h>

#include <standin/kernel_host.h>
#include <standin/pxie/factory_flash.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../../../armki/tests/local_requestor.h"
#include "../../controllers/tests/module_bring_up.h"
#include "brakmoTools/brakmo_config_window_accessor.h"
#include "qozr9_driver/quill_storage_maps.h"
#include "qozr9_driver/zr9_storage_maps.h"
#include "qozr9_storagemaps/layout_fields.h"
#include "zr9/identity.h"

namespace storagemapsettest {
namespace {

using namespace qozr9_driver;
using armkitest::addressOf;
using Status = nQOAPALS100::tStatus;
namespace pxie = standin::pxie;

// The two check codes are those that checksumCheck and versionCheck give their checkers, so a test
// can tell which kind of check failed.
constexpr std::int32_t kChecksumFailure = static_cast<std::int32_t>(0xBFFA9174u);
constexpr std::int32_t kVersionFailure = static_cast<std::int32_t>(0xBFFA902Du);
constexpr std::int32_t kFlashCommandTimedOut = static_cast<std::int32_t>(0xBFFA5085u);
constexpr std::uint32_t kFlashCommand = 0x22084;
constexpr std::uint16_t kTK31 = 0x7A31;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Brings up a simulated module, puts the flash controllers on it and lets both sets share one
// group of registries. A test calls upWith first, which also builds the controllers, and then
// buildSets. The sets are built separately so that a test can give them its own status, make their
// construction fail or build them again over the same flash.
class Sets : public controllertest::ModuleBringUp {
 protected:
  // Goes from user to used: the sets work through the controllers, the SPI controller through the
  // accessor, and all of them through the module that the base class takes down last.
  void TearDown() override {
    destroySets();
    spi.reset();
    accessor.reset();
    fpgaFlash.reset();
    ModuleBringUp::TearDown();
  }

  // A module whose new flash files get these contents (the model's factory contents by default).
  void upWith(std::uint16_t model, std::uint32_t serial, const char* quillImage = nullptr,
              const char* fpgaImage = nullptr, const std::string& faults = "") {
    configureModule = [=](pxie::SimModuleConfig& config) {
      const auto dir = pxie::defaultFactoryFlashDir();
      // A named image replaces the factory contents of that flash alone. The serial goes into the
      // generated quill image, so it has no effect when quillImage is given.
      config.flashSeed = quillImage ? pxie::readFlashImage(dir / quillImage) : pxie::factoryQuillImage(model, serial);
      config.fpgaFlashSeed = fpgaImage ? pxie::readFlashImage(dir / fpgaImage) : pxie::factoryFpgaImage(model);
    };
    up(faults, model);
    buildControllers();
  }
  void buildControllers() {
    armgen::Status s;
    brakmoTools::BrakmoConfigPortWindow::Placement::refresh(quill().configPortWindow().placement(), s);
    const std::uint32_t placement = quill().configPortWindow().placement().value;
    // The placement word packs two values: the upper 24 bits are the offset in BAR 0 and the low 5
    // bits the size as a power of two. For example, 0x0001000C gives offset 0x10000 and 1 << 12 =
    // 4096 bytes. It has to be refreshed before its value is used.
    window = {bar0() + (placement & 0xFFFFFF00u), 1ull << (placement & 0x1F)};
    accessor = std::make_unique<brakmoTools::BrakmoConfigWindowAccessor>(quill().configPortSpi(),
                                                                         quill().configPortWindow(), window, s);
    ASSERT_EQ(s.code, 0);
    spi = std::make_unique<SpiNorFlashController>(*accessor, quill().digitalOutputs(), clocks);
    fpgaFlash = std::make_unique<ZR9FlashController>(maps().base(), clocks);
  }
  // The quill set goes first, so its names and checks come before those of the FPGA set; the check
  // indexes in the tests rely on this. Both share the status, so after a failure in the first set
  // the second registers nothing.
  void buildSets(Status& status) {
    quillSet = std::make_unique<QuillStorageMaps>(*spi, windows, storageMaps, checks, status);
    zr9Set = std::make_unique<ZR9StorageMaps>(*fpgaFlash, windows, storageMaps, checks, status);
  }
  // Resetting an empty pointer does nothing, so this may be called before any set was built and
  // again from TearDown.
  void destroySets() {
    zr9Set.reset();
    quillSet.reset();
  }
  std::string joined(const auto& dispatcher) {
    std::string text;
    // Gives joinNames a string to write to through the calls it expects; reserve and append report
    // success each time.
    struct Text {
      std::string& s;
      void clear() { s.clear(); }
      bool reserve(std::size_t n) { s.reserve(n); return true; }
      bool empty() const { return s.empty(); }
      bool append(const char* t, std::size_t n) { s.append(t, n); return true; }
      bool append(const char* t) { s.append(t); return true; }
    } out{text};
    Status s;
    dispatcher.joinNames(out, s);
    return text;
  }
  // Counts the logged writes to the flash engine's command register whose low four bits are the
  // given command. The count runs from the last clearLog, so successive checks in a test see a
  // growing total.
  std::size_t flashCommands(std::uint32_t command) {
    std::size_t n = 0;
    for (const auto& e : module().log()) {
      n += e.kind == pxie::EventKind::BarWrite && e.address == kFlashCommand && (e.value & 0xF) == command;
    }
    return n;
  }

  armgen::MapWindow window{};
  std::unique_ptr<brakmoTools::BrakmoConfigWindowAccessor> accessor;
  std::unique_ptr<SpiNorFlashController> spi;
  std::unique_ptr<ZR9FlashController> fpgaFlash;
  // The registries are declared before the sets and so are destroyed after them, as the set
  // destructors still call into them.
  armki::DeviceWindowDispatcher windows;
  storagemap::StorageMapDispatcher storageMaps;
  atut::DeviceCheckList checks;
  std::unique_ptr<QuillStorageMaps> quillSet;
  std::unique_ptr<ZR9StorageMaps> zr9Set;
  armkitest::LocalRequestor requestor;
};

TEST_F(Sets, RegisterTheirNamesAndChecksInOrderAndUndoThemInReverse) {
  upWith(kTK31, 0x31);
  Status s;
  buildSets(s);
  ASSERT_EQ(s.code, 0) << s.file << ":" << s.line;
  std::string expected;
  // The expected text follows the layout tables, quill first, with a tab between names. It
  // therefore also proves that the map built out of order is registered in its table place.
  for (const auto& place : qozr9_storagemaps::kQuillFlashWindowMaps) expected += std::string(expected.empty() ? "" : "\t") + place.name;
  for (const auto& place : qozr9_storagemaps::kFpgaFlashWindowMaps) expected += std::string("\t") + place.name;
  EXPECT_EQ(storageMaps.getCount(), 24u);
  EXPECT_EQ(joined(storageMaps), expected);
  EXPECT_EQ(joined(windows), "quillFlashWindow\tfpgaFlashWindow");
  // Two checks for each checked record: 2 * 8 for the quill set and 2 * 3 for the FPGA set.
  ASSERT_EQ(checks.size(), 22u);
  for (std::uint64_t i = 0; i < 22; ++i) {
    // Each set adds its checksum checks before its version checks: 0 to 7 and 8 to 15 for the
    // quill set, 16 to 18 and 19 to 21 for the FPGA set.
    const bool checksum = i < 8 || (i >= 16 && i < 19);
    EXPECT_EQ(dynamic_cast<atut::StorageMapChecksumChecker*>(checks.at(i)) != nullptr, checksum) << i;
    EXPECT_EQ(dynamic_cast<atut::StorageMapVersionChecker*>(checks.at(i)) != nullptr, !checksum) << i;
  }
  // Nothing was read at construction.
  EXPECT_FALSE(quillSet->window().sectorCached(0));
  destroySets();
  EXPECT_EQ(storageMaps.getCount(), 0u);
  EXPECT_EQ(windows.getCount(), 0u);
  EXPECT_EQ(checks.size(), 0u);
}

TEST_F(Sets, ARegistrationStoppedHalfWayIsUndoneCompletely) {
  upWith(kTK31, 0x31);
  // Taken after the module and the controllers are up, so a difference later can only come from
  // the sets.
  const auto poolBefore = standin::kernel::livePoolAllocations().size();
  // Pool blocks of the two sets: mutex and sector table per window, one entry per map (28).
  for (std::uint64_t n = 1; n <= 28; n += 3) {
    SCOPED_TRACE(n);
    Status s;
    standin::kernel::failPoolAllocationAfter(n);
    buildSets(s);
    // Switches the failure off again before the sets are destroyed and the next round begins.
    standin::kernel::failPoolAllocationAfter(0);
    EXPECT_EQ(s.code, Status::kMemoryFull);
    destroySets();
    EXPECT_EQ(storageMaps.getCount(), 0u);
    EXPECT_EQ(windows.getCount(), 0u);
    EXPECT_EQ(checks.size(), 0u);
    EXPECT_EQ(standin::kernel::livePoolAllocations().size(), poolBefore);
  }
}

TEST_F(Sets, FactoryContentsPassEveryCheckAndCarryTheModulesSerial) {
  upWith(kTK31, 0xC0FFEE31);
  Status s;
  buildSets(s);
  // Construction reads nothing from the flash, so it is this call that loads the records and
  // judges them.
  checks.check(s);
  EXPECT_EQ(s.code, 0) << s.file << ":" << s.line;
  // The serial is in a capabilities list, which has no check in the list, so it needs an
  // expectation of its own.
  EXPECT_EQ(quillSet->serialNumber(s), 0xC0FFEE31u);
  // The FPGA flash file is the template byte for byte.
  EXPECT_EQ(fileBytes(folder() / "fpga-flash.bin"), fileBytes(pxie::defaultFactoryFlashDir() / "TK31-fpga.bin"));
}

TEST_F(Sets, EveryModelsFactoryContentsPassEveryCheck) {
  upWith(kTK31, 0x31);
  for (const auto& model : zr9::kModels) {
    SCOPED_TRACE(model.name);
    // The old sets go first because their windows may hold cached sectors; new sets start with
    // nothing cached and read the contents written below.
    destroySets();
    // The stores are files mapped shared: new contents written to them are what the flashes hold.
    const auto quill = pxie::factoryQuillImage(model.subsystemId, 0x1234);
    const auto fpga = pxie::factoryFpgaImage(model.subsystemId);
    // Opening with in as well as out keeps the existing file and its length instead of truncating
    // it, which a mapped file needs. The temporary stream closes at the end of the statement, so
    // the bytes are written before the sets read them.
    std::ofstream(folder() / "quill-flash.bin", std::ios::binary | std::ios::in)
        .write(reinterpret_cast<const char*>(quill.data()), static_cast<std::streamsize>(quill.size()));
    std::ofstream(folder() / "fpga-flash.bin", std::ios::binary | std::ios::in)
        .write(reinterpret_cast<const char*>(fpga.data()), static_cast<std::streamsize>(fpga.size()));
    Status s;
    buildSets(s);
    checks.check(s);
    EXPECT_EQ(s.code, 0) << s.file << ":" << s.line;
    EXPECT_EQ(quillSet->serialNumber(s), 0x1234u);
  }
}

TEST_F(Sets, BrokenRecordsFailTheirChecks) {
  struct Case {
    const char* quill;
    const char* fpga;
    std::int32_t code;
    std::uint64_t firstFailingCheck;
  };
  // The indexes follow the order of the check list. The baseline is the last of the eight quill
  // records, so its version check is 8 + 7 = 15; the SNAPP log is the last of the three FPGA
  // records, so its checksum check is 16 + 2 = 18.
  const Case cases[] = {
      {"blank.bin", nullptr, kChecksumFailure, 0},
      {"TK11-quill-bad-checksum-UserResistanceTestLog0.bin", nullptr, kChecksumFailure, 0},
      {"TK11-quill-old-version-ManufacturingResistanceBaseline.bin", nullptr, kVersionFailure, 15},
      {nullptr, "TK11-fpga-bad-checksum-SNAPPLog.bin", kChecksumFailure, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quill ? c.quill : c.fpga);
    destroySets();
    upWith(0x7A11, 0, c.quill, c.fpga);
    Status s;
    buildSets(s);
    // Broken contents do not disturb construction; they show when the checks read them.
    ASSERT_EQ(s.code, 0);
    checks.check(s);
    EXPECT_EQ(s.code, c.code);
    // Runs each earlier check with a fresh status, to prove that the expected one is really the
    // first to fail. For index 0 there is nothing to run.
    for (std::uint64_t i = 0; i < c.firstFailingCheck; ++i) {
      Status before;
      checks.at(i)->check(before);
      EXPECT_EQ(before.code, 0) << i;
    }
    Status at;
    checks.at(c.firstFailingCheck)->check(at);
    EXPECT_EQ(at.code, c.code);
  }
}

TEST_F(Sets, FieldsByNameReachTheFlashOnFlushAndSurviveANewModule) {
  upWith(kTK31, 0x31);
  Status s;
  buildSets(s);
  spi->unprotect(s);
  const std::string name = "ManufacturingResistanceBaseline_Ver1.0.0d1";
  const std::uint16_t milliohms[3] = {111, 222, 333};
  // Writes elements 1021 to 1023, the end of the contact's 1024 values, so the indexing is tested
  // at its upper edge.
  storageMaps.setField(requestor, addressOf(name.data()), name.size(), 36 /* contact 0 */, 1021, 3,
                       addressOf(milliohms), 2, s);
  ASSERT_EQ(s.code, 0) << s.file << ":" << s.line;
  checks.check(s);
  EXPECT_EQ(s.code, kChecksumFailure);  // the cache changed, the checksum not yet
  // The status s now carries the checksum failure, so the flush gets a clean one.
  Status f;
  storageMaps.flush(requestor, addressOf(name.data()), name.size(), 0, f);
  ASSERT_EQ(f.code, 0) << f.file << ":" << f.line;
  // Passing here shows that the flush brought the stored checksum into line with the changed
  // field.
  checks.check(f);
  EXPECT_EQ(f.code, 0);

  // The sets refer to controllers of the module about to be replaced, so they go first. The new
  // controllers and sets share no cache with the old ones, and what is read back must come from
  // the flash file.
  destroySets();
  remake("", kTK31);
  buildControllers();
  Status after;
  buildSets(after);
  std::uint16_t back[3] = {};
  storageMaps.getField(requestor, addressOf(name.data()), name.size(), 36, 1021, 3, addressOf(back), 2, after);
  EXPECT_EQ(after.code, 0);
  EXPECT_EQ(std::vector<std::uint16_t>(back, back + 3), (std::vector<std::uint16_t>{111, 222, 333}));
  checks.check(after);
  EXPECT_EQ(after.code, 0);
}

TEST_F(Sets, FpgaWindowFlushesOnlyWhatChangedUnlessForced) {
  upWith(kTK31, 0x31);
  Status s;
  buildSets(s);
  auto& w = zr9Set->window();
  std::uint8_t bytes[10];
  module().clearLog();
  // Ten bytes from 4090 end at 4099 and so cross the sector boundary at 4096. Both sectors are
  // loaded whole: 2 * 4096 = 8192 read commands.
  w.read(4090, 10, bytes, s);
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(flashCommands(2), 8192u);  // sectors 0 and 1, read byte by byte
  w.flush(0, 8192, false, s);
  EXPECT_EQ(flashCommands(10), 0u);  // no erase: nothing changed
  // Forcing erases the sector although its contents are unchanged, which brings the total to one.
  w.flush(0, 4096, true, s);
  EXPECT_EQ(flashCommands(10), 1u);
  const std::uint8_t one = 0x5A;
  // The write changes the cached sector alone, so the erase count stays at one until the flush
  // below.
  w.write(&one, 7, 1, s);
  EXPECT_EQ(flashCommands(10), 1u);
  w.flush(0, 4096, false, s);
  EXPECT_EQ(flashCommands(10), 2u);
  EXPECT_EQ(fileBytes(folder() / "fpga-flash.bin")[7], 0x5A);
  EXPECT_EQ(s.code, 0);
}

TEST_F(Sets, ASectorThatCouldNotBeReadIsReadAgainLater) {
  // The fault sits at 0x3000, the first byte of sector 3 with sectors of 0x1000 bytes.
  upWith(kTK31, 0x31, nullptr, nullptr, "flash-stuck=0x3000");
  Status s;
  buildSets(s);
  auto& w = zr9Set->window();
  std::uint8_t byte = 0;
  time.setStep(1'000'000);  // the engine's time-out passes quickly
  w.read(0x3000, 1, &byte, s);
  time.setStep(100);
  EXPECT_EQ(s.code, kFlashCommandTimedOut);
  // A failed read must not leave the sector marked as cached, or later users would take its
  // incomplete contents for those of the flash.
  EXPECT_FALSE(w.sectorCached(3));
  module().setFaults("flash-stuck=0xFFFFFF");  // stuck only beyond the store: every command completes
  module().clearLog();
  // The first status already holds the time-out, so the retry needs a clean one.
  Status again;
  w.flush(0x3000, 0x1000, true, again);  // reads the sector again first, then writes what it read
  EXPECT_EQ(again.code, 0);
  // One read command per byte of the sector shows that it was fetched anew before being written.
  EXPECT_EQ(flashCommands(2), 4096u);
  // The forced flush rewrote the sector, so an unchanged file proves that it wrote the real
  // contents and not leftovers of the failed read.
  EXPECT_EQ(fileBytes(folder() / "fpga-flash.bin"), fileBytes(pxie::defaultFactoryFlashDir() / "TK31-fpga.bin"));
}

// A map's flush that fails on either flash (the simulated chip fails an erase or a program) reports
// its code and costs nothing: the flash file, the maps by name and the checks keep the last good
// map, also on a new module over the same flash files.
TEST_F(Sets, AFailedMapFlushLeavesTheLastGoodMapOnEitherFlash) {
  struct Case {
    const char* knob;
    const char* map;
    std::uint64_t field, count, elementSize;
    const char* file;
    std::int32_t code;
    std::uint64_t step;  // simulated time per clock read, so that the time-out takes fewer reads
  } const cases[] = {
      // The baseline's four sectors: the last one's erase, a program in the second one.
      {"spi-fail=erase:4", "ManufacturingResistanceBaseline_Ver1.0.0d1", 36 /* contact 0 */, 1024, 2,
       "quill-flash.bin", static_cast<std::int32_t>(0xBFFA509Du), 1'000},
      {"spi-fail=program:5000", "ManufacturingResistanceBaseline_Ver1.0.0d1", 36, 1024, 2, "quill-flash.bin",
       static_cast<std::int32_t>(0xBFFA509Du), 1'000},
      {"flash-fail=erase:3", "SNAPPLog_Ver1.0.0d1", 0x19 /* serial numbers */, 255, 4, "fpga-flash.bin",
       kFlashCommandTimedOut, 100'000},
      {"flash-fail=program:13000", "SNAPPLog_Ver1.0.0d1", 0x19, 255, 4, "fpga-flash.bin", kFlashCommandTimedOut,
       100'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knob);
    destroySets();
    upWith(kTK31, 0x31);
    Status s;
    buildSets(s);
    ASSERT_EQ(s.code, 0);
    const std::string name = c.map;
    // Reads the case's whole field by map name, and so through the window's cache, into a buffer
    // that must already hold count * elementSize bytes.
    const auto field = [&](std::vector<std::uint8_t>& bytes, Status& status) {
      storageMaps.getField(requestor, addressOf(name.data()), name.size(), c.field, 0, c.count, addressOf(bytes.data()),
                           c.elementSize, status);
    };
    std::vector<std::uint8_t> stored(c.count * c.elementSize);
    field(stored, s);
    const std::vector<std::uint8_t> fileBefore = fileBytes(folder() / c.file);
    std::vector<std::uint8_t> next(stored.size());
    // Inverting the stored bytes makes every byte of the field differ, so old and new values
    // cannot be mistaken for each other.
    for (std::size_t i = 0; i < next.size(); ++i) next[i] = static_cast<std::uint8_t>(~stored[i]);

    // The fault is set after the stored values and the file have been recorded, so that the
    // reference comes from a working flash.
    module().setFaults(c.knob);
    storageMaps.setField(requestor, addressOf(name.data()), name.size(), c.field, 0, c.count, addressOf(next.data()),
                         c.elementSize, s);
    ASSERT_EQ(s.code, 0);
    time.setStep(c.step);
    // The flush reports into its own status, which leaves s usable for the reads and checks that
    // follow.
    Status failed;
    storageMaps.flush(requestor, addressOf(name.data()), name.size(), 1, failed);
    // Back to the small step before anything else runs, so that later flash commands do not time
    // out early.
    time.setStep(100);
    EXPECT_EQ(failed.code, c.code);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole flash images.
    EXPECT_TRUE(fileBytes(folder() / c.file) == fileBefore) << "the flash holds the last good map";
    std::vector<std::uint8_t> back(stored.size());
    // The set values were in the cache before the flush, so reading the old ones back shows that
    // the failed flush also dropped the change from the window.
    field(back, s);
    EXPECT_EQ(back, stored) << "the window holds what the flash holds";
    checks.check(s);
    EXPECT_EQ(s.code, 0) << s.file << ":" << s.line;

    // A new module with new sets starts without the old cache, so this part judges the flash file
    // itself.
    destroySets();
    remake("", kTK31);
    buildControllers();
    Status after;
    buildSets(after);
    field(back, after);
    EXPECT_EQ(back, stored);
    checks.check(after);
    EXPECT_EQ(after.code, 0) << after.file << ":" << after.line;
  }
}

}  // namespace
}  // namespace storagemapsettest
