// The kernel handlers of the register-map and device-window request groups, routed to the named
// dispatchers. The driver core supplies its guard (set-up level, begun operation, the request's
// process) and derives its own handler from this one, so these requests have a single home.
#pragma once

#include <cstdint>

#include "armki/arm_dispatcher.h"
#include "armki/device_window_dispatcher.h"
#include "armki/named_lookup.h"
#include "armki/requestor.h"
#include "qozr9_driver_codegen/request_handlers.h"

namespace armki {

// Each request method wraps one dispatcher call in a lambda and gives it to run, which has the
// guard begin the operation, passes on the Requestor for the caller's memory and ends the
// operation afterwards. Addresses from the request travel as plain integers and are followed only
// through that Requestor. Results come back through locals or references captured by the lambda,
// and failures through the request's status. The 32-bit and 64-bit register requests share the
// same dispatcher methods, the narrower ones with selector 0.
template <class tRequest>
class NamedRequestGuard {
 public:
  // Checks the set-up level and begins the operation; false (status set) refuses the request.
  virtual bool begin(tRequest& request, nQOAPALS100::tStatus& status) noexcept = 0;
  // Ends an operation that begin accepted.
  virtual void end(tRequest& request) noexcept = 0;
  // Asked for after begin has accepted and before end, so the reference must stay valid until the
  // operation ends.
  virtual Requestor& requestor(tRequest& request) noexcept = 0;

 protected:
  // Protected and not virtual: a guard is never deleted through this interface, its owner destroys
  // the concrete type.
  ~NamedRequestGuard() = default;
};

// Base must declare these request methods as virtual, because they are marked override here, and
// must be default constructible. Passing another Base lets one handler object also serve request
// groups that are not handled here.
template <class tRequest, class Base = qozr9_driver_codegen::tUnsupportedRequestHandler<tRequest>>
class NamedRequestHandler : public Base {
 public:
  // Borrows all three objects; they must outlive the handler.
  NamedRequestHandler(ARMDispatcher& maps, DeviceWindowDispatcher& windows, NamedRequestGuard<tRequest>& guard) noexcept
      : maps_(&maps), windows_(&windows), guard_(&guard) {}

  // ---- register maps ----
  void writeRegister(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id, std::uint32_t value,
                     std::uint8_t force, nQOAPALS100::tStatus& s) override {
    // The lambda captures the same status that begin received, so a refusal and a dispatcher error
    // reach the caller in one place.
    run(r, s, [&](Requestor& q) { maps_->writeRegister(q, name, length, id, 0, value, force, s); });
  }
  std::uint32_t readRegister(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id,
                             nQOAPALS100::tStatus& s) override {
    // Stays 0 when the guard refuses, so the reply then carries no stale value.
    std::uint64_t value = 0;
    run(r, s, [&](Requestor& q) { value = maps_->readRegister(q, name, length, id, 0, s); });
    // The dispatcher works in 64 bits and this reply keeps the low 32: 0x100000005 comes back as
    // 5.
    return static_cast<std::uint32_t>(value);
  }
  void flushRegister(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id, std::uint8_t force,
                     nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) { maps_->flushRegister(q, name, length, id, 0, force, s); });
  }
  void refreshRegister(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id,
                       nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) { maps_->refreshRegister(q, name, length, id, 0, s); });
  }
  std::uint64_t getRegisterMapCount(tRequest& r, nQOAPALS100::tStatus& s) override {
    std::uint64_t count = 0;
    // Needs no caller memory, yet still runs inside the guard so that the registry is read only
    // during a begun operation.
    run(r, s, [&](Requestor&) { count = maps_->getCount(); });
    return count;
  }
  void getRegisterMapNames(tRequest& r, std::uint64_t buffer, nQOAPALS100::tStatus& s) override {
    // Three registered maps give 3 * 64 = 192 bytes at buffer; with no maps the status becomes
    // -240031.
    run(r, s, [&](Requestor& q) { copyNamesToUser(*maps_, q, buffer, s); });
  }
  void flushRegisterMap(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint8_t force,
                        nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) { maps_->flushAllRegisters(q, name, length, force, s); });
  }
  void setRegisterShadow(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id, std::uint32_t value,
                         nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) { maps_->setRegisterShadow(q, name, length, id, 0, value, s); });
  }
  std::uint32_t getRegisterShadow(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id,
                                  nQOAPALS100::tStatus& s) override {
    std::uint64_t value = 0;
    run(r, s, [&](Requestor& q) { value = maps_->getRegisterShadow(q, name, length, id, 0, s); });
    return static_cast<std::uint32_t>(value);
  }
  void writeRegister64(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id, std::uint64_t selector,
                       std::uint64_t value, std::uint8_t force, nQOAPALS100::tStatus& s) override {
    // The selector is passed on whole. ARMDispatcher::elementIndex holds the rule for narrowing
    // it: 0x1000005 gives element 5 and also records -52002.
    run(r, s, [&](Requestor& q) { maps_->writeRegister(q, name, length, id, selector, value, force, s); });
  }
  std::uint64_t readRegister64(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id,
                               std::uint64_t selector, nQOAPALS100::tStatus& s) override {
    std::uint64_t value = 0;
    run(r, s, [&](Requestor& q) { value = maps_->readRegister(q, name, length, id, selector, s); });
    return value;
  }
  void setRegisterShadow64(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id,
                           std::uint64_t selector, std::uint64_t value, nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) { maps_->setRegisterShadow(q, name, length, id, selector, value, s); });
  }
  std::uint64_t getRegisterShadow64(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id,
                                    std::uint64_t selector, nQOAPALS100::tStatus& s) override {
    std::uint64_t value = 0;
    run(r, s, [&](Requestor& q) { value = maps_->getRegisterShadow(q, name, length, id, selector, s); });
    return value;
  }
  void flushRegister64(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id, std::uint64_t selector,
                       std::uint8_t force, nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) { maps_->flushRegister(q, name, length, id, selector, force, s); });
  }
  void refreshRegister64(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id,
                         std::uint64_t selector, nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) { maps_->refreshRegister(q, name, length, id, selector, s); });
  }
  void getRegisterFieldInfo(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint32_t id,
                            std::uint32_t& fieldCount, std::uint64_t classes, std::uint64_t masks,
                            nQOAPALS100::tStatus& s) override {
    // fieldCount works both ways: it comes in as the number of fields the caller's arrays hold and
    // goes out as the number described.
    const std::uint32_t capacity = fieldCount;
    run(r, s, [&](Requestor& q) {
      const std::uint32_t described = maps_->describeRegisterFields(q, name, length, id, capacity, classes, masks, s);
      // On failure the caller's number is left alone. A capacity of 8 for a register with 5 fields
      // returns 5; a capacity of 3 gives -52019 and fieldCount stays 3.
      if (s.isNotFatal()) fieldCount = described;
    });
  }
  std::uint64_t getRegisterMapNameListSize(tRequest& r, nQOAPALS100::tStatus& s) override {
    std::uint64_t size = 0;
    // Counts the terminator, which the list request does not copy. Maps named "a" and "bc" give
    // size 5, while getRegisterMapNameList copies the 4 bytes of "a", TAB, "bc", so the caller has
    // to terminate the text itself.
    run(r, s, [&](Requestor&) { size = maps_->getNamesLength(); });
    return size;
  }
  void getRegisterMapNameList(tRequest& r, std::uint64_t buffer, nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) { copyNameListToUser(*maps_, q, buffer, s); });
  }

  // ---- device windows ----
  void flushDeviceWindow(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint64_t offset,
                         std::uint64_t size, std::uint8_t force, nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) {
      // A failed lookup returns null with the reason in s, and the window is not touched. Offset
      // and size go to the window as they came, so the window's own flush has to check them. Any
      // nonzero force byte counts as true.
      if (devicewindow::DeviceWindow* w = windows_->lookupFromRequestor(q, name, length, s)) w->flush(offset, size, force != 0, s);
    });
  }
  std::uint64_t getDeviceWindowCount(tRequest& r, nQOAPALS100::tStatus& s) override {
    std::uint64_t count = 0;
    run(r, s, [&](Requestor&) { count = windows_->getCount(); });
    return count;
  }
  void getDeviceWindowNames(tRequest& r, std::uint64_t buffer, nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) { copyNamesToUser(*windows_, q, buffer, s); });
  }
  std::uint64_t getDeviceWindowSize(tRequest& r, std::uint64_t name, std::uint64_t length,
                                    nQOAPALS100::tStatus& s) override {
    std::uint64_t size = 0;
    run(r, s, [&](Requestor& q) {
      // A failed lookup leaves size at 0, so the status, not the size, tells whether the window
      // was found.
      if (devicewindow::DeviceWindow* w = windows_->lookupFromRequestor(q, name, length, s)) size = w->getSize();
    });
    return size;
  }
  void writeDeviceWindowBlock(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint64_t buffer,
                              std::uint64_t offset, std::uint64_t size, std::uint8_t force,
                              nQOAPALS100::tStatus& s) override {
    // The Block requests are the ones that go through to the device side: this one writes and
    // flushes, readDeviceWindowBlock refreshes before reading, and the requests without Block do
    // neither step.
    run(r, s, [&](Requestor& q) { windows_->writeAndFlush(q, name, length, buffer, offset, size, force, s); });
  }
  void readDeviceWindowBlock(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint64_t offset,
                             std::uint64_t size, std::uint64_t buffer, nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) { windows_->refreshAndRead(q, name, length, offset, size, buffer, s); });
  }
  void writeDeviceWindow(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint64_t buffer,
                         std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& s) override {
    // Writes take the buffer before offset and size, reads take it after them. All are 64-bit
    // integers, so the compiler does not notice a swapped pair.
    run(r, s, [&](Requestor& q) { windows_->write(q, name, length, buffer, offset, size, s); });
  }
  void readDeviceWindow(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint64_t offset,
                        std::uint64_t size, std::uint64_t buffer, nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) { windows_->read(q, name, length, offset, size, buffer, s); });
  }
  void refreshDeviceWindow(tRequest& r, std::uint64_t name, std::uint64_t length, std::uint64_t offset,
                           std::uint64_t size, nQOAPALS100::tStatus& s) override {
    run(r, s, [&](Requestor& q) {
      // As with flush, the range is judged by the window and not by the dispatcher.
      if (devicewindow::DeviceWindow* w = windows_->lookupFromRequestor(q, name, length, s)) w->refresh(offset, size, s);
    });
  }

 private:
  // The guard around one request; nothing runs when it refuses.
  template <class Op>
  void run(tRequest& request, nQOAPALS100::tStatus& status, Op op) {
    // A refusal skips end as well, because end belongs only to an operation that begin accepted;
    // the status set by begin is then the whole answer.
    if (!guard_->begin(request, status)) return;
    op(guard_->requestor(request));
    // Reached also when op has recorded an error in the status, so an accepted operation is closed
    // after a failed request too.
    guard_->end(request);
  }

  // This and windows_ are used only inside the lambdas given to run, hence between begin and end.
  // A new request method should keep to that.
  ARMDispatcher* maps_;
  DeviceWindowDispatcher* windows_;
  NamedRequestGuard<tRequest>* guard_;
};

}  // namespace armki
