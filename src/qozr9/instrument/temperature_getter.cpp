/*
 * Scales the board's raw temperature count to degrees and hands the result to the attribute.
 */
#include "qozr9/temperature_getter.h"

#include "qoapal/throwing_status.h"

namespace qozr9 {

double TemperatureGetter::readCelsius(iInterfaceProxy_qozr9& board) {
  std::uint32_t raw = 0;
  {
    // Leaving this scope throws a failed read before raw is scaled; 6400 counts give 25.0.
    qoerr::ThrowingApalStatus status;
    raw = board.readTemperature(status);
  }
  return static_cast<double>(raw) * 0.00390625;  // 1/256 degree per count
}

void TemperatureGetter::get(iattr::AttributeInterface<double>& attribute) {
  attribute.setCoercedValue(readCelsius(board_));
}

}  // namespace qozr9
