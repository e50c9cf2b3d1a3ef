// The switch expert driven through the framework stand-in, against a device host with the test
// driver's modules: start, listing, renaming with a lookup from another process, deletion.
#include <gtest/gtest.h>

#include <standin/expert_calls.h>
#include <standin/device_notifications.h>
#include <standin/expert_install.h>
#include <standin/sysapi_control.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "device_test_support.h"
#include "expert_test_support.h"
#include "qoerr/exception.h"
#include "qoswitch_sae/system_api_expert_info.h"
#include "sass/system_api_helper.h"
#include "sysapicpp/com_object.h"
#include "zr9test/child_process.h"

extern "C" HRESULT qosysInstantiateFramework2(ULONG, ULONG, IvkSysFramework**);
extern "C" HRESULT qosysInstantiateFramework3(ULONG, ULONG, ULONG, const OLECHAR*, IvkSysFramework**);

namespace {

using namespace expert_test;
using standin::sysapi::ExpertCalls;
using standin::sysapi::ExpertInterface;

constexpr ULONG kUserName = 0x0101F000u;
constexpr ULONG kInterfacePath = 0x1000A000u;
constexpr ULONG kPresence = 0x01024000u;
constexpr HRESULT kInvalidName = static_cast<HRESULT>(0x8004037Au);
constexpr HRESULT kNameUsed = static_cast<HRESULT>(0x8004037Bu);
constexpr HRESULT kNoSuchItem = static_cast<HRESULT>(0x80040375u);
constexpr HRESULT kItemPresent = static_cast<HRESULT>(0x8004038Fu);

const std::vector<std::string> kTwoModules = {"model=TK21,chassis=1,slot=2,serial=A1",
                                              "model=TK11,chassis=1,slot=3,serial=B2"};

// A process that looks a name up through the plug-in's helper when the test sends it (the name,
// then '\n'), and reports the device interface path it found, or "error <code>".
const zr9test::ChildBody kLookup("ExpertThroughFramework.lookup", [](const zr9test::ChildLink& link) {
    for (;;) {
        std::string name;
        for (int byte = link.awaitByte(); byte != '\n'; byte = link.awaitByte()) {
            if (byte < 0) return 0;
            name += static_cast<char>(byte);
        }
        try {
            sass::SystemAPIHelper helper(name.c_str(), sass::kSwitchExpertName);
            link.reportLine(helper.getDeviceInterfacePath());
        } catch (const qoerr::Exception& failure) {
            link.reportLine("error " + std::to_string(failure.status().code));
        } catch (const std::exception& failure) {
            link.reportLine(std::string("error ") + failure.what());
        }
    }
});

// The configuration file's key of an item name (the name with its first '-' as '/').
std::string keyOf(std::string name) {
    const auto dash = name.find('-');
    if (dash != std::string::npos) name[dash] = '/';
    return name;
}

class ExpertThroughFramework : public ::testing::Test {
protected:
    // Every test starts from an empty configuration folder: the file keeps the entries of modules
    // that left, so one an earlier test wrote would show as an extra item.
    void SetUp() override {
        removeConfigFolder();
        standin::sysapi::installSwitchExpert();
    }
    void TearDown() override {
        standin_sysapi_unloadExpert(u"ru-vezava");
        if (host_) {
            EXPECT_EQ(host_->stop(), 0) << host_->log();
        }
        removeConfigFolder();
    }
    static void removeConfigFolder() {
        std::error_code error;
        std::filesystem::remove_all(configFile().parent_path(), error);
        ASSERT_FALSE(error) << error.message();
    }
    void startHost(const std::vector<std::string>& modules) {
        host_ = std::make_unique<devhost_test::HostProcess>(modules);
    }
    // The framework's second entry form loads and initialises the registered expert.
    void startFramework() {
        ASSERT_EQ(qosysInstantiateFramework3(1, 0, 2, u"ru-vezava", framework_.out()), S_OK);
        ASSERT_TRUE(framework_);
    }
    std::vector<std::string> itemNames() {
        std::vector<std::string> names;
        EXPECT_EQ(calls_.itemNames(names), S_OK);
        return names;
    }

    ExpertCalls calls_;
    sysapicpp::ComPtr<IvkSysFramework> framework_;
    std::unique_ptr<devhost_test::HostProcess> host_;
};

TEST_F(ExpertThroughFramework, IdentityStartsNothingAndTheFirstListingStartsTheExpertOnEveryModule) {
    startHost(kTwoModules);
    const int threads = threadCount();
    startFramework();
    ExpertInterface<IvkSysExpert2> expert(u"ru-vezava", IID_IvkSysExpert2);
    ASSERT_NE(expert.get(), nullptr);
    GUID id{};
    EXPECT_EQ(expert->GetExpertId(&id), S_OK);
    EXPECT_TRUE(id == qoswitch_sae::SystemAPIExpertInfo::kExpertId);
    BSTR text = nullptr;
    EXPECT_EQ(expert->GetDisplayName(&text), S_OK);
    EXPECT_EQ(standin::sysapi::takeText(text), "RU-VEZAVA");
    EXPECT_EQ(expert->GetVersion(&text), S_OK);
    EXPECT_EQ(standin::sysapi::takeText(text), "18.1");
    EXPECT_EQ(expert->GetExpertName(&text), S_OK);
    EXPECT_EQ(standin::sysapi::takeText(text), "ru-vezava");
    EXPECT_EQ(threadCount(), threads) << "loading and identity start no thread";

    const std::vector<std::string> names = itemNames();
    ASSERT_EQ(names.size(), 2u);
    const std::string file = readConfig();
    for (const std::string& name : names) {
        EXPECT_EQ(name.rfind("PCI:VEN_", 0), 0u) << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_NE(file.find(keyOf(name)), std::string::npos) << "the file holds the key of " << name;
        EXPECT_FALSE(calls_.itemString(name, kInterfacePath).empty());
    }
    EXPECT_EQ(threadsNamed("qoswitch_sae::Worker"), 2);
    EXPECT_EQ(threadsNamed("qoswitch_sae"), 2) << "the configuration-change thread and the folder monitor";
}

TEST_F(ExpertThroughFramework, FirstCallsFromTwoThreadsCreateOneExpert) {
    startHost(kTwoModules);
    startFramework();
    std::atomic<bool> go{false};
    std::atomic<int> listed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            std::vector<std::string> names;
            if (calls_.itemNames(names) == S_OK && names.size() == 2) ++listed;
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(threadsNamed("qoswitch_sae::Worker"), 2);
}

TEST_F(ExpertThroughFramework, RenameFollowsTheRulesAndAForcedAliasIsFoundFromAnotherProcess) {
    startHost(kTwoModules);
    zr9test::ChildProcess lookup(kLookup);
    startFramework();
    const std::vector<std::string> names = itemNames();
    ASSERT_EQ(names.size(), 2u);
    const std::string& first = names[0];
    const std::string& second = names[1];
    const std::string secondAlias = calls_.itemString(second, kUserName);
    ASSERT_FALSE(secondAlias.empty());

    for (const char* bad : {"_lead", "with space", "semi;colon", ""}) {
        EXPECT_EQ(calls_.rename(first, bad, 0).result, kInvalidName) << bad;
    }
    EXPECT_EQ(calls_.rename(first, std::string(255, 'a'), 0).result, kInvalidName);
    EXPECT_EQ(calls_.rename(first, secondAlias, 0).result, kNameUsed);
    const std::string untouched = readConfig();

    const auto forced = calls_.rename(first, secondAlias, 1);
    ASSERT_EQ(forced.result, S_OK);
    EXPECT_EQ(forced.flag, 1u);
    EXPECT_EQ(forced.text, second) << "the other item's name comes back";
    EXPECT_EQ(calls_.itemString(first, kUserName), secondAlias);
    const std::string suffixed = calls_.itemString(second, kUserName);
    EXPECT_NE(suffixed, secondAlias);
    EXPECT_EQ(suffixed.rfind(secondAlias, 0), 0u) << suffixed;
    EXPECT_NE(readConfig(), untouched);

    for (char c : secondAlias + "\n") lookup.send(c);
    EXPECT_EQ(lookup.nextLine(), calls_.itemString(first, kInterfacePath));
    for (char c : suffixed + "\n") lookup.send(c);
    EXPECT_EQ(lookup.nextLine(), calls_.itemString(second, kInterfacePath));
}

// The item's presence as its bag holds it now (-1 when the bag cannot be read).
LONG presenceOf(const ExpertCalls& calls, const std::string& name) {
    IvkSysPropertyBag* bag = nullptr;
    if (FAILED(calls.itemBag(name, &bag)) || bag == nullptr) return -1;
    LONG present = -1;
    bag->GetI32(kPresence, &present);
    bag->Release();
    return present;
}

// The configuration file as a reader that keeps the file's rule reads it: under a shared lock
// of the whole file (every writer holds the exclusive one while it writes).
std::string readConfigLocked() {
    const std::u16string path = standin::sysapi::switchExpertFolder() + u"\\qoswitch.config";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    constexpr DWORD kWhole = 0xFFFFFFFFu;  // both halves of the largest length
    OVERLAPPED whole{};
    std::string text;
    if (LockFileEx(file, 0, 0, kWhole, kWhole, &whole)) {
        char buffer[4096];
        DWORD count = 0;
        while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) text.append(buffer, count);
        UnlockFileEx(file, 0, kWhole, kWhole, &whole);
    }
    CloseHandle(file);
    return text;
}

// The alias of the entry under key in a configuration text; "<invalid>" when the text is no
// JSON, "<none>" when the entry or its alias is missing.
std::string aliasIn(const std::string& text, const std::string& key) {
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    if (root == nullptr) return "<invalid>";
    const cJSON* alias = cJSON_GetObjectItemCaseSensitive(
        cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root, "devices"), key.c_str()), "alias");
    std::string value = cJSON_IsString(alias) ? alias->valuestring : "<none>";
    cJSON_Delete(root);
    return value;
}

// The round of a rename's alias ("alpha17" -> 17), -1 for any other alias.
int roundOf(const std::string& alias, const std::string& stem) {
    if (alias.rfind(stem, 0) != 0 || alias.size() == stem.size()) return -1;
    return std::stoi(alias.substr(stem.size()));
}

constexpr int kRenameRounds = 50;
const char* const kStems[2] = {"alpha", "beta"};

// Loads the expert on the two modules and renames the item of its first argument's index (in
// name order) kRenameRounds times: reports the item, then "done" or what failed; keeps the expert
// loaded until the test sends a byte.
const zr9test::ChildBody kRenamer("ExpertThroughFramework.renamer", [](const zr9test::ChildLink& link) {
    const auto which = static_cast<std::size_t>(std::stoi(link.argument(0)));
    sysapicpp::ComPtr<IvkSysFramework> framework;
    if (qosysInstantiateFramework3(1, 0, 2, u"ru-vezava", framework.out()) != S_OK) return 2;
    ExpertCalls calls;
    std::vector<std::string> names;
    if (calls.itemNames(names) != S_OK || names.size() != 2) {
        link.reportLine("listed " + std::to_string(names.size()) + " items");
        return 3;
    }
    std::sort(names.begin(), names.end());
    const std::string& item = names[which];
    link.reportLine(item);
    std::string outcome = "done";
    for (int round = 0; round < kRenameRounds && outcome == "done"; ++round) {
        const std::string alias = kStems[which] + std::to_string(round);
        const auto answer = calls.rename(item, alias, 0);
        if (answer.result != S_OK) outcome = "rename " + alias + " failed: " + std::to_string(answer.result);
    }
    // The items follow the file through the change thread: the last rename shows.
    const std::string last = kStems[which] + std::to_string(kRenameRounds - 1);
    if (outcome == "done" && !devhost_test::eventually([&] { return calls.itemString(item, kUserName) == last; }, 20)) {
        outcome = "the item never showed " + last;
    }
    link.reportLine(outcome);
    link.awaitByte();  // keeps the expert loaded until the test has read the end state
    standin_sysapi_unloadExpert(u"ru-vezava");
    return outcome == "done" ? 0 : 4;
});

// Two processes, each with the expert loaded on the same two modules, rename one module each, 50
// times, while this process reads the file: every read is whole JSON, no module's alias ever goes
// back to an older round (a rename lost under the other process's write), and each process's
// item ends showing its last rename.
TEST_F(ExpertThroughFramework, TwoProcessesRenamingAtOnceLoseNoRenameAndTheFileStaysWhole) {
    constexpr int kRounds = kRenameRounds;
    const std::string stems[2] = {kStems[0], kStems[1]};
    startHost(kTwoModules);
    const auto first = std::make_unique<zr9test::ChildProcess>(kRenamer, std::vector<std::string>{"0"});
    const auto second = std::make_unique<zr9test::ChildProcess>(kRenamer, std::vector<std::string>{"1"});
    const std::string items[2] = {first->nextLine(), second->nextLine()};
    for (const std::string& item : items) ASSERT_EQ(item.rfind("PCI:VEN_", 0), 0u) << item;
    const std::string keys[2] = {keyOf(items[0]), keyOf(items[1])};
    ASSERT_NE(keys[0], keys[1]);

    std::atomic<int> finished{0};
    std::string ends[2];
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&, i] {
            // Fifty renames take seconds, more under the sanitizers on a busy machine.
            ends[i] = (i == 0 ? first : second)->nextLine(300000);
            ++finished;
        });
    }
    int reads = 0;
    int invalid = 0;
    int lastRound[2] = {-1, -1};
    std::vector<std::string> wentBack;
    while (finished.load() < 2) {
        const std::string text = readConfigLocked();
        ++reads;
        for (int i = 0; i < 2; ++i) {
            const std::string alias = aliasIn(text, keys[i]);
            if (alias == "<invalid>") {
                ++invalid;
                break;
            }
            const int round = roundOf(alias, stems[i]);
            if (round < lastRound[i]) wentBack.push_back(alias + " after " + stems[i] + std::to_string(lastRound[i]));
            lastRound[i] = std::max(lastRound[i], round);
        }
    }
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(ends[0], "done");
    EXPECT_EQ(ends[1], "done");
    EXPECT_EQ(invalid, 0) << "of " << reads << " reads";
    EXPECT_TRUE(wentBack.empty()) << wentBack.front();
    const std::string last = readConfigLocked();
    EXPECT_EQ(aliasIn(last, keys[0]), "alpha" + std::to_string(kRounds - 1)) << last;
    EXPECT_EQ(aliasIn(last, keys[1]), "beta" + std::to_string(kRounds - 1)) << last;
    first->send('x');
    second->send('x');
    EXPECT_EQ(first->wait(), 0);
    EXPECT_EQ(second->wait(), 0);
}

TEST_F(ExpertThroughFramework, AnArrivalAddsAnEntryAndARemovalKeepsItAbsent) {
    startHost({kTwoModules[0]});
    startFramework();
    ASSERT_EQ(itemNames().size(), 1u);
    bool ok = false;
    host_->control("add model=TK12,chassis=1,slot=3,serial=B2", &ok);
    ASSERT_TRUE(ok);
    ExpertCalls::Notification arrival;
    ASSERT_TRUE(calls_.notification(0, arrival));
    EXPECT_EQ(arrival.kind, 1u);
    ASSERT_EQ(arrival.names.size(), 1u);
    const std::string added = arrival.names[0];
    const std::vector<std::string> names = itemNames();
    EXPECT_NE(std::find(names.begin(), names.end(), added), names.end());
    const std::string file = readConfig();
    EXPECT_NE(file.find(keyOf(added)), std::string::npos);
    EXPECT_NE(file.find("\"PXI1Slot3\""), std::string::npos) << file;
    EXPECT_EQ(calls_.itemString(added, kUserName), "PXI1Slot3");
    EXPECT_EQ(presenceOf(calls_, added), 1);

    host_->control("remove B2", &ok);
    ASSERT_TRUE(ok);
    // The removal is reported as a change of the item (its entry stays). A change of the entry
    // after its arrival is reported the same way, so the removal is the change after which the
    // item reads absent; every notification up to it names the item as changed.
    ExpertCalls::Notification removal;
    LONG present = 1;
    for (ULONG index = 1; present != 0 && calls_.notification(index, removal); ++index) {
        EXPECT_EQ(removal.kind, 3u) << "notification " << index;
        EXPECT_EQ(removal.names, std::vector<std::string>{added}) << "notification " << index;
        present = presenceOf(calls_, added);
    }
    EXPECT_EQ(present, 0) << "the removal was reported";
    EXPECT_NE(readConfig().find(keyOf(added)), std::string::npos) << "the entry stays";
}

TEST_F(ExpertThroughFramework, ASurpriseRemovalReportsTheItemAbsent) {
    startHost(kTwoModules);
    startFramework();
    ASSERT_EQ(itemNames().size(), 2u);
    bool ok = false;
    host_->control("surprise-remove B2", &ok);
    ASSERT_TRUE(ok);
    ExpertCalls::Notification removal;
    ASSERT_TRUE(calls_.notification(0, removal));
    EXPECT_EQ(removal.kind, 3u);
    ASSERT_EQ(removal.names.size(), 1u);
    EXPECT_EQ(presenceOf(calls_, removal.names[0]), 0);
    EXPECT_EQ(itemNames().size(), 2u);
    EXPECT_NE(readConfig().find(keyOf(removal.names[0])), std::string::npos);
}

TEST_F(ExpertThroughFramework, AFailedWindowCreationFailsTheExpertOnceAndTheNextCallStartsIt) {
    startHost({kTwoModules[0]});
    startFramework();
    standin_failNextWindowCreation();
    IvkSysEnumStringList* list = nullptr;
    ExpertInterface<IvkSysExpert2> expert(u"ru-vezava", IID_IvkSysExpert2);
    EXPECT_EQ(expert->GetItemNames(&list), E_FAIL);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(itemNames().size(), 1u);
}

TEST_F(ExpertThroughFramework, APresentModuleStaysAndAnAbsentOneIsDeletedAndReported) {
    const std::string absent = absentKey(1);
    writeDevices(absentEntry(absent, "Gone", false));
    startHost({kTwoModules[0]});
    startFramework();
    const std::vector<std::string> names = itemNames();
    ASSERT_EQ(names.size(), 2u);
    const std::string present = names[0] == itemName(absent) ? names[1] : names[0];
    const std::string before = readConfig();
    EXPECT_EQ(calls_.deleteItem(present, 0).result, kItemPresent);
    EXPECT_EQ(calls_.deleteItem(present, -1).result, kItemPresent);
    EXPECT_EQ(calls_.deleteItem("PCI:VEN_FFFF&DEV_FFFF-0000:00:00:00", 0).result, kNoSuchItem);
    EXPECT_EQ(readConfig(), before);

    EXPECT_EQ(calls_.deleteItem(itemName(absent), 1).result, S_OK);
    EXPECT_EQ(readConfig().find(absent), std::string::npos);
    ExpertCalls::Notification removed;
    ASSERT_TRUE(calls_.notification(0, removed));
    EXPECT_EQ(removed.kind, 2u);
    EXPECT_EQ(removed.names, std::vector<std::string>{itemName(absent)});
    EXPECT_EQ(itemNames(), std::vector<std::string>{present});
}

TEST_F(ExpertThroughFramework, FindItemsAnswersFromTheExpertBesideFixtureItems) {
    startHost(kTwoModules);
    sysapicpp::ComPtr<IvkSysFramework> framework;
    ASSERT_EQ(qosysInstantiateFramework2(1, 0, framework.out()), S_OK);
    // The first form loads the expert when FindItems first asks for its path.
    sysapicpp::ComPtr<IvkSysPropertyBag> filter;
    ASSERT_EQ(framework->CreatePropertyBag(filter.out()), S_OK);
    ASSERT_EQ(filter->SetString(kUserName, u"nobody-has-this"), S_OK);
    sysapicpp::ComPtr<IvkSysEnumItems> items;
    EXPECT_EQ(framework->FindItems(u"//localhost/ru-vezava", 2, filter.get(), items.out()), S_FALSE);

    const std::vector<std::string> names = itemNames();
    ASSERT_EQ(names.size(), 2u);
    const std::string alias = calls_.itemString(names[1], kUserName);
    ASSERT_EQ(filter->SetString(kUserName, standin::sysapi::utf16(alias).c_str()), S_OK);
    ASSERT_EQ(framework->FindItems(u"//localhost/ru-vezava", 2, filter.get(), items.out()), S_OK);
    IvkSysPropertyBag* item = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(items->Next(1, &item, &fetched), S_OK);
    BSTR path = nullptr;
    EXPECT_EQ(item->GetString(kInterfacePath, &path), S_OK);
    EXPECT_EQ(standin::sysapi::takeText(path), calls_.itemString(names[1], kInterfacePath));
    BOOL flag = TRUE;
    EXPECT_EQ(item->GetBool(kVkSysTagFrameworkFlag, &flag), S_OK);
    EXPECT_FALSE(flag);
    item->Release();
    EXPECT_EQ(items->Next(1, &item, &fetched), S_FALSE) << "one item per alias";
}

TEST_F(ExpertThroughFramework, AnExpertThatCannotLoadFailsTheStartAndUnknownNamesStayRefused) {
    sysapicpp::ComPtr<IvkSysFramework> framework;
    EXPECT_EQ(qosysInstantiateFramework3(1, 0, 2, u"someone-else", framework.out()), REGDB_E_CLASSNOTREG);
    // A registration whose library is missing.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek\\qosysapi\\Experts\\broken", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string library = u"no_such_expert.dll";
    const std::u16string id = u"{00000000-0000-0000-0000-000000000000}";
    RegSetValueExW(key, u"Library", 0, REG_SZ, reinterpret_cast<const BYTE*>(library.c_str()),
                   static_cast<DWORD>((library.size() + 1) * 2));
    RegSetValueExW(key, u"ExpertId", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                   static_cast<DWORD>((id.size() + 1) * 2));
    RegCloseKey(key);
    const HRESULT result = qosysInstantiateFramework3(1, 0, 2, u"broken", framework.out());
    EXPECT_TRUE(FAILED(result)) << std::hex << result;
    EXPECT_FALSE(framework);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek\\qosysapi\\Experts\\broken"), ERROR_SUCCESS);
    // The installed expert still starts.
    startFramework();
}

}  // namespace
