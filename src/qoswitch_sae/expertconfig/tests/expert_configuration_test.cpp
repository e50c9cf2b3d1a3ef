// The expert's configuration set-up against a device host with modules: the device enumeration,
// the bus and device properties the test driver publishes, and the PXI stand-in.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include <standin/machine_root.h>

#include "device_test_support.h"
#include "qojsonconfig/configuration.h"
#include "qojsonconfig/synchronized_configuration.h"
#include "qoswitch_sae/expert_configuration.h"
#include "qosysq/utf.h"

namespace {

// Turns the Windows path that the configuration code builds into the real path behind it, so that
// the fixture can create, delete and read the file directly.
std::filesystem::path hostPath(const std::string& windowsPath) {
    std::filesystem::path path;
    DWORD error = 0;
    standin::hostPathOf(qosysq::utf8ToUtf16(windowsPath), path, error);
    return path;
}

std::string printed(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (item == nullptr) return "<none>";
    char* text = cJSON_PrintUnformatted(item);
    std::string result = text;
    // cJSON allocated the text, so it has to be released with cJSON's own function after the copy.
    cJSON_free(text);
    return result;
}

class ExpertConfigurationOnModules : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = hostPath(qoswitch_sae::configurationFolder());
        std::filesystem::create_directories(folder_);
        // A file left by an earlier test would spoil the defaults, because TopologyProvider keeps
        // a topology that it finds there.
        std::filesystem::remove(folder_ / "qoswitch.config");
    }
    void TearDown() override {
        // Done here and not in the test body, so that a failed ASSERT cannot leave the library
        // hidden for the tests that follow.
        unsetenv("STANDIN_HIDDEN_LIBRARIES");
        // Still null when a test ended before start().
        if (host_) {
            EXPECT_EQ(host_->stop(), 0) << host_->log();
        }
    }
    void start(const std::vector<std::string>& modules) {
        host_ = std::make_unique<devhost_test::HostProcess>(modules);
    }
    // One transaction through the set-up; the written file, parsed.
    cJSON* loadFile(qoswitch_sae::ExpertConfiguration& setUp) {
        // The Configuration below gets a scope of its own so that its destructor has run before
        // the file is read back.
        std::unique_ptr<qojsonconfig::DeviceIteratorInterface> devices(setUp.iteratorFactory().createIterator());
        { qojsonconfig::Configuration configuration(setUp.lockableFile(), *devices, setUp.attributeProvider()); }
        std::ifstream in(folder_ / "qoswitch.config");
        std::ostringstream text;
        text << in.rdbuf();
        // Null when the text does not parse, which the tests check; otherwise the caller owns the
        // tree and must call cJSON_Delete.
        return cJSON_Parse(text.str().c_str());
    }
    // The entry of the module of a model (the test driver gives every module the same serial).
    static const cJSON* entryOfModel(const cJSON* file, std::uint32_t deviceId) {
        const cJSON* devices = cJSON_GetObjectItemCaseSensitive(file, "devices");
        // A file without "devices" starts the loop at null and falls through to the null return.
        for (const cJSON* entry = devices == nullptr ? nullptr : devices->child; entry != nullptr; entry = entry->next) {
            // Compared as decimal text: 0x7A21 is looked up as "31265" and 0x7A11 as "31249".
            if (printed(entry, "device_id") == std::to_string(deviceId)) return entry;
        }
        return nullptr;
    }

    std::filesystem::path folder_;
    std::unique_ptr<devhost_test::HostProcess> host_;
};

TEST_F(ExpertConfigurationOnModules, PxiAliasesAndChassisNumbersComeFromThePxiLibrary) {
    // The second module has a chassis and slot too, but pxi=none keeps it out of the PXI library's
    // answers, so it has to fall back to a numbered alias and -1 for both places.
    start({"model=TK21,chassis=1,slot=2,serial=A1", "model=TK11,chassis=1,slot=3,serial=B2,pxi=none"});
    qoswitch_sae::ExpertConfiguration setUp;
    ASSERT_EQ(setUp.pxiStatus().code, 0);
    ASSERT_NE(setUp.pxiLibrary(), nullptr);
    cJSON* file = loadFile(setUp);
    ASSERT_NE(file, nullptr);
    const cJSON* inChassis = entryOfModel(file, 0x7A21);
    const cJSON* outside = entryOfModel(file, 0x7A11);
    ASSERT_NE(inChassis, nullptr);
    ASSERT_NE(outside, nullptr);
    // Chassis 1 and slot 2 of the first module make up this alias.
    EXPECT_EQ(printed(inChassis, "alias"), "\"PXI1Slot2\"");
    EXPECT_EQ(printed(inChassis, "pxi_chassis_number"), "1");
    EXPECT_EQ(printed(inChassis, "pxi_slot_number"), "2");
    EXPECT_EQ(printed(inChassis, "configured_topology"), "\"TK21/2-Wire 4x64 Matrix\"");
    EXPECT_EQ(printed(inChassis, "serial_number"), "\"FFFFFFFF\"");  // what the test driver publishes
    EXPECT_EQ(printed(inChassis, "subsystem_id"), std::to_string(0x7A21));
    EXPECT_EQ(printed(outside, "alias"), "\"Switch1\"");
    EXPECT_EQ(printed(outside, "pxi_chassis_number"), "-1");
    EXPECT_EQ(printed(outside, "pxi_slot_number"), "-1");
    cJSON_Delete(file);
}

TEST_F(ExpertConfigurationOnModules, WithoutThePxiLibraryAliasesAreNumberedAndPlacesUnknown) {
    // Must precede the construction of setUp, whose constructor loads the library.
    setenv("STANDIN_HIDDEN_LIBRARIES", "qoqpxi", 1);
    start({"model=TK21,chassis=1,slot=2,serial=A1", "model=TK22,chassis=1,slot=3,serial=B2"});
    qoswitch_sae::ExpertConfiguration setUp;
    // A negative code counts as an error, so pxiLibrary() gives null and the set-up still works
    // without PXI data.
    EXPECT_EQ(setUp.pxiStatus().code, -52005);
    EXPECT_EQ(setUp.pxiLibrary(), nullptr);
    cJSON* file = loadFile(setUp);
    ASSERT_NE(file, nullptr);
    // A set, because the test does not fix which module gets which number. It also shows that the
    // aliases differ: two equal ones would collapse into one element and fail the comparison.
    std::set<std::string> aliases;
    for (std::uint32_t model : {0x7A21u, 0x7A22u}) {
        const cJSON* entry = entryOfModel(file, model);
        ASSERT_NE(entry, nullptr) << model;
        aliases.insert(printed(entry, "alias"));
        EXPECT_EQ(printed(entry, "pxi_chassis_number"), "-1");
        EXPECT_EQ(printed(entry, "pxi_slot_number"), "-1");
    }
    EXPECT_EQ(aliases, (std::set<std::string>{"\"Switch1\"", "\"Switch2\""}));
    cJSON_Delete(file);
}

TEST_F(ExpertConfigurationOnModules, UnpluggingAndReplugginAreReportedAsChanges) {
    start({"model=TK21,chassis=1,slot=2,serial=A1", "model=TK11,chassis=1,slot=3,serial=B2"});
    qoswitch_sae::ExpertConfiguration setUp;
    // Built from references into setUp, which is declared first and therefore outlives it.
    qojsonconfig::SynchronizedConfiguration sync(setUp.lockableFile(), setUp.iteratorFactory(), setUp.attributeProvider());
    const auto before = sync.snapshot();
    ASSERT_EQ(before->entries().size(), 2u);
    std::string keyOfB;
    for (const auto& [key, entry] : before->entries()) {
        // The key is found by model, since the test driver gives all modules the same serial.
        if (entry->requireU32(qojsonconfig::Source::FileBacked, "device_id") == 0x7A11) keyOfB = key;
        EXPECT_TRUE(entry->requireBool(qojsonconfig::Source::RunTime, "is_present"));
    }
    bool ok = false;
    host_->control("remove B2", &ok);
    ASSERT_TRUE(ok);
    // The removal takes effect in another process, so the test polls until one interface path is
    // left before it signals; signalling earlier could compare against the old device list.
    ASSERT_TRUE(devhost_test::eventually([] { return devhost_test::interfacePaths().size() == 1; }));
    sync.signalChange();
    qojsonconfig::ChangeMap changes;
    ASSERT_TRUE(sync.waitForChanges(changes));
    // Exact equality also shows that the module left in place is not reported.
    EXPECT_EQ(changes, (qojsonconfig::ChangeMap{{qojsonconfig::kDeviceChanged, {keyOfB}}}));
    // Unplugging does not drop the entry: it can still be fetched by its key and only its presence
    // turns false.
    EXPECT_FALSE(sync.snapshot()->getEntry(keyOfB).requireBool(qojsonconfig::Source::RunTime, "is_present"));

    // Same model, slot and serial as before, so the module must be matched to its old entry: the
    // change below names the same key and not a new device.
    host_->control("add model=TK11,chassis=1,slot=3,serial=B2", &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(devhost_test::eventually([] { return devhost_test::interfacePaths().size() == 2; }));
    sync.signalChange();
    ASSERT_TRUE(sync.waitForChanges(changes));
    EXPECT_EQ(changes, (qojsonconfig::ChangeMap{{qojsonconfig::kDeviceChanged, {keyOfB}}}));
}

}  // namespace
