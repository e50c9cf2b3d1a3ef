// Relay contact-resistance measurement: calibrate once against the two test ports, then measure
// in ohms. One per session; not thread-safe (the session serialises its calls).
#pragma once

#include <cstdint>

#include "qozr9_driver_codegen/interfaces.h"

namespace qozr9 {

class ResistanceMeasurementsAPI {
 public:
  // Ohms across the calibration reference of the measurement circuit.
  static constexpr double kReferenceOhms = 5.3126;
  static constexpr std::uint32_t kOverrange = 0xFFF;

  // The board interface is not owned and must outlive this object.
  explicit ResistanceMeasurementsAPI(iInterfaceProxy_qozr9& board) noexcept : board_(board) {}
  virtual ~ResistanceMeasurementsAPI() = default;
  ResistanceMeasurementsAPI(const ResistanceMeasurementsAPI&) = delete;
  ResistanceMeasurementsAPI& operator=(const ResistanceMeasurementsAPI&) = delete;

  // Reads test ports 1 and 2 and derives ohms per count; returns the raw difference. Equal readings
  // give an infinite scale; a second reading above the first is refused with 0xBFFA5046. A failure
  // keeps the previous scale.
  std::uint32_t initialize();
  // One measurement; stores ohms (positive infinity at the top of the range or with an infinite
  // scale) and returns the raw value.
  std::uint32_t measure(double* resistanceInOhms);

  double scale() const noexcept { return scale_; }

 private:
  iInterfaceProxy_qozr9& board_;
  double scale_ = 0.0;  // ohms per raw count; 0.0 until calibrated
};

}  // namespace qozr9
