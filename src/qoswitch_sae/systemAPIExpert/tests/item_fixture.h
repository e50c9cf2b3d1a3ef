// A configuration of our own for item tests: a file with hand-written entries, fake modules for
// the present ones, the synchronized configuration over both, and a reader of bag tags.
#pragma once

#include <memory>
#include <string>

#include "config_fixture.h"
#include "qojsonconfig/alias_factory.h"
#include "qojsonconfig/lockable_file.h"
#include "qojsonconfig/synchronized_configuration.h"
#include "qoswitch_sae/expert_configuration.h"
#include "qoswitch_sae/switch_item.h"
#include "sysapicpp/property_bag_handle.h"

namespace item_test {

// The bag's value under tag as "i:1", "u:2", "b:1", "s:text", or "<none>".
std::string tagText(const sysapicpp::PropertyBagHandle& bag, ULONG tag);

// The key of a file entry that no module backs ("PCI:...&SUBSYS_1A51<id>.../0000:00:<slot>:00").
std::string absentKey(unsigned slot);

class ItemConfiguration {
public:
    // Writes the file from the given "devices" members (JSON text without braces), then loads it
    // with the given modules present.
    ItemConfiguration(const std::string& devices, std::vector<config_test::FakeModule> modules);
    ~ItemConfiguration();

    qojsonconfig::SynchronizedConfiguration& sync() { return *sync_; }
    config_test::FakeFactory& modules() { return factory_; }
    // The set-up of the items' renames: this configuration's own file, modules and providers.
    qoswitch_sae::EditingSetUp& editing();
    // Reloads after a change of the modules, answering the changes.
    qojsonconfig::ChangeMap reload();

private:
    std::string path_;
    config_test::FakeFactory factory_;
    qojsonconfig::PXIAliasFactory aliases_{nullptr, "Switch"};
    qoswitch_sae::AttributeProvider provider_{aliases_, nullptr};
    std::unique_ptr<qojsonconfig::LockableFile> file_;
    std::unique_ptr<qojsonconfig::SynchronizedConfiguration> sync_;
    std::unique_ptr<qoswitch_sae::EditingSetUp> editing_;
};

}  // namespace item_test
