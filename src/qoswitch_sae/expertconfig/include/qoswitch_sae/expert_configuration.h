// The expert's configuration set-up: the PXI query binding, the device-iterator factory, the
// alias factories, the attribute providers and the lockable configuration file, built in this
// order and destroyed in reverse.
#pragma once

#include <memory>
#include <string>

#include "qoerr/status.h"
#include "qojsonconfig/alias_factory.h"
#include "qojsonconfig/attribute_provider.h"
#include "qojsonconfig/device_iterator_factory.h"
#include "qojsonconfig/device_providers.h"
#include "qojsonconfig/lockable_file.h"
#include "qoqpxi/qpxi_library.h"

namespace qoswitch_sae {

// "configured_topology": the first topology of the module's model ("" for an unknown model or
// an entry without a module).
class TopologyProvider : public qojsonconfig::AttributeProviderInterface {
public:
    void provide(qojsonconfig::DeviceIteratorInterface* device, qojsonconfig::ConfigurationData& data,
                 cJSON* fileBacked, cJSON* runTime) override;
    static std::string defaultTopology(qojsonconfig::DeviceIteratorInterface* device);
};

// The expert's providers, owned and listed in their order.
class AttributeProvider : public qojsonconfig::CompositeAttributeProvider {
public:
    AttributeProvider(qojsonconfig::AliasFactoryInterface& aliasFactory, qoqpxi::QPXILibrary* pxi);

private:
    TopologyProvider topology_;
    qojsonconfig::AliasAttributeProvider alias_;
    qojsonconfig::SerialNumberAttributeProvider serialNumber_;
    qojsonconfig::IsSimulatedAndIsPresentAttributeProvider presence_;
    qojsonconfig::InterfacePathAttributeProvider interfacePath_;
    qojsonconfig::DebugSessionAttributeProvider debugSession_;
    qojsonconfig::PXIAttributeProvider pxi_;
};

// <common application data>\Tarvek\RU-VEZAVA
std::string configurationFolder();
// <configurationFolder()>\qoswitch.config
std::string configurationFilePath();

class ExpertConfiguration {
public:
    // A failure of the PXI library is kept in pxiStatus(); a file that cannot be opened throws.
    ExpertConfiguration();
    ExpertConfiguration(const ExpertConfiguration&) = delete;
    ExpertConfiguration& operator=(const ExpertConfiguration&) = delete;

    qojsonconfig::LockableFile& lockableFile() noexcept { return *file_; }
    qojsonconfig::DeviceIteratorFactoryInterface& iteratorFactory() noexcept { return iterators_; }
    qojsonconfig::AttributeProviderInterface& attributeProvider() noexcept { return *provider_; }
    const qoerr::Status& pxiStatus() const noexcept { return pxiStatus_; }
    // The binding when it loaded, else null.
    qoqpxi::QPXILibrary* pxiLibrary() noexcept { return pxiStatus_.isError() ? nullptr : &pxi_; }

private:
    qoerr::Status pxiStatus_;
    qoqpxi::DynamicQPXILibrary pxi_;
    qojsonconfig::APALDeviceIteratorFactory iterators_;
    qojsonconfig::PXIAliasFactory aliases_;
    std::unique_ptr<AttributeProvider> provider_;
    std::unique_ptr<qojsonconfig::LockableFile> file_;
};

}  // namespace qoswitch_sae
