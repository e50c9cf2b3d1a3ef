// Translator sessions: the registry, the cache and the system translator library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qoxlator/registry.h"
#include "qoxlator/session.h"
#include "xlator_fixtures.h"

namespace {

using xlatortest::member;

// Test translators: counted factories and destroys.
struct Counted {
    // Has to stay the first member: destroyCounted receives a pointer to base and casts it back to
    // the whole Counted.
    qoxlator::Xlator base;
    int destroyed;
};
// Indexed by the factory's number, 0 for test_a up to 4 for test_e. The objects are static, so a
// test can still read the counts after the session that used them is gone.
Counted gCounted[5];
int gFactoryCalls[5];
bool gFactoryGivesNull = false;

// Counts and frees nothing, because the objects belong to gCounted. A second destroy would show as
// a count of 2.
void destroyCounted(qoxlator::Xlator* xlator) { ++reinterpret_cast<Counted*>(xlator)->destroyed; }

// The template number gives every registry entry a function of its own, so a plain function
// pointer is enough to tell which counters to use.
template <int N>
qoxlator::Xlator* countedFactory(const char*, const char* json, qoerr::Status& status) {
    EXPECT_STREQ(json, "{\"test\":1}");
    if (status.isError()) return nullptr;
    // Counted before the null case below, so calls that yield no object are counted too. The tests
    // use this to see that a failed lookup is tried again.
    ++gFactoryCalls[N];
    if (gFactoryGivesNull) return nullptr;
    // The two null members are the description functions. TranslatorsWithoutADescriptionReport
    // depends on getStaticDesc being null for test_c.
    gCounted[N].base = {qoxlator::kXlatorInterfaceSize, &destroyCounted, nullptr, nullptr};
    return &gCounted[N].base;
}

// Constructing an entry links it into the registry. Array elements are constructed in index order,
// which is why the registry test finds the five names next to each other.
qoxlator::RegistryEntry gEntries[] = {
    {"test_a", "{\"test\":1}", &countedFactory<0>}, {"test_b", "{\"test\":1}", &countedFactory<1>},
    {"test_c", "{\"test\":1}", &countedFactory<2>}, {"test_d", "{\"test\":1}", &countedFactory<3>},
    {"test_e", "{\"test\":1}", &countedFactory<4>},
};

// Returns null with an error already set, unlike a countedFactory told to give null, which leaves
// the status untouched. The session must treat the two cases differently.
qoxlator::Xlator* failingFactory(const char*, const char*, qoerr::Status& status) {
    status.setCodeIfMoreSevere(-52031);
    return nullptr;
}
qoxlator::RegistryEntry gFailing{"test_failing", "{}", &failingFactory};

// Ends a session through destroySession, which is also what destroys its cached translators. Tests
// that check the destroy counts therefore let the pointer go out of scope first.
struct SessionDeleter {
    void operator()(qoxlator::Session* session) const { qoxlator::destroySession(session); }
};
using SessionPtr = std::unique_ptr<qoxlator::Session, SessionDeleter>;

// Uses EXPECT because the fatal ASSERT forms can be used only in functions returning void. A
// failed creation is reported, but the caller still receives the null pointer.
SessionPtr newSession() {
    qoerr::Status status;
    SessionPtr session(qoxlator::createSession(status));
    EXPECT_NE(session, nullptr);
    EXPECT_EQ(status.code, 0);
    return session;
}

// The counters are global and keep their values between tests, so a test that reads them calls
// this first, before it opens a session.
void resetCounts() {
    for (int i = 0; i < 5; ++i) {
        gFactoryCalls[i] = 0;
        gCounted[i].destroyed = 0;
    }
    gFactoryGivesNull = false;
}

TEST(Registry, BuiltInEntryFirstThenEntriesInTheirOrder) {
    std::vector<std::string> names;
    qoxlator::RegistryEntry& head = qoxlator::registryHead();
    // The list is a ring with the head as a marker that holds no translator, so the walk ends on
    // returning to the head.
    for (auto* e = head.next; e != &head; e = e->next) names.emplace_back(e->name);
    // The built-in entry is there once (test entries may link before or after it).
    EXPECT_EQ(std::count(names.begin(), names.end(), "qoxlator_default"), 1);
    const auto a = std::find(names.begin(), names.end(), "test_a");
    ASSERT_LT(a + 5, names.end() + 1);
    EXPECT_EQ(std::vector<std::string>(a, a + 5),
              (std::vector<std::string>{"test_a", "test_b", "test_c", "test_d", "test_e"}));
    qoxlator::RegistryEntry* tail = head.previous;
    {
        // The constructor appends the entry at the end of the ring and the destructor takes it
        // out. The block shows both through the head's and the old tail's links.
        qoxlator::RegistryEntry scoped{"test_scoped", "{}", &failingFactory};
        EXPECT_EQ(head.previous, &scoped);
        EXPECT_EQ(scoped.previous, tail);
    }
    EXPECT_EQ(head.previous, tail);  // unlinked again
    EXPECT_EQ(tail->next, &head);
}

TEST(Session, FactoryRunsOncePerSession) {
    resetCounts();
    for (int round = 1; round <= 2; ++round) {
        SessionPtr session = newSession();
        qoerr::Status status;
        qoxlator::Xlator* first = session->findXlator("test_a", status);
        EXPECT_EQ(session->findXlator("test_a", status), first);
        EXPECT_EQ(first, &gCounted[0].base);
        EXPECT_EQ(status.code, 0);
        // Two lookups in a round add one call, so the count equals the round: 1, then 2. The
        // second session calls the factory again because the cache belongs to the session.
        EXPECT_EQ(gFactoryCalls[0], round);
    }
    // Each round's session ends with its iteration, so the one shared object has been destroyed
    // twice, once per session.
    EXPECT_EQ(gCounted[0].destroyed, 2);
}

TEST(Session, FiveTranslatorsCachedAndEachDestroyedOnce) {
    resetCounts();
    {
        SessionPtr session = newSession();
        // The cache starts with room for 4, so the fifth translator forces it to grow to 8.
        EXPECT_EQ(session->cacheCapacity(), 4u);
        qoerr::Status status;
        const char* names[] = {"test_a", "test_b", "test_c", "test_d", "test_e"};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(session->findXlator(names[i], status), &gCounted[i].base);
        EXPECT_EQ(session->cacheCapacity(), 8u);
        // Looks everything up again after the growth, to show that the entries moved along and
        // that no factory runs a second time.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(session->findXlator(names[i], status), &gCounted[i].base);
        EXPECT_EQ(session->findXlator("qoxlator_default", status), qoxlator::defaultXlator());
        // Five test translators plus the default one, which takes a place in the cache as well.
        EXPECT_EQ(session->cachedCount(), 6u);
        EXPECT_EQ(status.code, 0);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(gFactoryCalls[i], 1);
            EXPECT_EQ(gCounted[i].destroyed, 0);
        }
    }
    // Checked after the block because the translators live until their session ends. A count of 2
    // would mean that growing the cache left a duplicate entry behind.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(gCounted[i].destroyed, 1) << i;
}

TEST(Session, FactoryFailuresAreNotCached) {
    resetCounts();
    SessionPtr session = newSession();
    gFactoryGivesNull = true;  // no object and no error: memory ran out
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // A fresh status for each attempt, since a status that already holds an error would stop
        // the lookup before the factory is called.
        qoerr::Status status;
        EXPECT_EQ(session->findXlator("test_b", status), nullptr);
        // The factory set no error, so the session reports the failure itself as memory full.
        EXPECT_EQ(status.code, -52000);
        EXPECT_EQ(member(status, "error_constant"), "qoapalerr_memoryFull");
        // The call count rises with each attempt, so a failure is not remembered for registered
        // translators. Failures of the system library are, as the tests further down show.
        EXPECT_EQ(gFactoryCalls[1], attempt);
    }
    EXPECT_EQ(session->cachedCount(), 0u);
    qoerr::Status status;
    EXPECT_EQ(session->findXlator("test_failing", status), nullptr);
    EXPECT_EQ(status.code, -52031);  // the factory's own error passes through

    qoerr::Status held;
    // With an error already in the status, the calls below must do nothing: they return null, keep
    // the code at -1 and add no report. Callers can therefore chain calls and check once at the
    // end.
    held.setCodeIfMoreSevere(-1);
    EXPECT_EQ(session->findXlator("qoxlator_default", held), nullptr);
    EXPECT_EQ(session->requestStaticDesc(1, "qoxlator_default", 0, held), nullptr);
    EXPECT_EQ(held.code, -1);
    EXPECT_EQ(held.json, nullptr);  // nothing written
    EXPECT_EQ(qoxlator::createSession(held), nullptr);
}

TEST(Session, TranslatorsWithoutADescriptionReport) {
    resetCounts();
    SessionPtr session = newSession();
    struct Case {
        const char* what;
        std::function<char*(qoxlator::Session&, qoerr::Status&)> call;
        const char* line;
        const char* debug;
        const char* name;
        // Expected value of the debug member, with its quotes still escaped because it is JSON
        // inside JSON. "<absent>" stands for a member that the report does not have.
        const char* json;
    } cases[] = {
        {"no getStaticDesc", [](auto& s, auto& st) { return s.requestStaticDesc(1, "test_c", 0, st); }, "508",
         "xlator doesn't support getStaticDesc", "test_c", "<absent>"},
        {"no translator member",
         [](auto& s, auto& st) { return s.requestDynamicDesc("{\"code\":1,\"translator\":\"\"}", 0, "json1", st); },
         "533", "could not find translator key in json", "<absent>", "{\\\"code\\\":1,\\\"translator\\\":\\\"\\\"}"},
        {"default has no getDynamicDesc",
         [](auto& s, auto& st) { return s.requestDynamicDesc("{\"translator\":\"qoxlator_default\"}", 0, "json1", st); },
         "556", "xlator doesn't support getDynamicDesc", "qoxlator_default", "<absent>"},
    };
    // The three cases share one code and constant, so the line and the debug text are what tell
    // them apart. In the second case an empty translator name counts as a missing one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qoerr::Status status;
        EXPECT_EQ(c.call(*session, status), nullptr);
        EXPECT_EQ(status.code, -52006);
        EXPECT_EQ(member(status, "error_constant"), "qoapalerr_resourceNotFound");
        EXPECT_EQ(member(status, "file"), "qoxlator\\\\qoxlator");
        // The reported line is part of the expected result, as text, and comes from the report
        // rather than from the place of the call.
        EXPECT_EQ(member(status, "line"), c.line);
        EXPECT_EQ(member(status, "component"), ZR9_EXPECTED_COMPONENT);
        EXPECT_EQ(member(status, "qoxlator_debug.debug"), c.debug);
        EXPECT_EQ(member(status, "qoxlator_debug.xlatorName"), c.name);
        EXPECT_EQ(member(status, "qoxlator_debug.json"), c.json);
    }
}

// The system translator library, installed into the machine root's system folder by the tests.
class SystemLibrary : public ::testing::Test {
protected:
    // Clears what an interrupted run may have left behind. The log variable has to be set before a
    // session loads the library, which writes its calls to that file.
    void SetUp() override {
        removeLibrary();
        logPath_ = xlatortest::host("C:\\fake_qoxlator.log");
        std::filesystem::remove(logPath_);
        setenv("FAKE_QOXLATOR_LOG", logPath_.c_str(), 1);
    }
    void TearDown() override {
        removeLibrary();
        unsetenv("FAKE_QOXLATOR_LOG");
    }
    // Copied only when a test asks for it, so a test can begin without the library and add it
    // midway.
    static void installLibrary() {
        const auto target = xlatortest::host("C:\\Windows\\System32\\libqoxlator.so");
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(FAKE_QOXLATOR_PATH, target, std::filesystem::copy_options::overwrite_existing);
    }
    static void removeLibrary() { std::filesystem::remove(xlatortest::host("C:\\Windows\\System32\\libqoxlator.so")); }
    // A log that was not written reads as an empty list, which is how a test shows that the
    // library was not used.
    std::vector<std::string> log() const {
        std::ifstream in(logPath_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::filesystem::path logPath_;
};

TEST_F(SystemLibrary, MissingLibraryIsReportedAndNotRetried) {
    SessionPtr session = newSession();
    qoerr::Status first;
    EXPECT_EQ(session->findXlator("unregistered", first), nullptr);
    EXPECT_EQ(first.code, -52005);
    const std::string path = member(first, "qodynlib_debug.path");
    // The path is still in its JSON form, where a backslash is doubled: two backslashes and the 12
    // characters of "qoxlator.dll" make the 14 compared here.
    EXPECT_EQ(path.substr(path.size() - 14), "\\\\qoxlator.dll") << path;
    EXPECT_EQ(path.find("\\\\\\\\"), std::string::npos) << path;  // one backslash before the file name
    // 126 is the Windows error for a module that could not be found.
    EXPECT_EQ(member(first, "internal_error.code"), "126");

    installLibrary();  // a new attempt would now succeed
    qoerr::Status second;
    EXPECT_EQ(session->findXlator("another", second), nullptr);
    EXPECT_EQ(second.code, -52005);
    // The session keeps its first load failure and repeats the same report, even for another name
    // and although the library is now there.
    EXPECT_STREQ(second.text(), first.text());
    EXPECT_TRUE(log().empty());

    qoerr::Status registered;
    // Registered translators do not need the library, so the saved failure must not block them.
    EXPECT_EQ(session->findXlator("qoxlator_default", registered), qoxlator::defaultXlator());
    EXPECT_EQ(registered.code, 0);

    SessionPtr fresh = newSession();  // a new session tries again
    qoerr::Status third;
    EXPECT_NE(fresh->findXlator("fake_one", third), nullptr);
    EXPECT_EQ(third.code, 0);
}

TEST_F(SystemLibrary, ExportedTranslatorsAreUsedAndDestroyedBeforeTheUnload) {
    installLibrary();
    {
        SessionPtr session = newSession();
        qoerr::Status status;
        // No registry entry has this name, so the session turns to the library. The returned text
        // belongs to the caller, who releases it with free.
        char* text = session->requestStaticDesc(5, "fake_one", 2, status);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "fake_one static 5 lang 2");
        std::free(text);
        // There is no name argument here: the translator is taken from the "translator" member of
        // the JSON.
        text = session->requestDynamicDesc("{\"translator\":\"fake_two\"}", 0, "json1", status);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "{\"dynamic\":[{\"type\":\"usage\",\"key\":\"fake_two\",\"value\":\"json1\"}]}");
        std::free(text);
        EXPECT_NE(session->findXlator("fake_one", status), nullptr);  // cached
        EXPECT_EQ(status.code, 0);

        qoerr::Status null;
        // The library gives no translator for this name or the next one. Both end as resource not
        // found and leave the session usable.
        EXPECT_EQ(session->findXlator("fake_null", null), nullptr);
        EXPECT_EQ(null.code, -52006);
        EXPECT_EQ(member(null, "error_constant"), "qoapalerr_resourceNotFound");
        EXPECT_EQ(member(null, "qoxlator_debug.xlatorName"), "fake_null");
        qoerr::Status unknown;
        EXPECT_EQ(session->findXlator("fake_unknown", unknown), nullptr);
        EXPECT_EQ(unknown.code, -52006);
        // The two failed names are not cached, which leaves fake_one and fake_two.
        EXPECT_EQ(session->cachedCount(), 2u);
    }
    // Read after the block, so the teardown is included. Translators go first, then the library's
    // own session, then the library, because destroying them calls code that is gone after the
    // unload. fake_one has a single create line although it was looked up twice.
    EXPECT_EQ(log(), (std::vector<std::string>{"createSession", "createXlator fake_one", "createXlator fake_two",
                                               "createXlator fake_null", "createXlator fake_unknown",
                                               "destroyXlator fake_one", "destroyXlator fake_two", "destroySession",
                                               "unload"}));
}

TEST_F(SystemLibrary, FailedManagerSessionUnloadsAndIsSaved) {
    installLibrary();
    // Makes the library load but fail to create its session, a later failure than the missing file
    // above.
    setenv("FAKE_QOXLATOR_FAIL_SESSION", "1", 1);
    SessionPtr session = newSession();
    qoerr::Status status;
    EXPECT_EQ(session->findXlator("fake_one", status), nullptr);
    // Cleared before the second lookup, so a new attempt would succeed. Getting the same error
    // again shows that the failure was saved.
    unsetenv("FAKE_QOXLATOR_FAIL_SESSION");
    EXPECT_EQ(status.code, -52003);
    qoerr::Status again;
    EXPECT_EQ(session->findXlator("fake_one", again), nullptr);
    EXPECT_EQ(again.code, -52003);
    // The session is still alive here, so the unload happened at the failure and not at the end.
    // There is no destroySession, since none was created, and no second createSession.
    EXPECT_EQ(log(), (std::vector<std::string>{"createSession", "unload"}));
}

}  // namespace
