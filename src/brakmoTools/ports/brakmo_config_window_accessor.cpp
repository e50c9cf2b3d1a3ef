/*
 * Carries out SPI transactions through a memory window: the target, format and command registers
 * describe the transaction, then one byte load or store in the window goes with it. Each
 * transaction first checks that the port is usable, then holds the mutex from the first register
 * store to the window access, since those registers are shared by all callers. A fatal status on
 * the way skips the window access.
 */
#include "brakmoTools/brakmo_config_window_accessor.h"

#include <wdm.h>

#include "brakmoTools/shadow_bits.h"
#include "qoapal/kernel/component.h"

namespace brakmoTools {
namespace {

constexpr const char* kSource = "brakmoTools/BrakmoConfigWindowAccessor";
constexpr std::uint32_t kCommandBits = 0x0000001F;
// Part of the mask but never given a value, so each transaction clears bits 8 to 13 of the format
// it uses.
constexpr std::uint32_t kGapBits = 0x00003F00;
constexpr std::uint32_t kAddressBits = 0x003F0000;
constexpr std::uint32_t kDataBits = 0x7F000000;
// Sits in the read format register for both directions; the write format has no such bit set here.
constexpr std::uint32_t kReadDirection = 0x80000000;
// The command register holds both opcodes, the write one in bits 0 to 7 and the read one in bits
// 16 to 23. Changing one leaves the other alone.
constexpr std::uint32_t kWriteCommand = 0x000000FF;
constexpr std::uint32_t kReadCommand = 0x00FF0000;

}  // namespace

BrakmoConfigWindowAccessor::BrakmoConfigWindowAccessor(BrakmoConfigPortSPI& spi, BrakmoConfigPortWindow& window,
                                                       const armgen::MapWindow& record, armgen::Status& status) noexcept
    : spi_(&spi), window_(&window), record_(&record) {
  // A failure is reported here, but the object stays; usable then turns away every later
  // transaction.
  mutex_.create(status);
}

// Must pass before the mutex is locked, since it is what rules out a null mutex.
bool BrakmoConfigWindowAccessor::usable(armgen::Status& status) noexcept {
  if (status.isFatal()) return false;
  if (mutex_.get() == nullptr) {
    status.setCodeIfMoreSevere(-52000, nQOAPAL000::kDriverComponent, kSource, __LINE__);
    return false;
  }
  // Window offsets run up to 0xFFF, so a short or unmapped record is refused before any register
  // is touched.
  if (record_->size < kWindowBytesUsed || record_->address == 0) {
    status.setCodeIfMoreSevere(kUnhandledEncoding, nQOAPAL000::kDriverComponent, kSource, __LINE__);
    return false;
  }
  return true;
}

// Programs the registers for one transaction; the caller holds the mutex. With 8 command bits, 24
// address bits and 8 data bits the format is 0x08180008, and a read adds bit 31 to make
// 0x88180008. A read command of 0x03 goes into the command register as 0x00030000.
void BrakmoConfigWindowAccessor::prepareTransaction(std::uint8_t command, std::uint8_t commandBits,
                                                    std::uint32_t address, std::uint8_t addressBits,
                                                    std::uint8_t dataBits, Direction direction,
                                                    armgen::Status& status) noexcept {
  // Is passed the whole address, while the window access uses only its low 12 bits: address
  // 0x12345 is accessed at window offset 0x345. Forced, so it is stored even when the address
  // repeats.
  BrakmoConfigPortWindow::Target::write(window_->target(), address, status, 1);
  const bool read = direction == Direction::read;
  // Only the shadow here: a read writes 0x4 through below, a write leaves it dirty.
  setShadowBits(spi_->readFormat(), kReadDirection, read ? kReadDirection : 0);
  armgen::RegisterShadow& format = read ? spi_->readFormat() : spi_->writeFormat();
  setShadowBits(format, kCommandBits | kGapBits | kAddressBits | kDataBits,
                (commandBits & 0x1Fu) | ((addressBits & 0x3Fu) << 16) | ((dataBits & 0x7Fu) << 24));
  if (read) {
    BrakmoConfigPortSPI::ReadFormat::flush(format, status, 0);
  } else {
    BrakmoConfigPortSPI::WriteFormat::flush(format, status, 0);
  }
  setShadowBits(spi_->commands(), read ? kReadCommand : kWriteCommand,
                read ? static_cast<std::uint32_t>(command) << 16 : command);
  // Not forced: an opcode equal to the one already in the shadow needs no new store, as the window
  // access still follows.
  BrakmoConfigPortSPI::Commands::flush(spi_->commands(), status, 0);
}

void BrakmoConfigWindowAccessor::storeToWindow(std::uint32_t address, std::uint8_t data) noexcept {
  WRITE_REGISTER_UCHAR(reinterpret_cast<PUCHAR>(record_->address + (address & 0xFFFu)), data);
  // Keeps later memory accesses from moving ahead of the window store.
  KeMemoryBarrier();
}

// Returns 0xFF on failure, which is also a possible data byte, so check the status.
std::uint8_t BrakmoConfigWindowAccessor::readByte(std::uint8_t command, std::uint8_t commandBits,
                                                  std::uint32_t address, std::uint8_t addressBits,
                                                  armgen::Status& status) noexcept {
  if (!usable(status)) return 0xFF;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  prepareTransaction(command, commandBits, address, addressBits, 8, Direction::read, status);
  // A failed register store leaves the setup incomplete, and a window access now would run with
  // the wrong format or command.
  if (status.isFatal()) return 0xFF;
  return READ_REGISTER_UCHAR(reinterpret_cast<PUCHAR>(record_->address + (address & 0xFFFu)));
}

void BrakmoConfigWindowAccessor::writeByte(std::uint8_t command, std::uint8_t commandBits, std::uint32_t address,
                                           std::uint8_t addressBits, std::uint8_t data,
                                           armgen::Status& status) noexcept {
  if (!usable(status)) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  prepareTransaction(command, commandBits, address, addressBits, 8, Direction::write, status);
  if (status.isNotFatal()) storeToWindow(address, data);
}

void BrakmoConfigWindowAccessor::sendCommand(std::uint8_t command, std::uint8_t commandBits,
                                             armgen::Status& status) noexcept {
  if (!usable(status)) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  prepareTransaction(command, commandBits, 0, 0, 0, Direction::write, status);
  // With zero data bits the stored byte is only there to make the window access; its value carries
  // nothing.
  if (status.isNotFatal()) storeToWindow(0, 0);
}

void BrakmoConfigWindowAccessor::sendCommandAndByte(std::uint8_t command, std::uint8_t commandBits, std::uint8_t data,
                                                    armgen::Status& status) noexcept {
  // Zero address bits put the data byte straight after the command. writeByte takes the mutex, so
  // it must not be taken here.
  writeByte(command, commandBits, 0, 0, data, status);
}

void BrakmoConfigWindowAccessor::sendCommandAndAddress(std::uint8_t command, std::uint8_t commandBits,
                                                       std::uint32_t address, std::uint8_t addressBits,
                                                       armgen::Status& status) noexcept {
  if (!usable(status)) return;
  nQOAPAL000::tMutexLock lock(mutex_.get());
  prepareTransaction(command, commandBits, address, addressBits, 0, Direction::write, status);
  // The address selects the window offset just as for a data write, but with zero data bits the
  // stored 0 is not payload.
  if (status.isNotFatal()) storeToWindow(address, 0);
}

}  // namespace brakmoTools
