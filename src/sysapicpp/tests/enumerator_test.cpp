/*
 * Tests the string and tag enumerators through their COM interfaces: the pointer rules of Next,
 * Skip and Reset, cloning, and what a failed copy leaves behind. Helpers build an enumerator from
 * literals and take names from it, checking the result code and freeing each BSTR. The failure
 * test swaps in a copy policy with static counters, which have to be reset before use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysapicpp/enumerators.h"

namespace {

std::unique_ptr<ItemNameVector> names(std::initializer_list<const char16_t*> list) {
    auto vector = std::make_unique<ItemNameVector>();
    for (const char16_t* name : list) vector->push_back(qo::dsc::StringBase(name));
    return vector;
}

// The caller gets the enumerator's only reference and must release it.
IvkSysEnumStringList* nameEnumerator(std::initializer_list<const char16_t*> list) {
    IvkSysEnumStringList* enumerator = nullptr;
    EXPECT_EQ(sysapicpp::createItemNameEnumerator(names(list), &enumerator), S_OK);
    return enumerator;
}

// Takes up to count names; frees them.
std::vector<std::u16string> take(IvkSysEnumStringList* enumerator, ULONG count, HRESULT expected) {
    // The extra slot stays null unless Next writes past count, which the check at the end would
    // show.
    std::vector<BSTR> out(count + 1, nullptr);
    // An unlikely start value shows whether Next sets fetched; the loop is also bounded by count,
    // so a wrong number cannot run past the vector.
    ULONG fetched = 12345;
    EXPECT_EQ(enumerator->Next(count, out.data(), &fetched), expected);
    std::vector<std::u16string> result;
    for (ULONG i = 0; i < fetched && i < count; ++i) {
        // The length comes from the BSTR itself, so names with embedded NULs stay whole.
        result.emplace_back(out[i], SysStringLen(out[i]));
        SysFreeString(out[i]);
    }
    EXPECT_EQ(out[count], nullptr);  // nothing written past count
    return result;
}

using Names = std::vector<std::u16string>;

TEST(ItemNameEnumerator, NextChecksItsPointersAndStopsAtTheEnd) {
    IvkSysEnumStringList* enumerator = nameEnumerator({u"a", u"b", u"c", u"d"});
    BSTR one = nullptr;
    EXPECT_EQ(enumerator->Next(2, &one, nullptr), E_POINTER);  // more than one needs fetched
    EXPECT_EQ(enumerator->Next(1, nullptr, nullptr), E_POINTER);
    ASSERT_EQ(enumerator->Next(1, &one, nullptr), S_OK);  // one without fetched is fine
    EXPECT_EQ(std::u16string(one), u"a");
    SysFreeString(one);

    // Three of the five asked for are left: they are delivered, and S_FALSE reports the shortfall.
    EXPECT_EQ(take(enumerator, 5, S_FALSE), (Names{u"b", u"c", u"d"}));
    EXPECT_EQ(take(enumerator, 5, S_FALSE), Names{});
    EXPECT_EQ(enumerator->Release(), 0u);
}

TEST(ItemNameEnumerator, SkipAndReset) {
    IvkSysEnumStringList* enumerator = nameEnumerator({u"a", u"b", u"c"});
    EXPECT_EQ(enumerator->Skip(0), S_OK);
    EXPECT_EQ(take(enumerator, 1, S_OK), Names{u"a"});  // Skip(0) did not move
    // Skipping past the end stops there; only Reset makes the names available again.
    EXPECT_EQ(enumerator->Skip(10), S_FALSE);
    EXPECT_EQ(take(enumerator, 1, S_FALSE), Names{});  // left at the end
    EXPECT_EQ(enumerator->Reset(), S_OK);
    EXPECT_EQ(take(enumerator, 3, S_OK), (Names{u"a", u"b", u"c"}));
    enumerator->Release();
}

TEST(ItemNameEnumerator, CloneContinuesAndOutlivesItsSource) {
    IvkSysEnumStringList* enumerator = nameEnumerator({u"a", u"b", u"c"});
    // Moves to b first, so the clones show whether they copy the position or start over.
    EXPECT_EQ(take(enumerator, 1, S_OK), Names{u"a"});
    IvkSysEnumStringList* clone = nullptr;
    EXPECT_EQ(enumerator->Clone(nullptr), E_POINTER);
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    IvkSysEnumStringList* cloneOfClone = nullptr;
    ASSERT_EQ(clone->Clone(&cloneOfClone), S_OK);
    // The count was 3, one for this pointer and one for each clone; dropping this one leaves 2.
    EXPECT_EQ(enumerator->Release(), 2u);  // each clone holds its source, which owns the names

    EXPECT_EQ(take(clone, 5, S_FALSE), (Names{u"b", u"c"}));
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(take(clone, 1, S_OK), Names{u"a"});
    // Reaches 0 although cloneOfClone is still alive, so that clone holds the first enumerator and
    // not the clone it was made from.
    EXPECT_EQ(clone->Release(), 0u);
    // Still at b: the position was copied when it was made, and moving or resetting clone did not
    // touch it.
    EXPECT_EQ(take(cloneOfClone, 5, S_FALSE), (Names{u"b", u"c"}));
    EXPECT_EQ(cloneOfClone->Release(), 0u);
}

TEST(ItemNameEnumerator, AnswersOnlyItsOwnInterface) {
    IvkSysEnumStringList* enumerator = nameEnumerator({u"a"});
    IUnknown* unknown = nullptr;
    EXPECT_EQ(enumerator->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    unknown->Release();
    void* other = nullptr;
    EXPECT_EQ(enumerator->QueryInterface(IID_IvkSysEnumPropertyTag, &other), E_NOINTERFACE);
    enumerator->Release();
}

TEST(ItemNameEnumerator, NamesKeepEmbeddedNulsAndEmptyNames) {
    auto list = std::make_unique<ItemNameVector>();
    const char16_t withNul[] = {u'x', 0, u'y'};
    // The range constructor keeps the NUL; a pointer alone would end the name after x.
    list->push_back(qo::dsc::StringBase(withNul, withNul + 3));
    list->push_back(qo::dsc::StringBase(u""));
    IvkSysEnumStringList* enumerator = nullptr;
    ASSERT_EQ(sysapicpp::createItemNameEnumerator(std::move(list), &enumerator), S_OK);
    EXPECT_EQ(take(enumerator, 2, S_OK), (Names{std::u16string(withNul, 3), u""}));
    enumerator->Release();
}

// A copy policy that refuses its third copy, as a failed BSTR allocation would.
struct FailingThirdCopy {
    static inline int copies = 0;
    static inline int destroyed = 0;
    static HRESULT copy(ULONG* out, const ULONG* element) noexcept {
        // Only the third copy fails, so the calls after it succeed again.
        if (++copies == 3) return E_OUTOFMEMORY;
        *out = *element;
        return S_OK;
    }
    static void destroy(ULONG*) noexcept { ++destroyed; }
};
using FailingEnumerator = CQOComEnumOnSTL<IvkSysEnumPropertyTag, &IID_IvkSysEnumPropertyTag, ULONG, FailingThirdCopy,
                                          std::vector<ULONG>, CQOComMultiThreadModelNoCS>;

TEST(Enumerator, AFailedCopyGivesBackTheCallsElementsAndLosesNone) {
    FailingThirdCopy::copies = 0;
    FailingThirdCopy::destroyed = 0;
    auto* enumerator = new CQOComObject<FailingEnumerator>();
    enumerator->AddRef();
    enumerator->Init(nullptr, *new std::vector<ULONG>{1, 2, 3, 4});
    ULONG out[4] = {};
    ULONG fetched = 99;
    EXPECT_EQ(enumerator->Next(1, out, nullptr), S_OK);  // copy 1
    // Element 2 is copied, then element 3 fails. The call destroys its one finished copy, reports
    // 0 fetched and stays at element 2.
    EXPECT_EQ(enumerator->Next(3, out, &fetched), E_OUTOFMEMORY);  // copies 2 and 3
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(FailingThirdCopy::destroyed, 1);  // the one copy this call made
    // Copies 4 to 6 deliver 2, 3 and 4, so the failed call lost nothing.
    EXPECT_EQ(enumerator->Next(3, out, &fetched), S_OK);  // starts again at 2
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(out[0], 2u);
    EXPECT_EQ(out[2], 4u);
    enumerator->Release();
}

TEST(PropertyTagEnumerator, TagsComeOutAscendingWithoutRepeats) {
    auto tags = std::make_unique<PropertyTagSet>();
    // Inserted out of order and with 3 twice; the set keeps 3, 7 and 12, so asking for five gives
    // three and S_FALSE.
    for (ULONG tag : {7u, 3u, 3u, 12u}) tags->insert(tag);
    IvkSysEnumPropertyTag* enumerator = nullptr;
    ASSERT_EQ(sysapicpp::createPropertyTagEnumerator(std::move(tags), &enumerator), S_OK);
    ULONG out[5] = {};
    ULONG fetched = 0;
    EXPECT_EQ(enumerator->Next(5, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(out[0], 3u);
    EXPECT_EQ(out[1], 7u);
    EXPECT_EQ(out[2], 12u);
    void* other = nullptr;
    EXPECT_EQ(enumerator->QueryInterface(IID_IvkSysEnumStringList, &other), E_NOINTERFACE);
    enumerator->Release();
}

}  // namespace
