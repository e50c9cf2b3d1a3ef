// Items, a factory, a task queue and a notification sink of our own for the cache tests.
#pragma once

#include <qosysapi.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/hresult_exception.h"
#include "sysapicpp/item.h"
#include "sysapicpp/notification_handlers.h"
#include "sysapicpp/task.h"
#include "sysapicpp/text.h"

namespace cache_test {

// Number of FakeItem objects alive, so a test can see whether the last handle to an item is gone.
inline std::atomic<int> liveItems{0};

// An item that records the calls it gets and answers from its public fields. The counters are
// atomic and updates has a mutex, because queued updates may run on a worker thread; the other
// fields are plain and must not be written while another thread uses the item.
class FakeItem : public sysapicpp::Item {
public:
    explicit FakeItem(std::string name) : name_(std::move(name)) { ++liveItems; }
    ~FakeItem() override { --liveItems; }

    // Only the presence of the key counts, not its value: needsUpdate[7] = 0 still makes tag 7
    // answer 2, which is kTagNeedsUpdate. updateAttributes does not erase the key, so the tag
    // keeps asking for an update.
    std::uint32_t tagState(std::uint32_t tag) override { return needsUpdate.count(tag) != 0 ? 2u : 1u; }
    void invalidate() override { ++invalidated; }
    void refresh() override { ++refreshed; }
    bool updateAttributes(const std::vector<std::uint32_t>& tags) override {
        std::lock_guard<std::mutex> lock(mutex);
        updates.push_back(tags);
        // In the synchronous path this answer decides whether getItemProperties sends a change
        // report.
        return updateAnswer;
    }
    sysapicpp::PropertyBagHandle getPropertyBag() override {
        IvkSysPropertyBag4* bag = nullptr;
        CvkDynamicPropertyBag::create(&bag);
        sysapicpp::PropertyBagHandle handle(bag);
        // The handle keeps its own reference, so the one received from create is given back here;
        // otherwise the bag would never be freed.
        bag->Release();
        handle.setString(0x0101D000u, name_);
        return handle;
    }
    std::string getName() override { return name_; }
    void rename(const std::string& newName, bool, std::string& newItemName) override {
        renamedTo = newName;
        // name_ is left alone, so getName still gives the old name. With the default empty
        // renameResult, renameItem skips its second lookup.
        newItemName = renameResult;
    }
    void applyPropertyBag(const sysapicpp::PropertyBagHandle&, const std::vector<std::uint32_t>& tags,
                          PropertyTagSet&, std::string&) override {
        appliedTags = tags;
    }
    void runOperation(const sysapicpp::PropertyBagHandle&, const std::vector<std::uint32_t>&, std::uint32_t&,
                      std::string&) override {
        throw sysapicpp::NotImplException(__FILE__, __LINE__);
    }
    void reset(std::int32_t, std::uint32_t*, std::string*) override {
        // The hook runs before the counter goes up, so a test can act in the middle of a reset,
        // for example remove the item from the cache. The check matters because calling an empty
        // std::function throws.
        if (duringReset) duringReset();
        ++resets;
    }
    void selfTest(std::int32_t, std::string*) override {}
    void runDiagnosticOperation(std::string&) override {}

    std::map<std::uint32_t, int> needsUpdate;
    bool updateAnswer = false;
    std::mutex mutex;
    std::vector<std::vector<std::uint32_t>> updates;
    std::atomic<int> invalidated{0};
    std::atomic<int> refreshed{0};
    std::atomic<int> resets{0};
    std::string renamedTo;
    std::string renameResult;
    std::vector<std::uint32_t> appliedTags;
    std::function<void()> duringReset;

private:
    std::string name_;
};

// Returns an item for every name it knows, whatever was asked (as the switch factory does).
class FakeFactory : public sysapicpp::ItemFactory {
public:
    void getItemNames(std::vector<std::string>& out) override {
        // With failures = 2 the first two calls throw and the third delivers the names, which
        // exercises the repeated first fill in synchronize.
        if (failures > 0) {
            --failures;
            throw std::runtime_error("configuration unavailable");
        }
        out = names;
    }
    void createItems(sysapicpp::ItemList& items, const std::vector<std::string>& asked) override {
        requests.push_back(asked);
        // With names {a, b} and a request for {b}, both are created; if the cache already holds a,
        // insertNew keeps the old entry and the spare item dies with the list.
        for (const std::string& name : names) items.emplace_back(new FakeItem(name));
    }
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> requests;
    int failures = 0;
};

// Keeps the tasks it is given; the test runs them.
class RecordingQueue : public sysapicpp::TaskQueue {
public:
    // Moving the handle keeps the very task that was queued, without another clone.
    void queue(sysapicpp::TaskHandle handle) override { tasks.push_back(std::move(handle)); }
    void runAll() {
        std::vector<sysapicpp::TaskHandle> taken;
        // The list is emptied before anything runs, so a task that queues another one does not
        // disturb the loop; the new task waits for the next runAll.
        taken.swap(tasks);
        for (auto& task : taken) task.task().run();
    }
    std::vector<sysapicpp::TaskHandle> tasks;
};

// The framework's side of change notifications: records each report with the thread it came on.
class TestSink : public IvkSysNotificationHandler {
public:
    struct Report {
        ULONG kind;
        std::vector<std::string> names;
        void* context;
        std::thread::id thread;
    };

    virtual ~TestSink() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Release only counts and never deletes, so the test owns the sink and can compare references,
    // which starts at 1, with what it expects.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE OnItemsChanged(void* context, ULONG kind, IvkSysEnumStringList* list) override {
        Report report{kind, {}, context, std::this_thread::get_id()};
        BSTR name = nullptr;
        ULONG fetched = 0;
        // Each name returned is a BSTR owned by the caller, so it is freed after conversion.
        while (list->Next(1, &name, &fetched) == S_OK && fetched == 1) {
            report.names.push_back(sysapicpp::toUtf8(name));
            SysFreeString(name);
        }
        // The names are read before the lock is taken; it covers only the list that the test
        // thread reads.
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back(std::move(report));
        changed_.notify_all();
        // A test may set a failure code here; SyncNotificationHandler does not examine it.
        return answer;
    }

    std::vector<Report> reports() {
        // The copy is made under the lock, so the test can inspect it while further reports
        // arrive.
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    // Waits (without a time limit: the test's own time-out ends a hang) until count reports came.
    std::vector<Report> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Reports that came before the call count too, so the wait may end at once, and more than
        // count reports may be returned.
        changed_.wait(lock, [&] { return reports_.size() >= count; });
        return reports_;
    }

    std::atomic<ULONG> references{1};
    HRESULT answer = S_OK;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
};

}  // namespace cache_test
