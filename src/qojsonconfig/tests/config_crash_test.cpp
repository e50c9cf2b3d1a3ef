// Crash safety of configuration writes, and the serialisation of transactions on the file lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "config_fixture.h"
#include "qoerr/exception.h"
#include "qojsonconfig/configuration.h"
#include "qojsonconfig/lockable_file.h"
#include "qoswitch_sae/expert_configuration.h"
#include "qosysq/utf.h"
#include "standin/win32_testing.h"
#include "zr9test/blocked_waits.h"
#include "zr9test/child_process.h"

namespace config_test {
namespace {

std::string document(const std::string& alias, std::size_t padding) {
    return "{\"version\":1,\"oldest_compatible_version\":1,\"devices\":{\"K\":{\"alias\":\"" + alias + "\",\"pad\":\"" +
           std::string(padding, 'p') + "\"}}}";
}

class ConfigFileSafety : public ::testing::Test {
protected:
    void SetUp() override { path_ = configPath(); }
    // The alias of entry K after one transaction without modules.
    std::string loadedAlias() {
        qojsonconfig::LockableFile file(path_.c_str());
        FakeIterator devices({});
        qojsonconfig::Configuration configuration(file, devices, provider_);
        return configuration.data().getEntry("K").requireString(qojsonconfig::Source::FileBacked, "alias");
    }

    std::string path_;
    qojsonconfig::SimpleAliasFactory aliases_{"Switch"};
    qoswitch_sae::AttributeProvider provider_{aliases_, nullptr};
};

TEST_F(ConfigFileSafety, EveryStateBetweenTheStepsOfAWriteLoads) {
    const std::string oldText = document("old", 3000);
    const std::string newText = document("new", 100);
    const std::string journal = path_ + ".journal";
    struct State {
        const char* name;
        std::string file;
        std::string journal;  // "" with hasJournal false: no journal
        bool hasJournal;
        const char* alias;
    };
    const State states[] = {
        {"journal being written", oldText, newText.substr(0, newText.size() / 2), true, "old"},
        {"journal empty", oldText, "", true, "old"},
        {"journal complete", oldText, newText, true, "new"},
        {"file half rewritten", newText.substr(0, 50) + oldText.substr(50), newText, true, "new"},
        {"file rewritten, not cut", newText + oldText.substr(newText.size()), newText, true, "new"},
        {"file complete, journal left", newText, newText, true, "new"},
        {"done", newText, "", false, "new"},
    };
    for (const State& state : states) {
        writeFile(path_, state.file);
        if (state.hasJournal) {
            writeFile(journal, state.journal);
        } else {
            std::filesystem::remove(hostPath(journal));
        }
        EXPECT_EQ(loadedAlias(), state.alias) << state.name;
        EXPECT_FALSE(fileExists(journal)) << state.name;
        EXPECT_EQ(Json(readFile(path_)).root != nullptr, true) << state.name;
    }
}

// Once the file holds the whole new text the write has succeeded, even when the journal beside
// it cannot be removed; that journal holds the same text, so a later load loses nothing either.
TEST_F(ConfigFileSafety, AJournalThatCannotBeRemovedFailsNoWriteAndNoLoad) {
    const std::string oldText = document("old", 10);
    const std::string newText = document("new", 20);
    const std::string journal = path_ + ".journal";
    writeFile(path_, oldText);
    {
        const std::u16string journalName = qosysq::utf8ToUtf16(journal);
        standin::RefusedDeletion refused(journalName.c_str());
        qojsonconfig::LockableFile file(path_.c_str());
        file.lock();
        try {
            file.writeAll(newText);
        } catch (const qoerr::Exception& error) {
            ADD_FAILURE() << "the written text was reported lost: " << error.what();
        }
        file.unlock();
        EXPECT_EQ(readFile(path_), newText);
        EXPECT_TRUE(fileExists(journal));
        // The load fills the entry's members and writes the file again, under the same refusal.
        try {
            EXPECT_EQ(loadedAlias(), "new");
        } catch (const qoerr::Exception& error) {
            ADD_FAILURE() << "a load failed on the journal it could not remove: " << error.what();
        }
    }
    const std::string loaded = readFile(path_);
    EXPECT_NE(Json(loaded).root, nullptr) << loaded;
    EXPECT_EQ(loadedAlias(), "new");
    EXPECT_FALSE(fileExists(journal));
    EXPECT_EQ(readFile(path_), loaded);
}

const std::string& writtenText(unsigned index) {
    static const std::string texts[] = {document("first", 200000), document("second", 150000)};
    return texts[index % 2];
}

// Writes the two texts in turn into the file of its first argument, each under the lock, until it
// is killed; reports 'w' once its first write is done.
const zr9test::ChildBody kEndlessWriter("ConfigFileSafety.endlessWriter", [](const zr9test::ChildLink& link) -> int {
    qojsonconfig::LockableFile file(link.argument(0).c_str());
    for (unsigned i = 1;; ++i) {
        file.lock();
        file.writeAll(writtenText(i));
        file.unlock();
        if (i == 1) link.report('w');
    }
});

TEST_F(ConfigFileSafety, AWriterKilledAtRandomMomentsLeavesTheOldOrTheNewContent) {
    writeFile(path_, writtenText(0));
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        zr9test::ChildProcess writer(kEndlessWriter, {path_});
        ASSERT_EQ(writer.next(), 'w') << "round " << round;
        // A random moment among its writes.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        writer.kill();
        std::string content;
        {
            qojsonconfig::LockableFile file(path_.c_str());
            file.lock();
            file.recoverJournal();
            file.readAll(content);
            file.unlock();
        }
        EXPECT_TRUE(content == writtenText(0) || content == writtenText(1))
            << "round " << round << ", " << content.size() << " bytes";
        EXPECT_FALSE(fileExists(path_ + ".journal"));
    }
}

// Whether the other transaction has come to the file lock that this one holds and waits there;
// false when it went past it.
bool waitsBehind(const std::string& path, const std::atomic<bool>& entered) {
    const std::string file = hostPath(path).string();
    const bool arrived = zr9test::waitUntil([&] { return entered.load() || zr9test::blockedLockRequests(file) == 1; });
    return arrived && !entered.load();
}

TEST_F(ConfigFileSafety, TwoFileObjectsInOneProcessSerialiseTheirTransactions) {
    writeFile(path_, document("x", 10));
    qojsonconfig::LockableFile first(path_.c_str());
    qojsonconfig::LockableFile second(path_.c_str());
    FakeIterator none({});
    auto held = std::make_unique<qojsonconfig::Configuration>(first, none, provider_);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        FakeIterator devices({});
        qojsonconfig::Configuration configuration(second, devices, provider_);
        entered = true;
    });
    EXPECT_TRUE(waitsBehind(path_, entered)) << "the second transaction did not wait for the first";
    held.reset();
    other.join();
    EXPECT_TRUE(entered.load());
}

// Holds a transaction on the file of its first argument: reports 'h' once it has it, and ends it
// when the test sends a byte.
const zr9test::ChildBody kTransactionHolder("ConfigFileSafety.transactionHolder", [](const zr9test::ChildLink& link) {
    qojsonconfig::SimpleAliasFactory aliases{"Switch"};
    qoswitch_sae::AttributeProvider provider{aliases, nullptr};
    qojsonconfig::LockableFile file(link.argument(0).c_str());
    FakeIterator devices({});
    qojsonconfig::Configuration configuration(file, devices, provider);
    link.report('h');
    link.awaitByte();
    return 0;
});

TEST_F(ConfigFileSafety, TransactionsOfTwoProcessesSerialise) {
    writeFile(path_, document("x", 10));
    zr9test::ChildProcess holder(kTransactionHolder, {path_});
    ASSERT_EQ(holder.next(), 'h');
    std::atomic<bool> entered{false};
    std::thread other([&] {
        qojsonconfig::LockableFile file(path_.c_str());
        FakeIterator devices({});
        qojsonconfig::Configuration configuration(file, devices, provider_);
        entered = true;
    });
    EXPECT_TRUE(waitsBehind(path_, entered)) << "the transaction did not wait for the other process's";
    holder.send('g');
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(holder.wait(), 0);
}

}  // namespace
}  // namespace config_test
