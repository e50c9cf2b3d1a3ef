// A register map and a device window that record what reaches them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "armgen/register_map.h"
#include "devicewindow/device_window.h"

namespace armkitest {

// One recorded operation. The map spy normally stores id, value, force and selector, and the
// window spy offset, size, force and the first data byte. Equality compares all slots, so those an
// operation does not use must stay 0.
struct Call {
  std::string op;
  std::uint64_t a = 0, b = 0, c = 0, d = 0;
  bool operator==(const Call&) const = default;
};

// Keeps only the latest call, so a test has to check it before sending the next request.
class SpyMap final : public armgen::RegisterMap {
 public:
  Call last;
  // The two halves differ, so a result cut to 32 bits can be told from a full one.
  std::uint64_t answer = 0x1122334455667788ull;
  void getShadow(std::uint32_t id, std::uint64_t* v, armgen::Status* s, std::uint32_t i) noexcept override {
    // Leaves before recording, as the other operations that check the status do. A default Call in
    // last therefore means that no operation ran with a usable status.
    if (s->isFatal()) return;
    last = {"getShadow", id, 0, 0, i};
    *v = answer;
  }
  void setShadow(std::uint32_t id, std::uint64_t v, armgen::Status* s, std::uint32_t i) noexcept override {
    if (s->isFatal()) return;
    last = {"setShadow", id, v, 0, i};
  }
  void read(std::uint32_t id, std::uint64_t* v, armgen::Status* s, std::uint32_t i) noexcept override {
    if (s->isFatal()) return;
    last = {"read", id, 0, 0, i};
    *v = answer;
  }
  void write(std::uint32_t id, std::uint64_t v, std::uint8_t f, armgen::Status* s, std::uint32_t i) noexcept override {
    if (s->isFatal()) return;
    last = {"write", id, v, f, i};
  }
  void flush(std::uint32_t id, std::uint8_t f, armgen::Status* s, std::uint32_t i) noexcept override {
    if (s->isFatal()) return;
    last = {"flush", id, 0, f, i};
  }
  void refresh(std::uint32_t id, armgen::Status* s, std::uint32_t i) noexcept override {
    if (s->isFatal()) return;
    last = {"refresh", id, 0, 0, i};
  }
  // Eight fields: classes 0..7 % 4, masks 1 << i.
  void describeFields(std::uint32_t id, std::uint32_t* count, std::uint32_t* classes, std::uint64_t* masks,
                      armgen::Status* s) noexcept override {
    if (s->isFatal()) return;
    // The capacity is recorded before it is replaced by the real count, and even when it turns out
    // too small.
    last = {"describeFields", id, *count};
    // The count goes in as the arrays' capacity and comes out as the number of fields. With fewer
    // than 8 nothing is written to the arrays.
    if (*count < 8) {
      s->setCodeIfMoreSevere(-52019, "qozr9_driver", "spy", 1);
      return;
    }
    *count = 8;
    for (std::uint32_t i = 0; i < 8; ++i) {
      classes[i] = i % 4;
      masks[i] = 1ull << i;
    }
  }
  void flushAll(std::uint8_t f, armgen::Status* s) noexcept override {
    if (s->isFatal()) return;
    last = {"flushAll", f};
  }
  void refreshAll(armgen::Status*) noexcept override { last = {"refreshAll"}; }
  void invalidateAll() noexcept override { last = {"invalidateAll"}; }
  // The current and the oldest compatible version are the same, so a name ending in this version
  // matches without a warning.
  const char* getVersion() const noexcept override { return "6.1.0f0"; }
  const char* getOldestCompatibleVersion() const noexcept override { return "6.1.0f0"; }
};

// Stores no data. Reads produce a constant fill and writes keep only their first byte, which is
// enough to see that buffers were passed on.
class SpyWindow final : public devicewindow::DeviceWindow {
 public:
  Call last;
  std::uint8_t fill = 0xA5;
  void read(std::uint64_t o, std::uint64_t n, std::uint8_t* d, nQOAPALS100::tStatus& s) override {
    if (s.isFatal()) return;
    last = {"read", o, n};
    std::memset(d, fill, n);
  }
  void write(const std::uint8_t* src, std::uint64_t o, std::uint64_t n, nQOAPALS100::tStatus& s) override {
    if (s.isFatal()) return;
    // An empty write records 0 and does not touch the source, which need not point to readable
    // data.
    last = {"write", o, n, 0, n ? src[0] : 0u};
  }
  void flush(std::uint64_t o, std::uint64_t n, bool f, nQOAPALS100::tStatus& s) override {
    if (s.isFatal()) return;
    last = {"flush", o, n, f};
  }
  void refreshAndRead(std::uint64_t o, std::uint64_t n, std::uint8_t* d, nQOAPALS100::tStatus& s) override {
    if (s.isFatal()) return;
    last = {"refreshAndRead", o, n};
    std::memset(d, fill, n);
  }
  void writeAndFlush(const std::uint8_t* src, std::uint64_t o, std::uint64_t n, bool f,
                     nQOAPALS100::tStatus& s) override {
    if (s.isFatal()) return;
    last = {"writeAndFlush", o, n, f, n ? src[0] : 0u};
  }
  void refresh(std::uint64_t o, std::uint64_t n, nQOAPALS100::tStatus& s) override {
    if (s.isFatal()) return;
    last = {"refresh", o, n};
  }
  // Has to cover the ranges the tests request, because the dispatcher compares them with this size
  // first. The highest one ends at 0x42.
  std::uint64_t getSize() const override { return 0x100; }
};

}  // namespace armkitest
