// Value parsing shared by the FPGA side's knobs.
#pragma once
#include <cstdint>
#include <string>

#include <standin/pxie/fault_knobs.h>

namespace standin::pxie {

// A knob that takes no value sets its flag.
inline bool setFlagKnob(const Knob& knob, bool& target) {
  if (knob.value) throw KnobError("knob " + knob.name + " takes no value");
  target = true;
  return true;
}

// A whole number (decimal, or hexadecimal with 0x) up to `maximum`; `base` 16 reads bare hexadecimal.
std::uint32_t knobNumber(const Knob& knob, const std::string& text, std::uint32_t maximum, int base = 0);

}  // namespace standin::pxie
