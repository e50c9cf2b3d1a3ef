// One formatted diagnostic line on the driver's kernel trace (component "qozr9_driver").
#pragma once

#include <cstdint>

namespace storagemap {

void kernelTraceLine(const char* file, std::int32_t line, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

}  // namespace storagemap
