// The item cache: first fill, change reports by kind, and items that outlive their removal.
#include <gtest/gtest.h>

#include <future>

#include "fakes.h"
#include "sysapicpp/item_cache.h"

namespace cache_test {
namespace {

using Names = std::vector<std::string>;

// Gives the code of a thrown HResultException, or S_OK when the call returns normally. An
// exception of another type is not caught here.
HRESULT resultOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const sysapicpp::HResultException& error) {
        return error.hresult();
    }
    return S_OK;
}

class ItemCacheTest : public ::testing::Test {
protected:
    void SetUp() override { factory_.names = {"PCI:a-1", "PCI:b-2"}; }
    // Reading the names does not synchronize, so a test decides itself when pending reports take
    // effect.
    Names cachedNames() {
        Names names;
        cache_.getItemNames(names);
        return names;
    }
    FakeItem& item(const std::string& name) { return static_cast<FakeItem&>(*cache_.getItem(name)); }

    FakeFactory factory_;
    sysapicpp::ItemCache cache_{factory_};
};

TEST_F(ItemCacheTest, TheFirstSynchronizeFillsFromTheFactoryAndDropsEarlierReports) {
    // Reported before the first fill. The fill asks the factory for its full list, so this name
    // appears neither in the request nor in the cache.
    cache_.update(1, {"PCI:z-9"});
    EXPECT_TRUE(cachedNames().empty());
    cache_.synchronize();
    EXPECT_EQ(cachedNames(), (Names{"PCI:a-1", "PCI:b-2"}));
    EXPECT_EQ(factory_.requests, (std::vector<Names>{{"PCI:a-1", "PCI:b-2"}}));
    cache_.synchronize();
    EXPECT_EQ(factory_.requests.size(), 1u);  // nothing pending: the factory is not asked again
}

TEST_F(ItemCacheTest, ChangeKindsActOnTheCachedItems) {
    cache_.synchronize();
    // Kept to compare identity: the same address later shows that the item was not replaced by a
    // new one.
    sysapicpp::Item* const a = cache_.getItem("PCI:a-1").get();

    cache_.update(1, {"PCI:a-1"});  // already cached: kept as it is
    // Kind 3 invalidates a cached item. A name that is not cached is passed over and does not
    // become an entry.
    cache_.update(3, {"PCI:b-2", "PCI:unknown"});
    cache_.synchronize();
    EXPECT_EQ(cache_.getItem("PCI:a-1").get(), a);
    EXPECT_EQ(item("PCI:a-1").invalidated, 0);
    EXPECT_EQ(item("PCI:b-2").invalidated, 1);
    EXPECT_EQ(cachedNames(), (Names{"PCI:a-1", "PCI:b-2"}));

    // Removal does not wait for synchronize as additions do, and a name that was not cached does
    // no harm.
    cache_.update(2, {"PCI:a-1", "PCI:never"});  // at once, before any synchronize
    EXPECT_EQ(resultOf([&] { cache_.getItem("PCI:a-1"); }), static_cast<HRESULT>(0x80040375u));
    EXPECT_EQ(cachedNames(), (Names{"PCI:b-2"}));
}

TEST_F(ItemCacheTest, ReportsOfAddedItemsBetweenTwoRequestsMakeOneCreateCall) {
    cache_.synchronize();
    // The factory has to know the new names before the reports are applied, or it could not make
    // the items.
    factory_.names = {"PCI:a-1", "PCI:b-2", "PCI:c-3", "PCI:d-4"};
    cache_.update(1, {"PCI:c-3"});
    cache_.update(1, {"PCI:d-4"});
    cache_.synchronize();
    ASSERT_EQ(factory_.requests.size(), 2u);
    EXPECT_EQ(factory_.requests[1], (Names{"PCI:c-3", "PCI:d-4"}));
    EXPECT_EQ(cachedNames(), factory_.names);
    // The surplus items the factory made for names already cached were released again.
    EXPECT_EQ(liveItems.load(), 4);
}

TEST_F(ItemCacheTest, UnknownKindsAreIgnoredAndKindFourIsRefused) {
    cache_.synchronize();
    // Makes the name available, so that a report taken by mistake would show as a second request
    // and a third cached name.
    factory_.names.push_back("PCI:c-3");
    // The code is E_UNEXPECTED, thrown by update itself and not by the next synchronize.
    EXPECT_EQ(resultOf([&] { cache_.update(4, {"PCI:c-3"}); }), static_cast<HRESULT>(0x8000FFFFu));
    cache_.update(0, {"PCI:c-3"});
    cache_.update(5, {"PCI:a-1"});
    cache_.synchronize();
    EXPECT_EQ(factory_.requests.size(), 1u);
    EXPECT_EQ(cachedNames(), (Names{"PCI:a-1", "PCI:b-2"}));
}

TEST_F(ItemCacheTest, AFailedFirstFillIsTriedAgainByTheNextOperation) {
    // One creation fails and the next one works. The cache must still count as unfilled after the
    // exception, or the second synchronize would leave it empty.
    factory_.failures = 1;
    EXPECT_THROW(cache_.synchronize(), std::runtime_error);
    EXPECT_TRUE(cachedNames().empty());
    cache_.synchronize();
    EXPECT_EQ(cachedNames(), (Names{"PCI:a-1", "PCI:b-2"}));
}

TEST_F(ItemCacheTest, AnItemRemovedWhileItResetsFinishesTheReset) {
    cache_.synchronize();
    // entered tells the test that the reset is running, and release lets it go on. A promise can
    // be set once, so this reset may run one time.
    std::promise<void> entered;
    std::promise<void> release;
    sysapicpp::ItemPtr held = cache_.getItem("PCI:a-1");
    static_cast<FakeItem&>(*held).duringReset = [&] {
        entered.set_value();
        release.get_future().wait();
    };
    // The lambda owns its own handle. Once held is emptied and the cache drops the item, the
    // running call is what keeps it alive.
    auto reset = std::async(std::launch::async, [running = held] { running->reset(0, nullptr, nullptr); });
    held = sysapicpp::ItemPtr();
    entered.get_future().wait();
    cache_.update(2, {"PCI:a-1"});
    // One is PCI:b-2 in the cache, the other is PCI:a-1 in the running reset.
    EXPECT_EQ(liveItems.load(), 2);  // the running call still holds it
    release.set_value();
    reset.get();
    // With the reset finished its handle is gone, and PCI:b-2 alone remains.
    EXPECT_EQ(liveItems.load(), 1);
    EXPECT_EQ(resultOf([&] { cache_.getItem("PCI:a-1"); }), static_cast<HRESULT>(0x80040375u));
}

}  // namespace
}  // namespace cache_test
