// The chip's internal address space as the configuration window shows it: the firmware
// capability list with the geographic-address capability (shaped by the knob `geo`).
#pragma once
#include <cstdint>

#include <standin/pxie/fault_knobs.h>

namespace standin::pxie {

// The little-endian word at a 4-aligned internal address; unmapped addresses read 0.
std::uint32_t capabilityWord(std::uint32_t address, GeoVariant geo, std::uint32_t slot);

}  // namespace standin::pxie
