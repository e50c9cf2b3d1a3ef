/*
 * Carries out a module's setup inside the constructor, stage by stage, and undoes it in the
 * destructor. The stages build on one another: objects over the mapped BAR0, a signature check,
 * the FPGA download, the objects that need the downloaded image, and last the relays. The level
 * belongs to the device and rises after a stage succeeds, except that the last stage raises it in
 * either case. A fatal status ends the sequence but leaves the finished objects in place. Teardown
 * goes in the opposite order, because later objects were given references to earlier ones.
 */
#include "qozr9_driver/zr9_helper.h"

#include <cstring>

#include <zr9/builtin_fpga_image.h>

#include "atut/signature_check.h"
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/firmware_capability.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/pci_device.h"
#include "qozr9_driver/startup/fpga_programmer.h"
#include "qozr9_driver/startup/relay_initializer.h"
#include "qozr9_driver/zr9_device.h"
#include "qozr9_driver/zr9_model_table.h"

namespace qozr9_driver {

namespace {

using nQOAPAL000::createObject;
using nQOAPAL000::destroyObject;
using nQOAPALS100::tStatus;

constexpr const char* kSource = "qozr9_driver/ZR9Helper";
constexpr std::int32_t kNoGeographicAddress = -1;

// A set whose construction failed is destroyed at once; the field stays empty.
template <typename T>
bool keepIfBuilt(T*& field, T* built, const tStatus& status) noexcept {
  // The status decides, not the pointer: constructors here report failure through the status, so a
  // failed object can still exist and has to be destroyed.
  if (status.isFatal()) {
    destroyObject(built);
    field = nullptr;
    return false;
  }
  field = built;
  return true;
}

}  // namespace

// The subsystem id serves as the product id that later selects the model record. The level is kept
// as a pointer to the device's atomic, so other threads see the progress while this constructor is
// still running.
ZR9Helper::ZR9Helper(ZR9Device& device, nQOAPAL000::tRequest* request, const nQOAPAL000::tUserBuffer* bitstream,
                     std::atomic<std::int32_t>& level, tStatus& status) noexcept
    : device_(&device), productId_(device.info().subsystemId), level_(&level) {
  commandMutex_.create(status);
  if (status.isNotFatal()) setUp(request, bitstream, status);
}

ZR9Helper::~ZR9Helper() {
  destroyZR9Objects();
  destroyQuillObjects();
  // Cleared only after both sets of storage maps, which were built with a reference to this list,
  // are gone.
  deviceChecks_.clear();
}

void ZR9Helper::hardwareRemoved() noexcept {
  // A setup that stopped early leaves one or both of these null.
  if (zr9Controllers_ != nullptr) zr9Controllers_->hardwareRemoved();
  if (productSpecificControllers_ != nullptr) productSpecificControllers_->hardwareRemoved();
}

void ZR9Helper::setUp(nQOAPAL000::tRequest* request, const nQOAPAL000::tUserBuffer* bitstream,
                      tStatus& status) noexcept {
  // The return after each stage is needed: the next one follows pointers without testing them. The
  // signature check, for example, uses quillRegisterMaps_, which is null if the first stage
  // failed.
  createQuillObjects(status);
  if (status.isFatal()) return;
  checkBrakmoSignature(status);
  if (status.isFatal()) return;
  downloadFpga(request, bitstream, status);
  if (status.isFatal()) return;
  createZR9Objects(status);
  if (status.isFatal()) return;
  initializeRelays(status);
}

void ZR9Helper::createQuillObjects(tStatus& status) noexcept {
  const nQOAPAL000::tPCIDeviceInfo& info = device_->info();
  // A BAR0 that ends before the last map window would let the maps reach outside the mapping.
  if (info.memoryCount == 0 || info.memory[0].length < kMinimumBar0Size) {
    // Nothing is mapped yet at this point. A BAR0 of 0x20000 bytes, for instance, ends here with
    // -52006.
    nQOAPAL000::recordFailure(status, tStatus::kResourceNotFound, kSource, __LINE__);
    return;
  }
  bar0_ = nQOAPAL000::tPhysicalKVAMap::map(info.memory[0].start, info.memory[0].length, status);
  if (bar0_ == nullptr || status.isFatal()) return;
  // The length is kept because MmUnmapIoSpace needs it again in destroyQuillObjects.
  bar0Length_ = info.memory[0].length;

  auto* quillMaps = createObject<brakmoTools::QuillRegisterMaps>(status, bar0(), bar0Length_, registerMaps_, status);
  if (!keepIfBuilt(quillRegisterMaps_, quillMaps, status)) return;
  reach(kQuillRegisterMapsCreated);

  auto* quillControllers = createObject<QuillControllers>(status, bar0(), *quillRegisterMaps_, status);
  // Returning before reach keeps the level at the last set that stands: a stuck I2C bus fails
  // these controllers and leaves level 3, the register maps.
  if (!keepIfBuilt(quillControllers_, quillControllers, status)) return;
  reach(kQuillControllersCreated);

  auto* quillStorageMaps = createObject<QuillStorageMaps>(status, quillControllers_->flash(), deviceWindows_,
                                                          storageMaps_, deviceChecks_, status);
  if (!keepIfBuilt(quillStorageMaps_, quillStorageMaps, status)) return;
  reach(kQuillStorageMapsCreated);
}

void ZR9Helper::checkBrakmoSignature(tStatus& status) noexcept {
  atut::SignatureCheck check(quillRegisterMaps_->brakmo());
  check.check(status);
  // A wrong signature leaves level 5, and setUp then returns before the download touches the FPGA.
  if (status.isNotFatal()) reach(kBrakmoSignatureRead);
}

void ZR9Helper::downloadFpga(nQOAPAL000::tRequest* /*request*/, const nQOAPAL000::tUserBuffer* bitstream,
                             tStatus& status) noexcept {
  FpgaProgrammer programmer(quillRegisterMaps_->brakmo(), quillRegisterMaps_->switchedBim(),
                            quillRegisterMaps_->isolationPort());
  // Null selects the built-in image; the device's start and resume both pass null.
  if (bitstream == nullptr) {
    programmer.program(zr9::fpga::kBuiltinImage, zr9::fpga::kBuiltinImageSize, status);
  } else {
    // A caller's image is copied whole before the download and freed right after it.
    const std::uint64_t size = bitstream->length;
    // An empty image allocates nothing, and null with size 0 is passed on.
    auto* image = size == 0 ? nullptr : static_cast<std::uint8_t*>(nQOAPAL000::allocate(size, status));
    // The allocation is the only step that can have failed so far, so there is no block to free on
    // this return.
    if (status.isFatal()) return;
    // Bytes that the copy does not fill are then zero and not old memory contents.
    if (image != nullptr) std::memset(image, 0, size);
    bitstream->copyFromUser(image, size, status);
    programmer.program(image, size, status);
    nQOAPAL000::freeBlock(image);
  }
  if (status.isNotFatal()) reach(kZR9FPGADownloaded);
}

void ZR9Helper::createZR9Objects(tStatus& status) noexcept {
  auto* zr9Maps = createObject<ZR9RegisterMaps>(status, bar0(), registerMaps_, status);
  if (!keepIfBuilt(zr9RegisterMaps_, zr9Maps, status)) return;
  reach(kZR9RegisterMapsCreated);

  auto* controllers =
      createObject<ZR9Controllers>(status, *zr9RegisterMaps_, *quillRegisterMaps_, status, device_->controllerClocks());
  // The constructor already checks the rail, the flash and the FPGA self-test, so a failure in one
  // of them, such as a stuck rail, destroys the whole set and leaves level 8.
  if (!keepIfBuilt(zr9Controllers_, controllers, status)) return;
  reach(kZR9ControllersCreated);
  // The list gets a pointer into the controllers, so destroyZR9Objects has to take it out before
  // it destroys them.
  deviceChecks_.add(&zr9Controllers_->selfTest(), status);
  if (status.isFatal()) return;

  auto* zr9StorageMaps = createObject<ZR9StorageMaps>(status, zr9Controllers_->flash(), deviceWindows_, storageMaps_,
                                                      deviceChecks_, status);
  if (!keepIfBuilt(zr9StorageMaps_, zr9StorageMaps, status)) return;
  reach(kZR9StorageMapsCreated);

  ZR9ModelTable* table = ZR9ModelTable::instance();
  const ZR9ModelRecord* record = table == nullptr ? nullptr : table->get(productId_, status);
  if (status.isFatal()) return;
  // A missing table and an unknown product both end here without a fatal status so far, so the
  // failure is recorded now. The unconfigured product 0x7A00 stops this way at level 10.
  if (record == nullptr) {
    nQOAPAL000::recordFailure(status, kNoModelRecord, kSource, __LINE__);
    return;
  }
  // The record is borrowed from the table and not destroyed with the helper. It stays set even if
  // the next set fails, which lets the device still publish the model name.
  modelRecord_ = record;
  reach(kZR9CapabilitiesFound);

  auto* productSpecific = createObject<ZR9ProductSpecificControllers>(
      status, *modelRecord_, *zr9RegisterMaps_, zr9Controllers_->slotRamAccess(), status);
  if (!keepIfBuilt(productSpecificControllers_, productSpecific, status)) return;
  reach(kZR9ProductSpecificControllersCreated);
}

// The level becomes Complete also when the relay initialisation failed; its code stays.
void ZR9Helper::initializeRelays(tStatus& status) noexcept {
  RelayInitializer initializer(*modelRecord_, zr9RegisterMaps_->base(), zr9Controllers_->commandFifo(),
                               zr9Controllers_->completionMonitor(), device_->controllerClocks());
  initializer.prepare(status);
  initializer.execute(status);
  // The objects all stand by now, so the level does not depend on the relays: a stuck command FIFO
  // still gives level 13, while its error travels back through the status into the saved setup
  // status.
  reach(kSetupComplete);
}

void ZR9Helper::destroyZR9Objects() noexcept {
  // The product-specific controllers use the slot RAM access that belongs to zr9Controllers_, so
  // they must go first. After a partial setup some of these pointers are null.
  destroyObject(productSpecificControllers_);
  productSpecificControllers_ = nullptr;
  destroyObject(zr9StorageMaps_);
  zr9StorageMaps_ = nullptr;
  // The null test is needed because the self-test is reached through the controllers.
  if (zr9Controllers_ != nullptr) deviceChecks_.remove(&zr9Controllers_->selfTest());
  destroyObject(zr9Controllers_);
  zr9Controllers_ = nullptr;
  destroyObject(zr9RegisterMaps_);
  zr9RegisterMaps_ = nullptr;
}

void ZR9Helper::destroyQuillObjects() noexcept {
  destroyObject(quillStorageMaps_);
  quillStorageMaps_ = nullptr;
  destroyObject(quillControllers_);
  quillControllers_ = nullptr;
  destroyObject(quillRegisterMaps_);
  quillRegisterMaps_ = nullptr;
  // Unmapped only after the maps and controllers that were given this address are destroyed.
  if (bar0_ != nullptr) MmUnmapIoSpace(bar0_, bar0Length_);
  bar0_ = nullptr;
  bar0Length_ = 0;
}

// The capability accessor maps BAR0 for itself and unmaps exactly that when it goes.
std::int32_t ZR9Helper::readGeographicAddress(tStatus& status) noexcept {
  if (status.isFatal()) return kNoGeographicAddress;
  const nQOAPAL000::tPCIDeviceInfo& info = device_->info();
  // No BAR is not recorded as a failure; the caller just gets -1.
  if (info.memoryCount == 0) return kNoGeographicAddress;
  nQOAPAL000::tQOCapabilityBrakmoAccessor accessor({info.memory[0].start, info.memory[0].length}, status);
  nQOAPAL000::GeographicAddressVisitor reader;
  reader.startAddress = 0;
  // Preset, so that a visit that finds no address still answers -1.
  reader.result = kNoGeographicAddress;
  accessor.visitCapability(reader, status);
  return status.isFatal() ? kNoGeographicAddress : reader.result;
}

}  // namespace qozr9_driver
