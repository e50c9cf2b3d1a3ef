// Fault knobs of the simulated module's chip side: "NAME" or "NAME=VALUE", several joined by '+',
// parts of a value joined by ':'.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace standin::pxie {

// A malformed knob, an unknown name or a bad value; the message lists the known knobs.
class KnobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Knob {
  std::string name;
  std::optional<std::string> value;
};
// A flash operation that a knob makes fail once.
enum class FlashFailure : std::uint8_t { None, Program, Erase };

// Splits "a+b=1+c=2:3" into knobs; throws KnobError on an empty name or a value holding ','.
std::vector<Knob> splitKnobs(const std::string& text);

// The value of a flash failure knob: "program" or "erase", optionally ":N" (the Nth such
// operation, from 1; default 1). Throws KnobError on anything else.
std::pair<FlashFailure, std::uint32_t> parseFlashFailure(const Knob& knob);

enum class PciCapabilities : std::uint8_t { Full, NoPcie, None, Probe, Cycle };
enum class ResourceVariant : std::uint8_t { Standard, Memory, Large, NoTranslated, LineInterrupt, Many };
enum class DownloadFault : std::uint8_t { None, FifoNeverReady, NeverConfigures, EnableNeverSeen };
enum class GeoVariant : std::uint8_t {
  Windowed, Direct, None, BadMode, Missing, LinkKind3, Cycle, HeadZero, PointerMisaligned, OutsideBar
};

struct ChipKnobs {
  std::optional<std::uint32_t> chipSignature;  // the wrong value 0x000 and 0x644 read
  std::uint8_t pciHeaderType = 0x00;
  PciCapabilities pciCapabilities = PciCapabilities::Full;
  std::uint8_t linkMaxSpeed = 2, linkMaxWidth = 4, linkSpeed = 1, linkWidth = 1;
  bool configShort = false;  // the bus interface moves fewer configuration bytes than asked
  ResourceVariant resources = ResourceVariant::Standard;
  std::uint32_t bar0Size = 0x40000;
  bool portNever = false;
  DownloadFault download = DownloadFault::None;
  GeoVariant geo = GeoVariant::Windowed;
  std::uint32_t i2cBusyReads = 0;
  bool i2cBusyStuck = false;
  double temperature = 25.0;
  // After a program or erase the SPI flash is busy until this many status reads were taken or
  // this time passed on the module's clock, whichever comes first; stuck: it never clears.
  std::uint32_t spiBusyReads = 2;
  bool spiBusyStuck = false;
  std::uint32_t spiBusyMicroseconds = 1000;
  bool spiWelStuckOff = false;
  // The Nth program or erase from the knob's setting on fails (spi-fail=program:N).
  FlashFailure spiFail = FlashFailure::None;
  std::uint32_t spiFailAt = 1;
  bool absent = false;
  bool powerUpFail = false;
  bool noDecodeRoutine = false;

  // Applies one knob; false when the name is not a chip-side knob. Throws KnobError on a bad value.
  bool apply(const Knob& knob);
  static const std::vector<std::string>& names();
};

}  // namespace standin::pxie
