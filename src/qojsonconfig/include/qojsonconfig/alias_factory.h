// Alias factories: the alias a module gets when it enters the configuration for the first time.
// A new alias differs, without regard to case, from every alias already in the data.
#pragma once

#include <cstdint>
#include <string>

namespace qoqpxi {
class QPXILibrary;
}

namespace qojsonconfig {

class ConfigurationData;
class DeviceIteratorInterface;

class AliasFactoryInterface {
public:
    virtual ~AliasFactoryInterface() = default;
    virtual void createAlias(std::string& alias, DeviceIteratorInterface& device, const ConfigurationData& data) = 0;

protected:
    AliasFactoryInterface() = default;
    AliasFactoryInterface(const AliasFactoryInterface&) = delete;
    AliasFactoryInterface& operator=(const AliasFactoryInterface&) = delete;
};

// base followed by the first n = 1, 2, ... that makes it unique ("Switch1", "Switch2").
class SimpleAliasFactory : public AliasFactoryInterface {
public:
    explicit SimpleAliasFactory(std::string base) : base_(std::move(base)) {}
    void createAlias(std::string& alias, DeviceIteratorInterface& device, const ConfigurationData& data) override;
    virtual void createAliasFromConfiguration(std::string& alias, const ConfigurationData& data);

private:
    std::string base_;
};

// "PXI<chassis>Slot<slot>" from the PXI query library, made unique by the renaming rules; the
// numbered fallback when there is no library or the module sits in no chassis.
class PXIAliasFactory : public AliasFactoryInterface {
public:
    PXIAliasFactory(qoqpxi::QPXILibrary* library, std::string fallbackBase)
        : library_(library), fallback_(std::move(fallbackBase)) {}
    void createAlias(std::string& alias, DeviceIteratorInterface& device, const ConfigurationData& data) override;

    static std::string makePXIAlias(std::int32_t chassis, std::int32_t slot, const ConfigurationData& data);

private:
    qoqpxi::QPXILibrary* library_;
    SimpleAliasFactory fallback_;
};

}  // namespace qojsonconfig
