/*
 * Turns text such as "absent+spi-fail=erase:3" into knobs and applies them to the fields of
 * ChipKnobs. splitKnobs checks only the outer form, names with optional values joined by plus
 * signs; apply then picks the branch for a name, checks the value through the small helpers and
 * stores it. Malformed items and bad values throw KnobError, but an unknown name only makes apply
 * return false, which leaves the decision to the caller. Knobs are applied one at a time, so a
 * repeated name overwrites the fields it sets.
 */
#include <standin/pxie/fault_knobs.h>

#include <cmath>
#include <sstream>
#include <tuple>

namespace standin::pxie {

namespace {

// Being noreturn lets number, choice and requireValue end in a call to it without a return value.
[[noreturn]] void bad(const Knob& knob, const std::string& expected) {
  throw KnobError("knob " + knob.name + ": " + expected);
}

// Base 0 lets the prefix choose the radix: "0x10" is 16, "10" is ten and "010" is 8. Empty text
// and values beyond 64 bits make stoull throw, and they end in the same message as a value above
// max.
std::uint64_t number(const Knob& knob, const std::string& text, std::uint64_t max) {
  try {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(text, &used, 0);
    // The length test refuses trailing characters, as in "12x". The sign test is needed because
    // stoull accepts "-1" and wraps it to a huge positive number.
    if (used == text.size() && value <= max && text[0] != '-' && text[0] != '+') return value;
  } catch (const std::exception&) {
  }
  bad(knob, "expects a number up to " + std::to_string(max) + ", not '" + text + "'");
}

// The reference points into the knob, so it is valid only as long as the knob is.
const std::string& requireValue(const Knob& knob) {
  if (!knob.value) bad(knob, "needs a value");
  return *knob.value;
}

void requireFlag(const Knob& knob) {
  if (knob.value) bad(knob, "takes no value");
}

// Matching is exact and case-sensitive. The list of options grows while searching, so when nothing
// matches the error can name them all.
template <typename E, std::size_t N>
E choice(const Knob& knob, const std::pair<const char*, E> (&options)[N]) {
  const std::string& value = requireValue(knob);
  std::string list;
  for (const auto& [text, option] : options) {
    if (value == text) return option;
    list += (list.empty() ? "" : ", ") + std::string(text);
  }
  bad(knob, "one of " + list);
}

std::vector<std::string> parts(const std::string& text) {
  std::vector<std::string> result;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, ':')) result.push_back(part);
  // getline yields nothing after a final colon, so the empty last part is added here. "erase:"
  // thus becomes two parts and is refused as a bad number, not taken for plain "erase".
  if (!text.empty() && text.back() == ':') result.emplace_back();
  return result;
}

}  // namespace

std::vector<Knob> splitKnobs(const std::string& text) {
  std::vector<Knob> knobs;
  if (text.empty()) return knobs;
  std::size_t start = 0;
  // The comparison includes the end of the text so that a trailing plus gives one more, empty
  // item, which is refused below. Without such a plus, start ends one past the size and the loop
  // stops.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('+', start), text.size());
    const std::string item = text.substr(start, end - start);
    // Only the first equals sign splits, so "a=b=c" has the name "a" and the value "b=c".
    const std::size_t equals = item.find('=');
    Knob knob{item.substr(0, equals), std::nullopt};
    if (equals != std::string::npos) knob.value = item.substr(equals + 1);
    // "name=" is refused too, so a knob that leaves here has either no value or a non-empty one.
    if (knob.name.empty() || item.find(',') != std::string::npos || (knob.value && knob.value->empty())) {
      throw KnobError("malformed knob '" + item + "'");
    }
    knobs.push_back(std::move(knob));
    start = end + 1;
  }
  return knobs;
}

// "erase:3" gives Erase and 3; plain "erase" gives Erase and 1.
std::pair<FlashFailure, std::uint32_t> parseFlashFailure(const Knob& knob) {
  const auto values = parts(requireValue(knob));
  FlashFailure kind = FlashFailure::None;
  if (!values.empty() && values[0] == "program") kind = FlashFailure::Program;
  if (!values.empty() && values[0] == "erase") kind = FlashFailure::Erase;
  if (kind == FlashFailure::None || values.size() > 2) bad(knob, "expects program[:N] or erase[:N]");
  const auto nth = values.size() == 2 ? number(knob, values[1], 1'000'000) : 1;
  // number accepts 0, so the lower bound needs its own test.
  if (nth == 0) bad(knob, "counts operations from 1");
  return {kind, static_cast<std::uint32_t>(nth)};
}

// Repeats by hand the names that apply handles, so a new knob must be added in both places. The
// list is built on the first call and the reference stays valid afterwards.
const std::vector<std::string>& ChipKnobs::names() {
  static const std::vector<std::string> list = {
      "chip-signature", "pci-header-type", "pci-capabilities", "pcie-link",      "config-short",
      "resources",      "bar0-size",       "port",             "download",       "geo",
      "i2c-busy-reads", "temperature",     "spi-busy-reads",   "spi-busy-us",    "spi-wel",
      "spi-fail",       "absent",          "power-up-fail",    "no-decode-routine"};
  return list;
}

bool ChipKnobs::apply(const Knob& knob) {
  const std::string& n = knob.name;
  if (n == "chip-signature") {
    // The value is optional here: the bare name selects the built-in signature.
    chipSignature = knob.value ? static_cast<std::uint32_t>(number(knob, *knob.value, 0xFFFFFFFF)) : 0x0BADC0DE;
  } else if (n == "pci-header-type") {
    pciHeaderType = static_cast<std::uint8_t>(number(knob, requireValue(knob), 0xFF));
  } else if (n == "pci-capabilities") {
    static constexpr std::pair<const char*, PciCapabilities> options[] = {
        {"full", PciCapabilities::Full}, {"no-pcie", PciCapabilities::NoPcie}, {"none", PciCapabilities::None},
        {"probe", PciCapabilities::Probe}, {"cycle", PciCapabilities::Cycle}};
    pciCapabilities = choice(knob, options);
  } else if (n == "pcie-link") {
    const auto values = parts(requireValue(knob));
    // All four fields are required. The limits 15 and 63 match the 4-bit speed and 6-bit width
    // fields that the configuration space packs side by side, so a larger width or speed would
    // spill into its neighbour.
    if (values.size() != 4) bad(knob, "expects MAXSPEED:MAXWIDTH:SPEED:WIDTH");
    linkMaxSpeed = static_cast<std::uint8_t>(number(knob, values[0], 15));
    linkMaxWidth = static_cast<std::uint8_t>(number(knob, values[1], 63));
    linkSpeed = static_cast<std::uint8_t>(number(knob, values[2], 15));
    linkWidth = static_cast<std::uint8_t>(number(knob, values[3], 63));
  } else if (n == "config-short") {
    requireFlag(knob);
    configShort = true;
  } else if (n == "resources") {
    static constexpr std::pair<const char*, ResourceVariant> options[] = {
        {"standard", ResourceVariant::Standard}, {"memory", ResourceVariant::Memory},
        {"large", ResourceVariant::Large},       {"no-translated", ResourceVariant::NoTranslated},
        {"line-interrupt", ResourceVariant::LineInterrupt}, {"many", ResourceVariant::Many}};
    resources = choice(knob, options);
  } else if (n == "bar0-size") {
    const auto size = number(knob, requireValue(knob), 0x80000000);
    // A power of two shares no bit with the number below it: 0x4000 & 0x3FFF is 0, but 0x3000 &
    // 0x2FFF is 0x2000. ConfigSpace relies on this when it masks BAR0 with the size minus one.
    if (size < 0x1000 || (size & (size - 1)) != 0) bad(knob, "expects a power of two from 0x1000");
    bar0Size = static_cast<std::uint32_t>(size);
  } else if (n == "port") {
    static constexpr std::pair<const char*, bool> options[] = {{"never", true}, {"normal", false}};
    portNever = choice(knob, options);
  } else if (n == "download") {
    static constexpr std::pair<const char*, DownloadFault> options[] = {
        {"normal", DownloadFault::None}, {"fifo-never-ready", DownloadFault::FifoNeverReady},
        {"never-configures", DownloadFault::NeverConfigures}, {"enable-never-seen", DownloadFault::EnableNeverSeen}};
    download = choice(knob, options);
  } else if (n == "geo") {
    static constexpr std::pair<const char*, GeoVariant> options[] = {
        {"windowed", GeoVariant::Windowed},     {"direct", GeoVariant::Direct},
        {"none", GeoVariant::None},             {"bad-mode", GeoVariant::BadMode},
        {"missing", GeoVariant::Missing},       {"link-kind-3", GeoVariant::LinkKind3},
        {"cycle", GeoVariant::Cycle},           {"head-zero", GeoVariant::HeadZero},
        {"pointer-misaligned", GeoVariant::PointerMisaligned}, {"outside-bar", GeoVariant::OutsideBar}};
    geo = choice(knob, options);
  } else if (n == "i2c-busy-reads") {
    const std::string& value = requireValue(knob);
    // "stuck" leaves the count as it was, while a number also clears an earlier "stuck".
    i2cBusyStuck = value == "stuck";
    if (!i2cBusyStuck) i2cBusyReads = static_cast<std::uint32_t>(number(knob, value, 1'000'000));
  } else if (n == "temperature") {
    const std::string& value = requireValue(knob);
    std::size_t used = 0;
    // Stays NAN when stod throws. NAN fails both range comparisons, so the negated test below
    // refuses it, along with the text "nan"; testing for "below or above" instead would let it
    // through.
    double degrees = NAN;
    try {
      degrees = std::stod(value, &used);
    } catch (const std::exception&) {
    }
    if (used != value.size() || !(degrees >= -55.0 && degrees <= 125.0)) bad(knob, "expects -55 to 125 (°C)");
    temperature = degrees;
  } else if (n == "spi-busy-reads") {
    const std::string& value = requireValue(knob);
    spiBusyStuck = value == "stuck";
    if (!spiBusyStuck) spiBusyReads = static_cast<std::uint32_t>(number(knob, value, 1'000'000));
  } else if (n == "spi-busy-us") {
    spiBusyMicroseconds = static_cast<std::uint32_t>(number(knob, requireValue(knob), 60'000'000));
  } else if (n == "spi-fail") {
    // The parser returns before either field is assigned, so a bad value leaves both unchanged.
    std::tie(spiFail, spiFailAt) = parseFlashFailure(knob);
  } else if (n == "spi-wel") {
    static constexpr std::pair<const char*, bool> options[] = {{"stuck-off", true}, {"normal", false}};
    spiWelStuckOff = choice(knob, options);
  } else if (n == "absent") {
    requireFlag(knob);
    absent = true;
  } else if (n == "power-up-fail") {
    requireFlag(knob);
    powerUpFail = true;
  } else if (n == "no-decode-routine") {
    requireFlag(knob);
    noDecodeRoutine = true;
  } else {
    // No field has been touched at this point, so the caller may offer the knob elsewhere or
    // report it.
    return false;
  }
  return true;
}

}  // namespace standin::pxie
