// The delayed expert over an expert of the test's own, and the switch expert's tables.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <standin/device_notifications.h>
#include <standin/expert_install.h>

#include "qoerr/exception.h"
#include "qoswitch_sae/system_api_expert.h"
#include "sysapicpp/delayed_expert.h"
#include "zr9test/blocked_waits.h"

namespace {

// Counts its constructions; slow to construct, so that racing first calls meet in the lock.
class CountingExpert : public sysapicpp::Expert {
public:
    // Counts finished constructions only: a failing one throws before it gets to the increment.
    static std::atomic<int> created;
    static std::atomic<int> failures;  // constructions still to fail
    static std::atomic<std::uint32_t> lastLocale;

    explicit CountingExpert(sysapicpp::NotificationHandler&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // With failures at 2, the first construction throws and leaves 1, the second throws and
        // leaves 0, and the third goes through. Attempts that throw are not counted in created.
        if (failures.load() > 0) {
            --failures;
            throw std::runtime_error("cannot construct");
        }
        ++created;
    }
    void getExpertId(GUID&) override {}
    std::string getDisplayName() override { return {}; }
    std::string getVersion() override { return {}; }
    // Assigns the whole vector, so whatever the caller had in it is replaced, not added to.
    void getItemNames(std::vector<std::string>& names) override { names = {"one"}; }
    void enumerateItems(std::vector<sysapicpp::PropertyBagHandle>&) override {}
    sysapicpp::PropertyBagHandle getItemPropertyBag(const std::string&) override { throw std::logic_error("unused"); }
    sysapicpp::PropertyBagHandle getItemProperties(const std::string&, const std::vector<std::uint32_t>&,
                                                   bool) override {
        throw std::logic_error("unused");
    }
    void setLocale(std::uint32_t lcid) override {
        // Throws before the store, so a refused locale leaves lastLocale at the value set before
        // it.
        if (lcid == 666) throw std::invalid_argument("refused");
        lastLocale = lcid;
    }
    void renameItem(const std::string&, const std::string&, std::uint32_t, std::string&) override {}
    void applyItemPropertyBag(const std::string&, const sysapicpp::PropertyBagHandle&, PropertyTagSet&,
                              std::string*) override {}
    void runItemOperation(const std::string&, const sysapicpp::PropertyBagHandle&, std::uint32_t&,
                          std::string*) override {}
    void resetItem(const std::string&, std::uint32_t, std::uint32_t&, std::string*) override {}
    void selfTestItem(const std::string&, std::uint32_t, std::string*) override {}
    void runDiagnosticOperation(const std::string&, std::string*) override {}
    void createItem(const sysapicpp::PropertyBagHandle&, PropertyTagSet&, std::string*) override {}
    IUnknown* createItemEx(const sysapicpp::PropertyBagHandle&, std::string*) override { return nullptr; }
    void deleteItem(const std::string&, std::int32_t, std::uint32_t&, std::string*) override {}
};
std::atomic<int> CountingExpert::created{0};
std::atomic<int> CountingExpert::failures{0};
std::atomic<std::uint32_t> CountingExpert::lastLocale{0};

struct Identity {
    static constexpr GUID kExpertId = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    static constexpr const char* kDisplayName = "Display";
    static constexpr const char* kVersion = "1.2";
};

using Delayed = sysapicpp::DelayedExpert<CountingExpert, Identity>;

// The counters are static and outlive a single test, so SetUp puts them back to zero. A test that
// needs failing constructions sets failures after that, in its own body.
class DelayedExpertTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountingExpert::created = 0;
        CountingExpert::failures = 0;
        CountingExpert::lastLocale = 0;
    }
    // A fixture member, so it outlives the Delayed object that a test body builds over it.
    sysapicpp::SyncNotificationHandler handler_{nullptr};
};

// Identity comes from the Identity struct and the locale is only remembered, so neither needs an
// expert. The first real operation then builds one and hands it the remembered locale.
TEST_F(DelayedExpertTest, IdentityAndLocaleCreateNothingAndTheFirstExpertGetsTheLocale) {
    Delayed delayed(handler_);
    GUID id{};
    delayed.getExpertId(id);
    EXPECT_TRUE(id == Identity::kExpertId);
    EXPECT_EQ(delayed.getDisplayName(), "Display");
    EXPECT_EQ(delayed.getVersion(), "1.2");
    EXPECT_EQ(delayed.getExpertName(), "ru-vezava");
    delayed.setLocale(1036);
    // Checked after the identity calls and setLocale together: if one of them had built an expert,
    // this or the count below would show it.
    EXPECT_FALSE(delayed.hasExpert());
    EXPECT_EQ(CountingExpert::created, 0);

    std::vector<std::string> names;
    // The first forwarded operation. It constructs the expert, which must be given 1036 although
    // setLocale was called before it existed.
    delayed.getItemNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"one"});
    EXPECT_EQ(CountingExpert::lastLocale, 1036u);
    // A refused locale is not remembered: a later expert would still get 1036.
    EXPECT_THROW(delayed.setLocale(666), std::invalid_argument);
    // An expert exists now, so the new locale reaches it at once, without another operation in
    // between.
    delayed.setLocale(1041);
    EXPECT_EQ(CountingExpert::lastLocale, 1041u);
}

// Four threads make the first call together. The 20 ms constructor keeps the first of them busy
// long enough for the others to arrive while no expert is there yet; without the lock, created
// could reach 4.
TEST_F(DelayedExpertTest, RacingFirstCallsCreateOneExpert) {
    Delayed delayed(handler_);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            std::vector<std::string> names;
            delayed.getItemNames(names);
        });
    }
    // Set only after all four threads exist, so that they leave their waiting loops close together
    // instead of one by one as they are started.
    go = true;
    // The threads use go and delayed by reference, so they have to be joined before either goes
    // out of scope, and before the count is read.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(CountingExpert::created, 1);
}

// Two failures are armed: the listing uses up the first, the translation the second, and the last
// listing succeeds. A failed creation must therefore leave the wrapper as if nothing had been
// tried.
TEST_F(DelayedExpertTest, AFailedCreationIsTriedAgainByTheNextOperation) {
    Delayed delayed(handler_);
    CountingExpert::failures = 2;
    std::vector<std::string> names;
    EXPECT_THROW(delayed.getItemNames(names), std::runtime_error);
    EXPECT_FALSE(delayed.hasExpert());
    // Translating the failure tries the creation once more, which fails again and passes that on.
    try {
        // Gives translateCurrentException an exception in flight to work on. The runtime_error
        // expected below comes from the constructor, so the failed creation takes the place of
        // this logic_error.
        throw std::logic_error("original");
    } catch (...) {
        EXPECT_THROW(delayed.translateCurrentException(nullptr), std::runtime_error);
    }
    // No failures are left, so this third attempt constructs the expert; created is 1 because the
    // two earlier attempts threw.
    delayed.getItemNames(names);
    EXPECT_TRUE(delayed.hasExpert());
    EXPECT_EQ(CountingExpert::created, 1);
}

// Only the first dash after an upper-case prefix and its colon becomes a slash: "USB:a-b-c" gives
// "USB:a/b-c". Names without a dash, without such a prefix, or empty come back unchanged.
TEST(SwitchExpertTables, ItemNamesTurnBackIntoDeviceKeys) {
    const std::pair<const char*, const char*> cases[] = {
        {"PCI:VEN_1A51&DEV_7A21-0000:00:02:00", "PCI:VEN_1A51&DEV_7A21/0000:00:02:00"},
        {"USB:a-b-c", "USB:a/b-c"},
        {"PCI:no dash", "PCI:no dash"},
        {"Switch-1-2", "Switch-1-2"},
        {"pci:lower-case", "pci:lower-case"},
        {"", ""}};
    for (const auto& [name, key] : cases) EXPECT_EQ(qoswitch_sae::SystemAPIExpert::itemNameToDeviceKey(name), key);
}

// Several locales may share a language number: 0 and 1033 both give 0, and 1028 and 2052 both give
// 5.
TEST(SwitchExpertTables, LocalesAndStatusCodes) {
    const std::pair<std::uint32_t, std::uint32_t> locales[] = {{0, 0},    {1033, 0}, {1036, 1}, {1031, 2},
                                                               {1041, 3}, {1042, 4}, {1028, 5}, {2052, 5}};
    for (const auto& [lcid, language] : locales) {
        // 99 is none of the expected numbers, so a call that returned true without writing the
        // result would be noticed.
        std::uint32_t found = 99;
        EXPECT_TRUE(qoswitch_sae::SystemAPIExpert::languageOfLocale(lcid, found));
        EXPECT_EQ(found, language) << lcid;
    }
    // An unknown locale is reported by the return value alone; the caller's variable keeps its 7,
    // so the language in use can stay as it is.
    std::uint32_t unchanged = 7;
    EXPECT_FALSE(qoswitch_sae::SystemAPIExpert::languageOfLocale(3082, unchanged));
    EXPECT_EQ(unchanged, 7u);

    // The table includes direct neighbours of mapped codes: 0xBFFA905E and 0xBFFA9061 have a
    // result of their own, while 0xBFFA905D and 0xBFFA9062 fall through to 0x80004005, the general
    // E_FAIL.
    const std::pair<std::uint32_t, std::uint32_t> codes[] = {
        {0xBFFA905Eu, 0x8004037Au}, {0xBFFA9061u, 0x8004037Au}, {0xBFFA9085u, 0x8004037Au},
        {0xBFFA9172u, 0x8004037Au}, {0xBFFA917Au, 0x8004037Bu}, {0xBFFA917Fu, 0x80040375u},
        {0xBFFA905Du, 0x80004005u}, {0xBFFA9062u, 0x80004005u}, {0xBFFA9053u, 0x80004005u},
        {0xBFFA4001u, 0x80004005u}};
    for (const auto& [code, result] : codes) {
        // The codes are written as unsigned literals but passed as signed status values; the
        // result is turned back to unsigned so that both sides compare as the same bit pattern.
        EXPECT_EQ(static_cast<std::uint32_t>(
                      qoswitch_sae::SystemAPIExpert::resultOfStatus(static_cast<std::int32_t>(code))),
                  result)
            << std::hex << code;
    }
}

// The constructor starts threads, so a throw part way through must stop those already running. The
// test compares the number of threads in the process before and after.
TEST(SwitchExpertConstruction, AFailedWindowCreationFailsItWithAllThreadsStopped) {
    // On Linux, /proc/self/task has one entry for each thread of the process, so this counts
    // threads whoever started them, the calling one included.
    const auto threads = [] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
        return count;
    };
    // The threads the process has before any expert, a sanitizer's own among them (ThreadSanitizer
    // starts one with the process's first other thread).
    std::thread([] {}).join();
    const std::size_t before = threads();
    standin::sysapi::installSwitchExpert();
    sysapicpp::SyncNotificationHandler handler(nullptr);
    // Affects the next window creation only; the expert built after the catch block gets its
    // window and is constructed normally.
    standin_failNextWindowCreation();
    try {
        qoswitch_sae::SystemAPIExpert expert(handler);
        ADD_FAILURE() << "constructed";
    } catch (const qoerr::Exception& failure) {
        EXPECT_EQ(failure.status().code, -52003);
        // The text names the source file where the failure arose, so the test also checks that it
        // was the dispatcher's window that failed.
        EXPECT_NE(std::string(failure.what()).find("tNotificationDispatcher.cpp"), std::string::npos) << failure.what();
    }
    // One that never saw a device change stops every thread it started when it is destroyed.
    { qoswitch_sae::SystemAPIExpert expert(handler); }
    // A joined thread leaves the process's list a moment after its function returned.
    EXPECT_TRUE(zr9test::waitUntil([&] { return threads() == before; })) << threads() << " threads, " << before << " before";
}

}  // namespace
