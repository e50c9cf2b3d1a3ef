// Getter of the board-temperature attribute: every read asks the module's sensor.
#pragma once

#include "atat/getter.h"
#include "qozr9_driver_codegen/interfaces.h"

namespace qozr9 {

class TemperatureGetter : public virtual atat::Getter<double> {
 public:
  // The board interface is not owned and must outlive the getter.
  explicit TemperatureGetter(iInterfaceProxy_qozr9& board) noexcept : board_(board) {}

  void notify(iattr::AttributeInterface<double>&) override {}
  // Degrees Celsius = raw / 256; a failed read stores nothing and throws.
  void get(iattr::AttributeInterface<double>& attribute) override;

  // The reading itself, for callers without an attribute.
  static double readCelsius(iInterfaceProxy_qozr9& board);

 private:
  iInterfaceProxy_qozr9& board_;
};

}  // namespace qozr9
