/*
 * Lays a configuration for tests over a JSON file and a list of fake modules: the file is written
 * and the modules set first, then the lockable file and the synchronized configuration are built
 * over them. The editing set-up hands out the same file, factory and provider, so a rename made
 * through it acts on the configuration the test reads. After a change of the module list, reload
 * signals, waits and answers the changes.
 */
#include "item_fixture.h"

#include <cstdio>

#include "sysapicpp/text.h"

namespace item_test {

std::string tagText(const sysapicpp::PropertyBagHandle& bag, ULONG tag) {
    IvkSysPropertyBag4* raw = bag.get();
    BSTR text = nullptr;
    // The getters are tried in turn and the prefix tells which one answered. A string handed out
    // is freed here.
    if (raw->GetString(tag, &text) == S_OK) {
        std::string result = "s:" + sysapicpp::toUtf8(text);
        SysFreeString(text);
        return result;
    }
    LONG i = 0;
    if (raw->GetI32(tag, &i) == S_OK) return "i:" + std::to_string(i);
    ULONG u = 0;
    if (raw->GetU32(tag, &u) == S_OK) return "u:" + std::to_string(u);
    BOOL b = FALSE;
    if (raw->GetBool(tag, &b) == S_OK) return b ? "b:1" : "b:0";
    return "<none>";
}

std::string absentKey(unsigned slot) {
    char key[96];
    // Slot 1 ends the key in ":30:01"; the slot is printed as at least two hex digits.
    std::snprintf(key, sizeof key, "PCI:VEN_1A51&DEV_7A21&SUBSYS_1A517A21&REV_01/0000:00:30:%02X", slot);
    return key;
}

ItemConfiguration::ItemConfiguration(const std::string& devices, std::vector<config_test::FakeModule> modules) {
    path_ = config_test::configPath();
    config_test::writeFile(path_, R"({"version":1,"oldest_compatible_version":1,"devices":{)" + devices + "}}");
    factory_.modules = std::move(modules);
    file_ = std::make_unique<qojsonconfig::LockableFile>(path_.c_str());
    sync_ = std::make_unique<qojsonconfig::SynchronizedConfiguration>(*file_, factory_, provider_);
}

ItemConfiguration::~ItemConfiguration() = default;

namespace {

class TestEditing : public qoswitch_sae::EditingSetUp {
public:
    TestEditing(qojsonconfig::LockableFile& file, qojsonconfig::DeviceIteratorFactoryInterface& iterators,
                qojsonconfig::AttributeProviderInterface& provider)
        : file_(file), iterators_(iterators), provider_(provider) {}
    qojsonconfig::LockableFile& lockableFile() override { return file_; }
    qojsonconfig::DeviceIteratorFactoryInterface& iteratorFactory() override { return iterators_; }
    qojsonconfig::AttributeProviderInterface& attributeProvider() override { return provider_; }

private:
    qojsonconfig::LockableFile& file_;
    qojsonconfig::DeviceIteratorFactoryInterface& iterators_;
    qojsonconfig::AttributeProviderInterface& provider_;
};

}  // namespace

qoswitch_sae::EditingSetUp& ItemConfiguration::editing() {
    // Built at the first call and kept. It holds references to members of this object, so it must
    // not be used after the configuration is gone.
    if (!editing_) editing_ = std::make_unique<TestEditing>(*file_, factory_, provider_);
    return *editing_;
}

qojsonconfig::ChangeMap ItemConfiguration::reload() {
    sync_->signalChange();
    qojsonconfig::ChangeMap changes;
    sync_->waitForChanges(changes);
    return changes;
}

}  // namespace item_test
