/*
 * Fills members of one device entry, some in its file-backed object and some in its run-time
 * object. Composite providers hand the same arguments down a list, so a later provider sees the
 * members an earlier one left. File-backed defaults are added where a member is missing, while
 * values read from a present module, such as the serial number, replace what was stored.
 */
#include "qojsonconfig/attribute_provider.h"

#include "qojsonconfig/device_iterator_interface.h"
#include "qojsonconfig/json_members.h"
#include "qojsonlh/json_helpers.h"

namespace qojsonconfig {

namespace {

// The overload is chosen by the type of default_, so another T for
// GenericFileBackedAttributeProvider needs its own newValue, besides its instantiation below and
// its extern declaration in the header.
cJSON* newValue(bool value) { return qojsonlh::createBool(value); }
cJSON* newValue(std::uint32_t value) { return qojsonlh::createNumberU32(value); }

}  // namespace

void CompositeAttributeProvider::provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked,
                                         cJSON* runTime) {
    for (AttributeProviderInterface* provider : providers_) provider->provide(device, data, fileBacked, runTime);
}

void CompositeAttributeProvider::add(AttributeProviderInterface& provider) { providers_.push_back(&provider); }

template <typename T>
void GenericFileBackedAttributeProvider<T>::provide(DeviceIteratorInterface*, ConfigurationData&, cJSON* fileBacked,
                                                    cJSON*) {
    if (findMember(fileBacked, name_.c_str()) == nullptr) addMemberIfMissing(fileBacked, name_.c_str(), newValue(default_));
}

template class GenericFileBackedAttributeProvider<bool>;
template class GenericFileBackedAttributeProvider<std::uint32_t>;

void SerialNumberAttributeProvider::provide(DeviceIteratorInterface* device, ConfigurationData&, cJSON* fileBacked,
                                            cJSON*) {
    if (device != nullptr) {
        std::string serial;
        device->getDevicePropertyString("serialNumber", serial);
        qojsonlh::requireObject(fileBacked);
        setMember(fileBacked, "serial_number", newString(serial));
        return;
    }
    if (findMember(fileBacked, "serial_number") == nullptr) addMemberIfMissing(fileBacked, "serial_number", newString(""));
}

void IsSimulatedAndIsPresentAttributeProvider::provide(DeviceIteratorInterface* device, ConfigurationData& data,
                                                       cJSON* fileBacked, cJSON* runTime) {
    // The base call has to come first: it adds "simulated" when missing, and the lookup below
    // relies on finding it. A new entry without a module thus gets simulated false and is_present
    // false.
    GenericFileBackedAttributeProvider<bool>::provide(device, data, fileBacked, runTime);
    bool present = device != nullptr;
    if (!present) {
        const cJSON* simulated = qojsonlh::getObjectItem(fileBacked, "simulated");
        qojsonlh::requireBool(simulated);
        present = cJSON_IsTrue(simulated) != 0;
    }
    qojsonlh::requireObject(runTime);
    setMember(runTime, "is_present", qojsonlh::createBool(present));
}

void InterfacePathAttributeProvider::provide(DeviceIteratorInterface* device, ConfigurationData&, cJSON*,
                                             cJSON* runTime) {
    setMember(runTime, "interface_path", newString(device != nullptr ? device->getInterfacePath() : std::string()));
}

DebugSessionAttributeProvider::DebugSessionAttributeProvider() {
    // The list keeps plain pointers to this object's own members. They stay valid because copying
    // is deleted in AttributeProviderInterface, and both members are constructed before this body
    // runs.
    add(configuration_);
    add(outOfProcess_);
}

}  // namespace qojsonconfig
