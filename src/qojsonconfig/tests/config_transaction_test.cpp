// The configuration transaction on a file of the test's machine root, with modules of our own.
#include <gtest/gtest.h>

#include <boost/numeric/conversion/cast.hpp>

#include <string>

#include "config_fixture.h"
#include "qoerr/exception.h"
#include "qojsonconfig/configuration.h"
#include "qojsonconfig/lockable_file.h"
#include "qoswitch_sae/expert_configuration.h"

namespace config_test {
namespace {

// Runs whole transactions against one file: a test writes the file's content, chooses the modules,
// loads, and compares the resulting text or the data in memory. Each call of load() opens the file
// afresh, so a second call shows what a later transaction makes of the first one's output.
class ConfigTransaction : public ::testing::Test {
protected:
    void SetUp() override { path_ = configPath(); }

    // One transaction; answers the file's content afterwards.
    std::string load() {
        qojsonconfig::LockableFile file(path_.c_str());
        std::unique_ptr<qojsonconfig::DeviceIteratorInterface> devices(factory_.createIterator());
        // Construction alone reads the file, merges the modules and writes the result. The text is
        // read while the object still lives, so it shows what the constructor wrote and nothing
        // that destruction might add.
        qojsonconfig::Configuration configuration(file, *devices, *provider_);
        return readFile(path_);
    }
    void setModules(std::vector<FakeModule> modules) { factory_.modules = std::move(modules); }

    std::string path_;
    FakeFactory factory_;
    qojsonconfig::SimpleAliasFactory switchAliases_{"Switch"};
    qojsonconfig::PXIAliasFactory aliases_{nullptr, "Switch"};
    // Member initializers run in declaration order, so aliases_ must stay above provider_, which
    // is constructed from it.
    std::unique_ptr<qoswitch_sae::AttributeProvider> provider_ =
        std::make_unique<qoswitch_sae::AttributeProvider>(aliases_, nullptr);
};

TEST_F(ConfigTransaction, AMissingFileIsCreatedFromTheTemplateAndWrittenOnce) {
    ASSERT_FALSE(fileExists(path_));
    const std::string first = load();
    Json written(first);
    ASSERT_NE(written.root, nullptr) << first;
    EXPECT_EQ(member(written.root, "version"), "1");
    EXPECT_EQ(member(written.root, "oldest_compatible_version"), "1");
    EXPECT_EQ(member(written.root, "devices"), "{}");
    EXPECT_FALSE(fileExists(path_ + ".journal"));
    // The created file already has the content a load would produce, so loading it again leaves
    // the text as it was.
    EXPECT_EQ(load(), first);
}

TEST_F(ConfigTransaction, NewModulesGetFullEntriesAtTheEndAndRunTimeMembersStayInMemory) {
    const FakeModule a = makeModule(1, 2, "A1");
    const FakeModule b = makeModule(1, 3, "B2", 0x7A00);  // no model
    // The stored entry has no module and a member of its own, "mine", and the top level has the
    // unknown member "extra". Unknown members survive inside an entry but not beside "devices".
    writeFile(path_, R"({"version":1,"devices":{"PCI:zz-stored":{"alias":"Kept","mine":[1,2]}},"extra":true})");
    setModules({a, b});
    const std::string text = load();
    Json written(text);
    ASSERT_NE(written.root, nullptr);
    EXPECT_EQ(member(written.root, "extra"), "<none>");  // unknown top-level members go
    EXPECT_EQ(member(written.root, "oldest_compatible_version"), "1");
    const cJSON* first = written.devices()->child;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->string, "PCI:zz-stored");
    EXPECT_EQ(member(first, "mine"), "[1,2]");
    EXPECT_EQ(member(first, "alias"), "\"Kept\"");
    // Members the stored entry lacked are filled with defaults: empty strings for topology and
    // serial number, -1 for the chassis number.
    EXPECT_EQ(member(first, "configured_topology"), "\"\"");
    EXPECT_EQ(member(first, "serial_number"), "\"\"");
    EXPECT_EQ(member(first, "pxi_chassis_number"), "-1");
    // Stored entries keep their place, and new modules are appended in the iterator's order, a
    // before b.
    EXPECT_STREQ(first->next->string, a.resource.c_str());
    EXPECT_STREQ(first->next->next->string, b.resource.c_str());

    const cJSON* entryA = written.entry(a.resource);
    // The table is in the order in which members are written; the loop below compares names by
    // position as well as values.
    const std::pair<const char*, const char*> expected[] = {
        {"configured_topology", "\"TK21/2-Wire 4x64 Matrix\""}, {"alias", "\"Switch1\""},
        {"serial_number", "\"A1\""},                  {"simulated", "false"},
        {"debug_session_configuration", "1"},          {"debug_session_server_is_out_of_process", "false"},
        {"device_id", "31265"}, {"subsystem_id", "31265"},
        {"pxi_chassis_number", "-1"},                  {"pxi_slot_number", "-1"}};
    int index = 0;
    for (const cJSON* item = entryA->child; item != nullptr; item = item->next, ++index) {
        // Stops before an eleventh member would index past the table; the check after the loop
        // catches an entry with too few.
        ASSERT_LT(index, 10);
        EXPECT_STREQ(item->string, expected[index].first);
        EXPECT_EQ(member(entryA, item->string), expected[index].second) << item->string;
    }
    EXPECT_EQ(index, 10);
    EXPECT_EQ(member(written.entry(b.resource), "configured_topology"), "\"\"");
    // Alias numbers follow the new modules: a took Switch1 and b gets Switch2 even without a
    // model, while the stored entry's "Kept" uses up no number.
    EXPECT_EQ(member(written.entry(b.resource), "alias"), "\"Switch2\"");
    // Searching the raw text finds a run-time name at whatever depth it was written.
    for (const char* runTime : {"is_present", "interface_path", "pci_bus", "pci_link_width"}) {
        EXPECT_EQ(text.find(runTime), std::string::npos) << runTime;
    }
}

TEST_F(ConfigTransaction, TheDataHoldsRunTimeMembersAndAbsentEntriesKeepTheirStoredValues) {
    // K has no module, so its values can come only from the file or from defaults. It is marked
    // simulated, which makes it count as present.
    writeFile(path_, R"({"version":1,"devices":{"K":{"pxi_chassis_number":3,"pxi_slot_number":4.7,"simulated":true}}})");
    const FakeModule a = makeModule(2, 5, "S5");
    setModules({a});
    qojsonconfig::LockableFile file(path_.c_str());
    std::unique_ptr<qojsonconfig::DeviceIteratorInterface> devices(factory_.createIterator());
    qojsonconfig::Configuration configuration(file, *devices, *provider_);
    const auto& stored = configuration.data().getEntry("K");
    EXPECT_EQ(member(stored.runTime(), "is_present"), "true");  // simulated
    EXPECT_EQ(member(stored.runTime(), "interface_path"), "\"\"");
    // Without a module the defaults differ by member: the bus becomes 0, but the maximum link
    // width becomes -1.
    EXPECT_EQ(member(stored.runTime(), "pci_bus"), "0");
    EXPECT_EQ(member(stored.runTime(), "pci_max_link_width"), "-1");
    EXPECT_EQ(member(stored.fileBacked(), "pxi_chassis_number"), "3");
    // The fraction is cut off, not rounded: 4.7 becomes 4.
    EXPECT_EQ(member(stored.fileBacked(), "pxi_slot_number"), "4");
    EXPECT_EQ(member(stored.fileBacked(), "alias"), "<none>");  // no module: no alias
    const auto& present = configuration.data().getEntry(a.resource);
    EXPECT_EQ(member(present.runTime(), "is_present"), "true");
    // member() gives JSON text, which doubles each backslash, and the C++ literal doubles them
    // again: eight in the source are four in JSON and two in the path.
    EXPECT_EQ(member(present.runTime(), "interface_path"), "\"\\\\\\\\?\\\\PCI#S5\"");
    EXPECT_EQ(member(present.runTime(), "pci_bus"), "2");
    EXPECT_EQ(member(present.runTime(), "pci_device"), "5");
    EXPECT_EQ(member(present.runTime(), "pci_link_width"), "1");
    EXPECT_EQ(member(present.runTime(), "pci_max_link_width"), "4");
}

TEST_F(ConfigTransaction, ASecondLoadAndHandReorderedMembersWriteNothing) {
    setModules({makeModule(1, 2, "A1")});
    // The first load fills in every default, so the reordered text below lacks nothing that a
    // merge would have to add.
    load();
    // The same content by hand: members in another order, other white space.
    Json parsed(readFile(path_));
    std::string reordered = "{\"devices\":{";
    const cJSON* entry = parsed.devices()->child;
    reordered += "\"" + std::string(entry->string) + "\":{";
    std::vector<const cJSON*> members;
    // Inserting at the front reverses the order, so members a, b, c come out as c, b, a.
    for (const cJSON* m = entry->child; m != nullptr; m = m->next) members.insert(members.begin(), m);
    for (std::size_t i = 0; i < members.size(); ++i) {
        reordered += (i ? "," : "") + std::string("\"") + members[i]->string + "\":" + member(entry, members[i]->string);
    }
    reordered += "}}, \"oldest_compatible_version\":1, \"version\":1}";
    writeFile(path_, reordered);
    // Any rewrite would restore the usual order and white space, so identical bytes show that the
    // decision to write compares content, not text.
    EXPECT_EQ(load(), reordered);
    EXPECT_EQ(load(), reordered);
}

TEST_F(ConfigTransaction, UserEditsSurviveAndRefreshedMembersFollowTheModule) {
    const FakeModule a = makeModule(1, 2, "A1");
    setModules({a});
    load();
    Json first(readFile(path_));
    std::string edited = readFile(path_);
    // ASSERT_NE leaves only this lambda, not the test; a text that isn't found is reported as a
    // failure and the edit is skipped.
    const auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = edited.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        edited.replace(at, from.size(), to);
    };
    replace("\"Switch1\"", "\"MyName\"");
    replace("\"TK21/2-Wire 4x64 Matrix\"", "\"Mine/Edited\"");
    // Alias and topology belong to the user once stored, whereas the serial number is taken from
    // the module at each load, so "OLD" must turn back into "A1".
    replace("\"A1\"", "\"OLD\"");
    writeFile(path_, edited);
    Json second(load());
    const cJSON* entry = second.entry(a.resource);
    EXPECT_EQ(member(entry, "alias"), "\"MyName\"");
    EXPECT_EQ(member(entry, "configured_topology"), "\"Mine/Edited\"");
    EXPECT_EQ(member(entry, "serial_number"), "\"A1\"");
}

struct BadFile {
    const char* content;
    std::int32_t code;  // 0: the numeric-conversion error
};

// ConfigTransaction already derives from ::testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class ConfigBadFiles : public ConfigTransaction, public ::testing::WithParamInterface<BadFile> {};

TEST_P(ConfigBadFiles, AreRefusedWithTheirCodeAndKeptByteForByte) {
    writeFile(path_, GetParam().content);
    // With a new module present, a successful load would have to write, so an unchanged file shows
    // that the refusal came before any write.
    setModules({makeModule(1, 2, "A1")});
    if (GetParam().code == 0) {
        // The Boost conversion error derives from std::bad_cast, so the base class is enough to
        // catch it.
        EXPECT_THROW(load(), std::bad_cast);
    } else {
        try {
            load();
            ADD_FAILURE() << "loaded";
        } catch (const qoerr::Exception& e) {
            EXPECT_EQ(e.status().code, GetParam().code) << e.what();
        }
    }
    EXPECT_EQ(readFile(path_), GetParam().content);
    EXPECT_FALSE(fileExists(path_ + ".journal"));
}

// Version 2 alone is refused like an oldest compatible version of 2, so a file without that member
// is judged by its version. -1 and 4294967296, which is 2 to the power of 32, lie just outside an
// unsigned 32-bit number and fail in the conversion. The other rows separate a wrong type
// (-52004), broken text (-52005), a missing member (-52006) and a repeated key (-52013).
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigBadFiles,
    ::testing::Values(BadFile{R"({"version":0,"devices":{}})", static_cast<std::int32_t>(0xBFFA917E)},
                      BadFile{R"({"version":1,"oldest_compatible_version":2,"devices":{}})",
                              static_cast<std::int32_t>(0xBFFA917D)},
                      BadFile{R"({"version":2,"devices":{}})", static_cast<std::int32_t>(0xBFFA917D)},
                      BadFile{R"({"version":-1,"devices":{}})", 0},
                      BadFile{R"({"version":4294967296,"devices":{}})", 0},
                      BadFile{R"({"version":"1","devices":{}})", -52004},
                      BadFile{R"({"devices":{}})", -52006},
                      BadFile{R"({"version":1,"devices":{)", -52005},
                      BadFile{R"({"version":1})", -52006},
                      BadFile{R"({"version":1,"devices":[]})", -52004},
                      BadFile{R"({"version":1,"devices":{"k":{},"k":{}}})", -52013},
                      BadFile{R"({"version":1,"devices":{"k":5}})", -52004}));

// Version 5 loads because its oldest compatible version is 1, and 1.9 loads because it is cut to
// 1. The save then puts the writer's own version in place of either.
TEST_F(ConfigTransaction, VersionsThatLoadAreWrittenAsOne) {
    for (const char* content : {R"({"version":5,"oldest_compatible_version":1,"devices":{}})",
                                R"({"version":1.9,"devices":{}})"}) {
        writeFile(path_, content);
        Json written(load());
        EXPECT_EQ(member(written.root, "version"), "1") << content;
        EXPECT_EQ(member(written.root, "oldest_compatible_version"), "1") << content;
    }
}

TEST_F(ConfigTransaction, VersionErrorsCarryTheThreeUsages) {
    writeFile(path_, R"({"version":0,"devices":{}})");
    try {
        load();
        FAIL();
    } catch (const qoerr::Exception& e) {
        const std::string details = e.what();
        EXPECT_NE(details.find("\"error_constant\":\"qovkl::kErrorSoftwareTooNewForFile\""), std::string::npos) << details;
        EXPECT_NE(details.find("\"file\":\"ConfigurationHelper\""), std::string::npos) << details;
        const auto version = details.find("kUsageTypeFileVersion");
        const auto supported = details.find("kUsageTypeSupportedVersion");
        const auto oldest = details.find("kUsageTypeOldestCompatibleVersion");
        // Comparing positions checks the order in which the usages are listed: file version,
        // supported version, oldest compatible version.
        EXPECT_TRUE(version < supported && supported < oldest) << details;
    }
}

TEST_F(ConfigTransaction, KeysThatDifferOnlyInCaseAreDifferentEntries) {
    const FakeModule a = makeModule(1, 2, "A1");
    std::string lower = a.resource;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    writeFile(path_, "{\"version\":1,\"devices\":{\"" + lower + "\":{\"alias\":\"Old\"}}}");
    setModules({a});
    qojsonconfig::LockableFile file(path_.c_str());
    std::unique_ptr<qojsonconfig::DeviceIteratorInterface> devices(factory_.createIterator());
    qojsonconfig::Configuration configuration(file, *devices, *provider_);
    // cJSON_GetObjectItem ignores letter case, so a merge that relied on it would take the
    // lower-case entry for the module's and end with one entry instead of two.
    ASSERT_EQ(configuration.data().entries().size(), 2u);
    EXPECT_EQ(member(configuration.data().getEntry(lower).fileBacked(), "alias"), "\"Old\"");
    EXPECT_EQ(member(configuration.data().getEntry(a.resource).fileBacked(), "alias"), "\"Switch1\"");
    // Removal must match the exact key too; the module's entry, whose key differs only in case,
    // has to remain.
    configuration.data().removeEntry(lower);
    EXPECT_EQ(configuration.data().entries().size(), 1u);
    EXPECT_EQ(member(configuration.data().getEntry(a.resource).fileBacked(), "alias"), "\"Switch1\"");
}

}  // namespace
}  // namespace config_test
