// A window map under test on a recording, memory-backed device, reached through its entries by
// kind and index as the catalogue names them.
#pragma once

#include <gtest/gtest.h>
#include <standin/io_space.h>

#include <cstdint>
#include <memory>
#include <string>

#include "armgen/register_map.h"

namespace armgen_test {

// Hides the concrete map type so that one test body can run over different maps. The device and
// window live in the base because they must exist before the derived class constructs its map.
class WindowSubject {
 public:
  virtual ~WindowSubject() = default;
  virtual armgen::WindowRegisterMap& map() = 0;
  virtual uint64_t shadow(const std::string& kind, unsigned index) = 0;
  virtual void setShadow(const std::string& kind, unsigned index, uint64_t value, uint8_t dirty) = 0;
  virtual uint8_t dirty(const std::string& kind, unsigned index) = 0;
  virtual uint32_t addressOffset(const std::string& kind, unsigned index) = 0;
  virtual uint8_t inWindow(const std::string& kind, unsigned index) = 0;
  standin::kernel::RecordingIoDevice& device() { return *device_; }

 protected:
  explicit WindowSubject(uint64_t size)
      : device_(std::make_unique<standin::kernel::RecordingIoDevice>(size)),
        window_{reinterpret_cast<uint64_t>(device_->base()), size} {}
  // Must stay declared before window_: members are initialised in declaration order, and the
  // window's address is taken from device_->base().
  std::unique_ptr<standin::kernel::RecordingIoDevice> device_;
  armgen::MapWindow window_;
};

// Binds the interface to one Map type. Each accessor passes a generic lambda to visit, which is
// instantiated for whichever entry types that map has.
template <class Map>
class WindowSubjectOf final : public WindowSubject {
 public:
  WindowSubjectOf(uint64_t size, uint32_t baseOffset) : WindowSubject(size), map_(window_, baseOffset) {}
  Map& typed() { return map_; }
  armgen::WindowRegisterMap& map() override { return map_; }

  uint64_t shadow(const std::string& kind, unsigned index) override {
    return visit(kind, index, [](auto& e) -> uint64_t {
      // An entry type without a shadow member yields 0 here instead of failing to compile.
      if constexpr (requires { e.shadow; }) return e.shadow; else return 0;
    });
  }
  void setShadow(const std::string& kind, unsigned index, uint64_t value, uint8_t dirty) override {
    visit(kind, index, [&](auto& e) -> uint64_t {
      if constexpr (requires { e.shadow; }) {
        // The fields are assigned directly, not through the map's own operations. The cast narrows
        // to the entry's width, so 0x1FF becomes 0xFF in an eight-bit shadow.
        e.shadow = static_cast<decltype(e.shadow)>(value);
        e.dirty = dirty;
      }
      return 0;
    });
  }
  uint8_t dirty(const std::string& kind, unsigned index) override {
    return static_cast<uint8_t>(visit(kind, index, [](auto& e) -> uint64_t {
      if constexpr (requires { e.dirty; }) return e.dirty; else return 0;
    }));
  }
  uint32_t addressOffset(const std::string& kind, unsigned index) override {
    return static_cast<uint32_t>(visit(kind, index, [](auto& e) -> uint64_t { return e.offset; }));
  }
  uint8_t inWindow(const std::string& kind, unsigned index) override {
    return static_cast<uint8_t>(visit(kind, index, [](auto& e) -> uint64_t { return e.inWindow; }));
  }

 private:
  // Picks the entry array by kind and applies f to one element. The compile-time checks let a Map
  // lack some of the accessors; asking for such a kind falls through to the failure below. The
  // index must lie within the array.
  template <class F>
  uint64_t visit(const std::string& kind, unsigned index, F&& f) {
    if (kind == "bits8") {
      if constexpr (requires { map_.bits8Entries(); }) return f(map_.bits8Entries()[index]);
    } else if (kind == "bits16") {
      if constexpr (requires { map_.bits16Entries(); }) return f(map_.bits16Entries()[index]);
    } else if (kind == "bits32") {
      if constexpr (requires { map_.bits32Entries(); }) return f(map_.bits32Entries()[index]);
    } else if (kind == "direct") {
      if constexpr (requires { map_.directEntries(); }) return f(map_.directEntries()[index]);
    }
    // ADD_FAILURE is used because FAIL returns without a value and would not compile in a function
    // that returns one.
    ADD_FAILURE() << "no entry " << kind << "[" << index << "]";
    return 0;
  }
  Map map_;
};

}  // namespace armgen_test
