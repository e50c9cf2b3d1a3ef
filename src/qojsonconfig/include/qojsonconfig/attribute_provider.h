// Attribute providers: each fills the members of one device entry that it is responsible for,
// once per load. F is the entry's file-backed object, R its run-time object; device is the
// module, or null when the entry has no present module. Providers throw on failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

namespace qojsonconfig {

class ConfigurationData;
class DeviceIteratorInterface;

class AttributeProviderInterface {
public:
    virtual ~AttributeProviderInterface() = default;
    virtual void provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked,
                         cJSON* runTime) = 0;

protected:
    AttributeProviderInterface() = default;
    AttributeProviderInterface(const AttributeProviderInterface&) = delete;
    AttributeProviderInterface& operator=(const AttributeProviderInterface&) = delete;
};

class CompositeAttributeProviderInterface : public AttributeProviderInterface {
public:
    virtual void add(AttributeProviderInterface& provider) = 0;
};

// Calls the listed providers (not owned) in list order with the same arguments.
class CompositeAttributeProvider : public CompositeAttributeProviderInterface {
public:
    void provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked, cJSON* runTime) override;
    void add(AttributeProviderInterface& provider) override;

private:
    std::vector<AttributeProviderInterface*> providers_;
};

// Adds the member with its default to F when F lacks it; never changes an existing value.
template <typename T>
class GenericFileBackedAttributeProvider : public AttributeProviderInterface {
public:
    GenericFileBackedAttributeProvider(std::string name, T defaultValue)
        : name_(std::move(name)), default_(defaultValue) {}
    void provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked, cJSON* runTime) override;

private:
    std::string name_;
    T default_;
};

extern template class GenericFileBackedAttributeProvider<bool>;
extern template class GenericFileBackedAttributeProvider<std::uint32_t>;

// "serial_number": the module's device property "serialNumber" (always refreshed); "" for an
// entry without a module that has none.
class SerialNumberAttributeProvider : public AttributeProviderInterface {
public:
    void provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked, cJSON* runTime) override;
};

// "simulated" (default false) in F; "is_present" in R: a module is given or the entry is simulated.
class IsSimulatedAndIsPresentAttributeProvider : public GenericFileBackedAttributeProvider<bool> {
public:
    IsSimulatedAndIsPresentAttributeProvider() : GenericFileBackedAttributeProvider<bool>("simulated", false) {}
    void provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked, cJSON* runTime) override;
};

// "interface_path" in R: the module's device interface path, "" without a module.
class InterfacePathAttributeProvider : public AttributeProviderInterface {
public:
    void provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked, cJSON* runTime) override;
};

// "debug_session_configuration" (1) and "debug_session_server_is_out_of_process" (false).
class DebugSessionAttributeProvider : public CompositeAttributeProvider {
public:
    DebugSessionAttributeProvider();

private:
    GenericFileBackedAttributeProvider<std::uint32_t> configuration_{"debug_session_configuration", 1};
    GenericFileBackedAttributeProvider<bool> outOfProcess_{"debug_session_server_is_out_of_process", false};
};

}  // namespace qojsonconfig
