// One configured module published to the framework: its property bag (the tags the plug-in finds
// it by), rename through a private configuration transaction, and reset and self test through
// the run-time bound core library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qojsonconfig/attribute_provider.h"
#include "qojsonconfig/device_entry.h"
#include "qojsonconfig/device_iterator_factory.h"
#include "qojsonconfig/lockable_file.h"
#include "sysapicpp/item.h"

namespace qojsonconfig {
class SynchronizedConfiguration;
}

namespace qoswitch_sae {

// The item name of a device key: "PCI:" and "USB:" keys have their first '/' turned into '-'.
std::string itemNameFromDeviceKey(const std::string& key);

class ExpertConfiguration;

// What a private editing view of the configuration file is opened with.
class EditingSetUp {
public:
    virtual ~EditingSetUp() = default;
    virtual qojsonconfig::LockableFile& lockableFile() = 0;
    virtual qojsonconfig::DeviceIteratorFactoryInterface& iteratorFactory() = 0;
    virtual qojsonconfig::AttributeProviderInterface& attributeProvider() = 0;
};

// The expert's own configuration set-up as the editing views' source: its file (whose lock
// serialises the views with the expert's other transactions), its modules and its providers.
class ExpertEditingSetUp : public EditingSetUp {
public:
    explicit ExpertEditingSetUp(ExpertConfiguration& setUp) noexcept : setUp_(setUp) {}
    qojsonconfig::LockableFile& lockableFile() override;
    qojsonconfig::DeviceIteratorFactoryInterface& iteratorFactory() override;
    qojsonconfig::AttributeProviderInterface& attributeProvider() override;

private:
    ExpertConfiguration& setUp_;
};

class SwitchItem : public sysapicpp::Item {
public:
    static constexpr const char* kCoreLibrary = "qozr9.dll";
    static constexpr const char* kUnconfiguredModelName = "QO Unconfigured ZR9 Switch";

    // Writes the fixed tags; the item is not valid until its first refresh.
    SwitchItem(qojsonconfig::SynchronizedConfiguration& configuration, const std::string& deviceKey,
               EditingSetUp& editing);

    std::uint32_t tagState(std::uint32_t tag) override;
    void invalidate() override;
    void refresh() override;
    bool updateAttributes(const std::vector<std::uint32_t>& tags) override;
    sysapicpp::PropertyBagHandle getPropertyBag() override;
    std::string getName() override { return name_; }
    void rename(const std::string& newName, bool allowCollision, std::string& newItemName) override;
    void applyPropertyBag(const sysapicpp::PropertyBagHandle& bag, const std::vector<std::uint32_t>& tags,
                          PropertyTagSet& tagSet, std::string& text) override;
    void runOperation(const sysapicpp::PropertyBagHandle& bag, const std::vector<std::uint32_t>& tags,
                      std::uint32_t& result, std::string& text) override;
    void reset(std::int32_t mode, std::uint32_t* flag, std::string* text) override;
    void selfTest(std::int32_t mode, std::string* text) override;
    void runDiagnosticOperation(std::string& text) override;

    // The device interface path as the bag holds it.
    std::string getInterfacePath() const;

private:
    void writeFixedProperties();
    void writeEntryProperties(const qojsonconfig::DeviceEntry& entry);
    void writeLiveProperties(const qojsonconfig::DeviceEntry& entry);

    qojsonconfig::SynchronizedConfiguration& configuration_;
    std::string name_;
    std::string key_;
    std::mutex mutex_;
    sysapicpp::PropertyBagHandle bag_;
    bool valid_ = false;
    EditingSetUp& editing_;
};

class SwitchItemFactory : public sysapicpp::ItemFactory {
public:
    SwitchItemFactory(qojsonconfig::SynchronizedConfiguration& configuration, EditingSetUp& editing) noexcept
        : configuration_(configuration), editing_(editing) {}

    void getItemNames(std::vector<std::string>& names) override;
    // One item per device entry, whatever names are asked for.
    void createItems(sysapicpp::ItemList& items, const std::vector<std::string>& names) override;

private:
    qojsonconfig::SynchronizedConfiguration& configuration_;
    EditingSetUp& editing_;
};

}  // namespace qoswitch_sae
