// The flash window of a simulated session: 0x20000 bytes of erased flash in process memory.
#pragma once

#include "devicewindow/memory_accessor.h"
#include "devicewindow/memory_window.h"

namespace qozr9 {

namespace detail {
struct FlashBytes {
    explicit FlashBytes(nQOAPALS100::tStatus& status) : accessor(status) {}
    devicewindow::MemoryAccessor accessor;
};
}  // namespace detail

// The bytes are built before the window that reads them.
class SimulatedFlashWindow final : private detail::FlashBytes, public devicewindow::MemoryWindow {
public:
    explicit SimulatedFlashWindow(nQOAPALS100::tStatus& status) : FlashBytes(status), MemoryWindow(accessor, status) {}
};

}  // namespace qozr9
