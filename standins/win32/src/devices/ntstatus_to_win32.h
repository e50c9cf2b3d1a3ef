// The Win32 error a completion status becomes, as the system translates it.
#pragma once
#include <cstdint>

namespace standin::devices {
std::uint32_t win32ErrorOf(std::int32_t ntStatus);
}
