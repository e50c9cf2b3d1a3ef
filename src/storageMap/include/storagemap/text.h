// The value type of text fields: the standard string in user mode, the driver's own string in the
// kernel build (STORAGEMAP_KERNEL), which never throws.
#pragma once

#include <cstdint>

#ifdef STORAGEMAP_KERNEL
#include "qoapal/kernel/containers.h"
#else
#include <string>
#endif

namespace storagemap {

#ifdef STORAGEMAP_KERNEL
using Text = nQOAPAL000::kernel::tBasicString;
inline std::uint64_t textLength(const Text& text) noexcept { return text.length(); }
inline const char* textBytes(const Text& text) noexcept { return text.c_str(); }
#else
using Text = std::string;
inline std::uint64_t textLength(const Text& text) noexcept { return text.size(); }
inline const char* textBytes(const Text& text) noexcept { return text.data(); }
#endif

}  // namespace storagemap
