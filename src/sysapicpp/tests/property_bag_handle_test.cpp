/*
 * Checks the handle that wraps a COM property bag: typed reads and writes, the exceptions made
 * from the bag's failures, and the sharing of one bag by reference count. Values are often written
 * through the handle and read from the bag itself, so that two matching mistakes in the handle
 * could not cancel out.
 */
#include <gtest/gtest.h>

#include <string>

#include "snipbin/bstr.h"
#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/hresult_exception.h"
#include "sysapicpp/property_bag_handle.h"

namespace {

using namespace sysapicpp;

// A bag whose booleans read back as 2, as a foreign bag may deliver them.
class TwoBag : public CvkDynamicPropertyBag {
public:
    static const InterfaceMapEntry* interfaceMap() {
        // The entry is built for TwoBag itself, and the terminator has to stay last because it
        // marks the table's end.
        static const InterfaceMapEntry map[] = {interfaceEntry<TwoBag, IvkSysPropertyBag4>(IID_IvkSysPropertyBag4),
                                                kInterfaceMapTerminator};
        return map;
    }
    HRESULT STDMETHODCALLTYPE GetBool(ULONG, BOOL* value) override {
        *value = 2;
        return S_OK;
    }
};

ComPtr<IvkSysPropertyBag4> newBag() {
    IvkSysPropertyBag4* bag = nullptr;
    EXPECT_EQ(CvkDynamicPropertyBag::create(&bag), S_OK);
    return ComPtr<IvkSysPropertyBag4>::attach(bag);
}

TEST(PropertyBagHandle, ReadsAndWritesTypedValues) {
    const ComPtr<IvkSysPropertyBag4> bag = newBag();
    const PropertyBagHandle handle(bag.get());
    handle.setBool(1, true);
    BOOL stored = 0;
    ASSERT_EQ(bag->GetBool(1, &stored), S_OK);
    EXPECT_EQ(stored, 1);
    handle.setString(2, "");
    EXPECT_EQ(bag->HasTag(2), S_OK);  // an empty text, not an absent tag
    CqoBStr text;
    ASSERT_EQ(bag->GetString(2, &text), S_OK);
    // By COM convention a null BSTR also counts as empty text, so the pointer is checked as well
    // as the value.
    ASSERT_NE(text.get(), nullptr);
    EXPECT_EQ(handle.getString(2), "");
    // The literal is split before the e because a hex escape would take it in as another digit.
    // The last four bytes are one character beyond 16 bits, which needs the surrogate pair D83D
    // DE00 in UTF-16.
    handle.setString(3, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
    EXPECT_EQ(handle.getString(3), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
    handle.setU32(4, 0xFFFFFFFFu);
    EXPECT_EQ(handle.getU32(4), 0xFFFFFFFFu);
    handle.setI32(5, -7);
    LONG i32 = 0;
    bag->GetI32(5, &i32);
    EXPECT_EQ(i32, -7);

    auto* two = new CQOComObject<TwoBag>();
    const PropertyBagHandle twoHandle(two);
    // A stored 2 must read as true, so the handle has to test for nonzero and not compare with 1.
    EXPECT_TRUE(twoHandle.getBool(1));
}

TEST(PropertyBagHandle, FailuresThrowTheBagsHResultWithTheirPlace) {
    // The temporary bag pointer is gone after this statement, so the handle must hold a reference
    // of its own for the cases below.
    const PropertyBagHandle handle(newBag().get());
    // Tag 1 now holds a U32, so reading it as text or overwriting it with a boolean fails with
    // 0x80040370, while the unset tag 9 gives 0x80040371.
    handle.setU32(1, 1);
    struct Case {
        std::function<void()> run;
        std::uint32_t code;
        int line;
    };
    const std::vector<Case> cases = {
        {[&] { handle.getString(1); }, 0x80040370u, 305},
        {[&] { handle.getBool(9); }, 0x80040371u, 305},
        {[&] { handle.setBool(1, true); }, 0x80040370u, 292},
        {[] { PropertyBagHandle none(nullptr); }, 0x8000FFFFu, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            c.run();
            ADD_FAILURE() << "nothing thrown";
        } catch (const HResultException& e) {
            EXPECT_EQ(static_cast<std::uint32_t>(e.hresult()), c.code);
            const std::string details = e.details();
            EXPECT_NE(details.find("\"file\":\"sysapicpp/propbag/PropertyBagHandle\""), std::string::npos) << details;
            EXPECT_NE(details.find("\"line\":" + std::to_string(c.line)), std::string::npos) << details;
            EXPECT_NE(details.find(std::string("\"component\":\"") + ZR9_EXPECTED_COMPONENT), std::string::npos);
        }
    }
}

TEST(PropertyBagHandle, CopiesShareOneBagAndCopyOfTheBagIsANewOne) {
    const ComPtr<IvkSysPropertyBag4> bag = newBag();
    // referenceCount belongs to the concrete object and not to the interface, hence the downcast;
    // it relies on create having made exactly this type.
    auto* object = static_cast<CQOComObject<CvkDynamicPropertyBag>*>(bag.get());
    {
        const PropertyBagHandle first(bag.get());
        {
            const PropertyBagHandle second(first);
            // One reference each for bag, first and second.
            EXPECT_EQ(object->referenceCount(), 3u);
        }
        EXPECT_EQ(object->referenceCount(), 2u);
        first.setString(1, "one");
        const PropertyBagHandle cloned = first.copy();
        EXPECT_NE(cloned.get(), first.get());
        cloned.setString(1, "two");
        EXPECT_EQ(first.getString(1), "one");

        // The composite holds one reference however many accessors it has.
        const ItemBag item(bag.get());
        // bag, first and item make three; cloned refers to another object and does not count here.
        EXPECT_EQ(object->referenceCount(), 3u);
        item.setUserName("alias");
        EXPECT_EQ(item.getUserName(), "alias");
    }
    EXPECT_EQ(object->referenceCount(), 1u);
}

}  // namespace
