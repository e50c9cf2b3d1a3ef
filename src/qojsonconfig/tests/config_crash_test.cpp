// Crash safety of configuration writes, and the serialisation of transactions on the file lock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include "config_fixture.h"
#include "qoerr/exception.h"
#include "qojsonconfig/configuration.h"
#include "qojsonconfig/lockable_file.h"
#include "qoswitch_sae/expert_configuration.h"
#include "qosysq/utf.h"
#include "standin/win32_testing.h"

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

TEST_F(ConfigFileSafety, AWriterKilledAtRandomMomentsLeavesTheOldOrTheNewContent) {
    const std::string texts[] = {document("first", 200000), document("second", 150000)};
    writeFile(path_, texts[0]);
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            qojsonconfig::LockableFile file(path_.c_str());
            for (unsigned i = 1;; ++i) {
                file.lock();
                file.writeAll(texts[i % 2]);
                file.unlock();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::string content;
        {
            qojsonconfig::LockableFile file(path_.c_str());
            file.lock();
            file.recoverJournal();
            file.readAll(content);
            file.unlock();
        }
        EXPECT_TRUE(content == texts[0] || content == texts[1]) << "round " << round << ", " << content.size() << " bytes";
        EXPECT_FALSE(fileExists(path_ + ".journal"));
    }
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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered.load());
    held.reset();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST_F(ConfigFileSafety, TransactionsOfTwoProcessesSerialise) {
    writeFile(path_, document("x", 10));
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qojsonconfig::LockableFile file(path_.c_str());
        FakeIterator devices({});
        qojsonconfig::Configuration configuration(file, devices, provider_);
        char byte = 'h';
        (void)!::write(toParent[1], &byte, 1);
        (void)!::read(toChild[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        qojsonconfig::LockableFile file(path_.c_str());
        FakeIterator devices({});
        qojsonconfig::Configuration configuration(file, devices, provider_);
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered.load());
    ASSERT_EQ(::write(toChild[1], &byte, 1), 1);
    other.join();
    EXPECT_TRUE(entered.load());
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

}  // namespace
}  // namespace config_test
