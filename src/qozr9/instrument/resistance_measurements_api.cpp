#include "qozr9/resistance_measurements_api.h"

#include <cmath>
#include <limits>

#include "qoapal/throwing_status.h"
#include "qoerr/exception.h"
#include "qozr9/instrument_errors.h"

namespace qozr9 {
namespace {

constexpr std::uint32_t kTestPortHigh = 1;
constexpr std::uint32_t kTestPortLow = 2;

std::uint32_t readPort(iInterfaceProxy_qozr9& board, std::uint32_t port) {
  qoerr::ThrowingApalStatus status;
  board.configureResistanceMeasurement(port, status);
  return board.measureResistance(status);
}

}  // namespace

std::uint32_t ResistanceMeasurementsAPI::initialize() {
  const std::uint32_t a = readPort(board_, kTestPortHigh);
  const std::uint32_t b = readPort(board_, kTestPortLow);
  // A rising pair would wrap into a meaningless scale and report negative resistances.
  if (b > a) {
    qoerr::ErrorReport report(instrument::asStatus(instrument::kMeasurementsNotInitialized),
                              instrument::kMeasurementsNotInitializedConstant);
    report.comment("Resistance measurement calibration failed: the second reading must not be above the first.");
    report.usage("kUsageTypeInvalidValue", b);
    report.raise();
  }
  // Equal readings (a simulated module reads the top of the range on both ports) leave no
  // measurable span: the scale is infinite and every measurement reports infinity.
  const std::uint32_t difference = a - b;
  scale_ = difference == 0 ? std::numeric_limits<double>::infinity()
                           : kReferenceOhms / static_cast<double>(difference);
  return difference;
}

std::uint32_t ResistanceMeasurementsAPI::measure(double* resistanceInOhms) {
  if (scale_ == 0.0) {
    qoerr::ErrorReport report(instrument::asStatus(instrument::kMeasurementsNotInitialized),
                              instrument::kMeasurementsNotInitializedConstant);
    report.comment("Resistance measurements must be initialized!");
    report.raise();
  }
  if (resistanceInOhms == nullptr) {
    instrument::raiseNullPointer("measuredResistanceInOhms", __FILE__, __LINE__);
  }
  std::uint32_t raw = 0;
  {
    qoerr::ThrowingApalStatus status;
    raw = board_.measureResistance(status);
  }
  // An infinite scale must not meet a raw 0 (that product is NaN).
  const bool unbounded = raw == kOverrange || std::isinf(scale_);
  *resistanceInOhms = unbounded ? std::numeric_limits<double>::infinity() : static_cast<double>(raw) * scale_;
  return raw;
}

}  // namespace qozr9
