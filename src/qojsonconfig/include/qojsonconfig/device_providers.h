// Providers that ask the module: its alias (through an alias factory), its PCI identity and
// location, and its PXI chassis and slot.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "qojsonconfig/attribute_provider.h"

namespace qoqpxi {
class QPXILibrary;
class Session;
}  // namespace qoqpxi

namespace qojsonconfig {

class AliasFactoryInterface;

// "alias" for a present module that has none yet.
class AliasAttributeProvider : public AttributeProviderInterface {
public:
    explicit AliasAttributeProvider(AliasFactoryInterface& factory) noexcept : factory_(factory) {}
    void provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked, cJSON* runTime) override;

private:
    AliasFactoryInterface& factory_;
};

// "device_id" and "subsystem_id" in F (written once); the PCI location and link widths in R.
class PCIAttributeProvider : public AttributeProviderInterface {
public:
    void provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked, cJSON* runTime) override;
    virtual void provideIdentity(DeviceIteratorInterface* device, cJSON* fileBacked);
    virtual void provideLocation(DeviceIteratorInterface* device, cJSON* runTime);
};

// Adds "pxi_chassis_number" and "pxi_slot_number" (refreshed for a present module, -1 when
// unknown) through a PXI query session opened at construction.
class PXIAttributeProvider : public PCIAttributeProvider {
public:
    // library may be null; a session that cannot be opened leaves the provider without one.
    explicit PXIAttributeProvider(qoqpxi::QPXILibrary* library);
    ~PXIAttributeProvider() override;
    void provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked, cJSON* runTime) override;
    // -1, -1 without a session or when the module is not found in a chassis.
    std::pair<std::int32_t, std::int32_t> queryChassisAndSlot(DeviceIteratorInterface& device);
    bool hasSession() const noexcept { return session_ != nullptr; }

private:
    std::unique_ptr<qoqpxi::Session> session_;
};

}  // namespace qojsonconfig
