/*
 * Turns a knob's text into a bounded number, reporting every rejected text as a KnobError that
 * names the knob.
 */
#include "fpga_knob_values.h"

#include <exception>

namespace standin::pxie {

std::uint32_t knobNumber(const Knob& knob, const std::string& text, std::uint32_t maximum, int base) {
  std::size_t used = 0;
  unsigned long value = 0;
  // stoul accepts a minus sign and wraps the value, so signs are ruled out beforehand.
  const bool signless = !text.empty() && text[0] != '-' && text[0] != '+' && text[0] != ' ';
  try {
    if (signless) value = std::stoul(text, &used, base);
  } catch (const std::exception&) {
    used = 0;
  }
  // Comparing lengths rejects trailing text: "12x" uses 2 of 3 characters.
  if (!signless || used != text.size() || value > maximum) {
    throw KnobError("knob " + knob.name + ": bad value " + text);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace standin::pxie
