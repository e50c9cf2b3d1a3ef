// The item operations over the cache: look-up, the forced refresh and the update of properties
// (now or queued), rename follow-up and the modified tags of a bag.
#include <gtest/gtest.h>

#include "fakes.h"
#include "sysapicpp/item_cache_expert.h"
#include "sysapicpp/tag_iterator.h"

namespace cache_test {
namespace {

using Tags = std::vector<std::uint32_t>;

// Records what the expert reports about items.
class RecordingNotifier : public sysapicpp::NotificationHandler {
public:
    // A single name takes the list path, so both ways of reporting leave the same "kind name" text
    // in reports.
    void notifyItem(std::uint32_t kind, const std::string& name) override { notifyItems(kind, {name}); }
    void notifyItems(std::uint32_t kind, const std::vector<std::string>& names) override {
        for (const auto& name : names) reports.push_back(std::to_string(kind) + " " + name);
    }
    bool hasSink() override { return true; }
    std::vector<std::string> reports;
};

class ItemCacheExpertTest : public ::testing::Test {
protected:
    void SetUp() override { factory_.names = {"PCI:a-1", "PCI:b-2"}; }
    // The handle from getItem is gone when this returns, so the reference stays good only while
    // the cache or another handle keeps the item alive.
    FakeItem& item(const std::string& name) { return static_cast<FakeItem&>(*cache_.getItem(name)); }
    // Turns a thrown HResultException into its code so that a test can compare it. Other exception
    // types pass through and fail the test.
    static HRESULT resultOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const sysapicpp::HResultException& error) {
            return error.hresult();
        }
        return S_OK;
    }

    // The order of these members matters: cache_ is built from factory_, and expert_ from the
    // three before it, so each must exist before its user.
    FakeFactory factory_;
    sysapicpp::ItemCache cache_{factory_};
    RecordingNotifier notifier_;
    RecordingQueue queue_;
    sysapicpp::ItemCacheExpert expert_{cache_, notifier_, queue_};
};

TEST_F(ItemCacheExpertTest, EveryOperationSynchronizesFirstAndUnknownNamesAreRefused) {
    EXPECT_EQ(resultOf([&] { expert_.resetItem("PCI:none", 0, nullptr, nullptr); }),
              static_cast<HRESULT>(0x80040375u));
    std::vector<sysapicpp::PropertyBagHandle> bags;
    expert_.enumerateItems(bags);
    ASSERT_EQ(bags.size(), 2u);
    EXPECT_EQ(bags[1].getString(0x0101D000u), "PCI:b-2");
    EXPECT_EQ(item("PCI:a-1").refreshed, 1);
    EXPECT_EQ(expert_.getItemPropertyBag("PCI:b-2").getString(0x0101D000u), "PCI:b-2");
    // Two refreshes: the first came from enumerateItems, which builds a bag for both items, the
    // second from asking for this bag.
    EXPECT_EQ(item("PCI:b-2").refreshed, 2);
    expert_.resetItem("PCI:a-1", 0, nullptr, nullptr);
    EXPECT_EQ(item("PCI:a-1").resets, 1);
    // The whole series of calls led to one create request, because the later operations found
    // nothing pending.
    EXPECT_EQ(factory_.requests.size(), 1u);
}

TEST_F(ItemCacheExpertTest, PropertiesAreRebuiltAndTagsThatNeedAnUpdateAreUpdatedNowOrQueued) {
    // The names are thrown away. The call is here to fill the cache, since item() reads the cache
    // directly and would not find the item before a synchronize.
    expert_.getItemNames(*std::make_unique<std::vector<std::string>>());
    FakeItem& a = item("PCI:a-1");
    expert_.getItemProperties("PCI:a-1", {1, 2, 3}, true);  // nothing needs an update
    EXPECT_EQ(a.invalidated, 1);
    EXPECT_EQ(a.refreshed, 1);
    EXPECT_TRUE(queue_.tasks.empty());
    EXPECT_TRUE(a.updates.empty());

    // Tags 3 and 1 need an update and 2 does not, so a request for {1, 2, 3} updates {1, 3}, in
    // ascending order.
    a.needsUpdate = {{3, 1}, {1, 1}};
    a.updateAnswer = true;
    // With false as the last argument the update and its report of kind 3 are done before the call
    // returns; with true, as below, they go to the queue.
    expert_.getItemProperties("PCI:a-1", {1, 2, 3}, false);
    EXPECT_EQ(a.updates, (std::vector<Tags>{{1, 3}}));
    EXPECT_EQ(notifier_.reports, (std::vector<std::string>{"3 PCI:a-1"}));

    a.updateAnswer = false;
    EXPECT_EQ(resultOf([&] { expert_.getItemProperties("PCI:a-1", {3, 2}, true); }),
              static_cast<HRESULT>(0x80040377u));
    EXPECT_EQ(a.updates.size(), 1u);  // not yet: queued
    ASSERT_EQ(queue_.tasks.size(), 1u);
    const sysapicpp::ItemPtr keep = cache_.getItem("PCI:a-1");  // to look at it afterwards
    cache_.update(2, {"PCI:a-1"});  // an item that left the cache is still updated and reported
    queue_.runAll();
    // Of the requested {3, 2} just 3 needs an update. Tag 1 needs one too but was not asked for.
    EXPECT_EQ(a.updates.back(), (Tags{3}));
    // The second report arrives although updateAnswer is now false.
    EXPECT_EQ(notifier_.reports, (std::vector<std::string>{"3 PCI:a-1", "3 PCI:a-1"}));
}

TEST_F(ItemCacheExpertTest, RenameInvalidatesTheItemItNamesOnly) {
    std::string result;
    expert_.renameItem("PCI:a-1", "Alias", false, result);
    EXPECT_EQ(item("PCI:a-1").renamedTo, "Alias");
    EXPECT_EQ(item("PCI:a-1").invalidated + item("PCI:b-2").invalidated, 0);
    // The rename now answers with the name of another cached item. That item is invalidated, not
    // the one that was renamed.
    item("PCI:a-1").renameResult = "PCI:b-2";
    expert_.renameItem("PCI:a-1", "Other", true, result);
    EXPECT_EQ(result, "PCI:b-2");
    EXPECT_EQ(item("PCI:b-2").invalidated, 1);
}

TEST_F(ItemCacheExpertTest, OnlyTheModifiedTagsOfABagArePassed) {
    IvkSysPropertyBag4* raw = nullptr;
    ASSERT_EQ(CvkDynamicPropertyBag::create(&raw), S_OK);
    sysapicpp::PropertyBagHandle bag(raw);
    // The handle holds its own reference, so the one from create is given back here. raw stays
    // usable for as long as bag lives.
    raw->Release();
    bag.setU32(0x30, 1);
    bag.setU32(0x10, 2);
    bag.setU32(0x20, 3);
    // The setters above marked their tags, so the marks are cleared to start from none.
    raw->ClearModifiedTags();
    EXPECT_TRUE(sysapicpp::modifiedTags(bag).empty());
    raw->MarkTagModified(0x30);
    raw->MarkTagModified(0x10);
    // Marked as 0x30 then 0x10, but listed in ascending order. 0x20 has a value and no mark, so it
    // is left out.
    EXPECT_EQ(sysapicpp::modifiedTags(bag), (Tags{0x10, 0x30}));

    sysapicpp::TagIterator first = sysapicpp::TagIterator::begin(bag);
    sysapicpp::TagIterator copy = first;  // a copy walks on its own
    ++first;
    EXPECT_EQ(*copy, 0x10u);
    EXPECT_EQ(*first, 0x30u);

    PropertyTagSet set;
    std::string text;
    expert_.applyItemPropertyBag("PCI:b-2", bag, set, text);
    EXPECT_EQ(item("PCI:b-2").appliedTags, (Tags{0x10, 0x30}));
    std::uint32_t result = 0;
    // The code is E_NOTIMPL, and it reaches the caller as an HResultException.
    EXPECT_EQ(resultOf([&] { expert_.runItemOperation("PCI:b-2", bag, result, text); }),
              static_cast<HRESULT>(0x80004001u));
}

}  // namespace
}  // namespace cache_test
