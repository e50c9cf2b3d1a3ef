#include "capability_space.h"

namespace standin::pxie {

namespace {
// Header: bits 0-1 link kind, bits 2-15 next link, bits 16-31 capability id.
constexpr std::uint32_t header(std::uint32_t id, std::uint32_t link, std::uint32_t kind) {
  return id << 16 | link | kind;
}
}  // namespace

std::uint32_t capabilityWord(std::uint32_t address, GeoVariant geo, std::uint32_t slot) {
  const bool direct = geo == GeoVariant::Direct || geo == GeoVariant::OutsideBar;
  switch (address) {
    case 0x0000000C: return geo == GeoVariant::PointerMisaligned ? 0x42 : 0x40;
    case 0x00000040: return 0x00000001;  // the head is the word at 20
    case 0x00000014: return geo == GeoVariant::HeadZero ? 0 : 0x100;
    case 0x00000100: return header(0x5043, 0x0200, 0);  // absolute
    case 0x00000200: return header(0x4D53, 0x0E00, 2);  // relative: 0x200 + 0xE00
    case 0x00000FFC: return 0x00020000;                 // upper half for the next kind-1 link
    case 0x00001000:
      switch (geo) {
        case GeoVariant::Missing: return header(0x5452, 0, 0);
        case GeoVariant::LinkKind3: return header(0x5452, 0x0020, 3);
        case GeoVariant::Cycle: return header(0x5452, 0x0100, 0);  // back to the first
        default: return header(0x5452, 0x0020, 1);                 // 0x00020020
      }
    case 0x00020020: return geo == GeoVariant::Missing ? 0 : header(0x4741, 0, 0);
    case 0x00020024:
      return geo == GeoVariant::OutsideBar ? 0x00050000 : direct ? 0x600 : 0x00020100;
    case 0x00020028:
      switch (geo) {
        case GeoVariant::Direct:
        case GeoVariant::OutsideBar: return 0x00080001;  // direct, 32 bits, shift 8
        case GeoVariant::None: return 0x00030200;        // mode 0: not read
        case GeoVariant::BadMode: return 0x00030202;
        default: return 0x00030204;                      // windowed, 16 bits, shift 3
      }
    case 0x00020100: return (slot << 3) | 0x8005;
    default: return 0;
  }
}

}  // namespace standin::pxie
