// A run-time module that carries the version mark but none of the string functions.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) const std::uint32_t gGWRTVersion = 0x01000000u;
