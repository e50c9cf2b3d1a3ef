// What the driver knows of one module model: identity and relay layout (DeviceCaps) and default
// timings (TimingCaps). A record never changes once it is in the model table.
#pragma once

#include <cstdint>

#include "qoapal/kernel/keyed_object_map.h"
#include "qoapal/status.h"

// One row of the fixed model descriptions the records are built from.
struct ZR9ModelDescription {
    uint16_t productId;
    const char* modelName;
    uint8_t runDefaultRelayInitialization;
    uint8_t lastRelayGroup;
    uint8_t slotRegister24Value;
    uint32_t slotRegister20Value;
    uint32_t measurementRegister28Value;
    uint32_t measurementRegister2CValue;
    uint32_t measurementDelayMs;
    uint32_t defaultSettlingTimeUs;
    uint32_t defaultSecondaryTimeUs;
    uint32_t timingValue3;
    uint32_t timingValue4;
};

struct ZR9DeviceCaps {
    ZR9DeviceCaps() noexcept = default;
    explicit ZR9DeviceCaps(const ZR9ModelDescription& row) noexcept;
    virtual ~ZR9DeviceCaps() = default;
    ZR9DeviceCaps(const ZR9DeviceCaps&) = default;
    ZR9DeviceCaps& operator=(const ZR9DeviceCaps&) = default;

    uint16_t productId = 0;
    uint16_t vendorId = 0;
    const char* modelName = nullptr;
    uint8_t runDefaultRelayInitialization = 0;
    uint8_t lastRelayGroup = 0;  // groups 0 to lastRelayGroup inclusive exist
    uint8_t slotRegister24Value = 0;
    uint32_t slotRegister20Value = 0;
    uint32_t measurementRegister28Value = 0;
    uint32_t measurementRegister2CValue = 0;
    uint32_t measurementDelayMs = 0;
};

struct ZR9TimingCaps {
    ZR9TimingCaps() noexcept = default;
    explicit ZR9TimingCaps(const ZR9ModelDescription& row) noexcept;
    virtual ~ZR9TimingCaps() = default;
    ZR9TimingCaps(const ZR9TimingCaps&) = default;
    ZR9TimingCaps& operator=(const ZR9TimingCaps&) = default;

    uint32_t defaultSettlingTimeUs = 0;
    uint32_t defaultSecondaryTimeUs = 0;
    uint32_t timingValue3 = 0;  // carried, never read by the driver
    uint32_t timingValue4 = 0;
};

// The capability interface the controllers read a model through.
class ZR9ModelCapabilities {
public:
    virtual ~ZR9ModelCapabilities() = default;
    virtual const ZR9DeviceCaps* getDeviceCaps(nQOAPALS100::tStatus& status) const noexcept = 0;
    virtual const ZR9TimingCaps* getTimingCaps(nQOAPALS100::tStatus& status) const noexcept = 0;
};

// Owned by the model table, which links it through its embedded map entry (key: the product id).
class ZR9ModelRecord final : public ZR9ModelCapabilities, public nQOAPAL000::tKeyedMapEntry {
public:
    using DeviceCaps = ZR9DeviceCaps;
    using TimingCaps = ZR9TimingCaps;

    explicit ZR9ModelRecord(const ZR9ModelDescription& row) noexcept : deviceCaps_(row), timingCaps_(row) {}
    ZR9ModelRecord(const ZR9ModelRecord&) = delete;
    ZR9ModelRecord& operator=(const ZR9ModelRecord&) = delete;

    // Pointers into the record; they cannot fail.
    const DeviceCaps* getDeviceCaps(nQOAPALS100::tStatus&) const noexcept override { return &deviceCaps_; }
    const TimingCaps* getTimingCaps(nQOAPALS100::tStatus&) const noexcept override { return &timingCaps_; }

private:
    DeviceCaps deviceCaps_;
    TimingCaps timingCaps_;
};

// The nine models' descriptions; none for any other product id (the unconfigured module included).
const ZR9ModelDescription* findModelDescription(uint32_t productId) noexcept;
