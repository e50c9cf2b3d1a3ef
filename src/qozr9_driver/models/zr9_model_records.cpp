/*
 * Holds the fixed descriptions of the nine models and copies a row into the two capability
 * structures of a record. findModelDescription picks the row by product id, and the record's
 * constructor hands that row to ZR9DeviceCaps and ZR9TimingCaps. Rows and names lie in static
 * storage, so pointers to them need no owner.
 */
#include <zr9/identity.h>

#include "qozr9_driver/zr9_model_record.h"

namespace {

using namespace zr9;

// Settling and secondary times, and the TK3x relay initialisation, differ per family; the
// measurement values are the same for every model.
constexpr ZR9ModelDescription kModelDescriptions[] = {
    {kSubsystemIdTK11, "QO PXIe-TK11", 0, 27, 1, 0, 3071, 919, 30, 3000, 5000, 114, 362},
    {kSubsystemIdTK12, "QO PXIe-TK12", 0, 19, 1, 0, 3071, 919, 30, 3000, 5000, 82, 362},
    {kSubsystemIdTK13, "QO PXIe-TK13", 0, 20, 1, 0, 3071, 919, 30, 3000, 5000, 84, 362},
    {kSubsystemIdTK21, "QO PXIe-TK21", 0, 63, 1, 0, 3071, 919, 30, 3000, 5000, 262, 362},
    {kSubsystemIdTK22, "QO PXIe-TK22", 0, 63, 1, 0, 3071, 919, 30, 3000, 5000, 262, 362},
    {kSubsystemIdTK23, "QO PXIe-TK23", 0, 63, 1, 0, 3071, 919, 30, 3000, 5000, 262, 362},
    {kSubsystemIdTK31, "QO PXIe-TK31", 1, 53, 1, 1, 3071, 919, 30, 5000, 6000, 16, 362},
    {kSubsystemIdTK32, "QO PXIe-TK32", 1, 57, 1, 1, 3071, 919, 30, 5000, 6000, 16, 362},
    {kSubsystemIdTK33, "QO PXIe-TK33", 1, 57, 1, 1, 3071, 919, 30, 5000, 6000, 16, 362},
};

}  // namespace

// The vendor id comes from a constant, as it is the same for each model. The name is copied as a
// pointer, not as text.
ZR9DeviceCaps::ZR9DeviceCaps(const ZR9ModelDescription& row) noexcept
    : productId(row.productId),
      vendorId(kPciVendorId),
      modelName(row.modelName),
      runDefaultRelayInitialization(row.runDefaultRelayInitialization),
      lastRelayGroup(row.lastRelayGroup),
      slotRegister24Value(row.slotRegister24Value),
      slotRegister20Value(row.slotRegister20Value),
      measurementRegister28Value(row.measurementRegister28Value),
      measurementRegister2CValue(row.measurementRegister2CValue),
      measurementDelayMs(row.measurementDelayMs) {}

ZR9TimingCaps::ZR9TimingCaps(const ZR9ModelDescription& row) noexcept
    : defaultSettlingTimeUs(row.defaultSettlingTimeUs),
      defaultSecondaryTimeUs(row.defaultSecondaryTimeUs),
      timingValue3(row.timingValue3),
      timingValue4(row.timingValue4) {}

// The row's 16-bit id is widened for the comparison, so the whole 32-bit argument counts:
// 0x00017A11 does not match 0x7A11.
const ZR9ModelDescription* findModelDescription(uint32_t productId) noexcept {
    for (const auto& row : kModelDescriptions) {
        if (row.productId == productId) return &row;
    }
    return nullptr;
}
