#include <gtest/gtest.h>
#include <qosysapi.h>

#include "sysapicpp/com_object.h"

namespace {

// Two interfaces on one object; a member that gives a reference back while the object dies.
class TwoFaced : public IvkSysNotificationHandler,
                 public IvkSysItemCollection,
                 public virtual CQOComObjectRootEx<CQOComMultiThreadModelNoCS> {
public:
    static const InterfaceMapEntry* interfaceMap() {
        static const InterfaceMapEntry map[] = {
            interfaceEntry<TwoFaced, IvkSysNotificationHandler>(IID_IvkSysNotificationHandler),
            interfaceEntry<TwoFaced, IvkSysItemCollection>(IID_IvkSysItemCollection), kInterfaceMapTerminator};
        return map;
    }
    explicit TwoFaced(int* destroyed) : destroyed_(destroyed) {}
    ~TwoFaced() override {
        // Code running in the destructor that takes and drops a reference never reaches 0 again.
        InternalAddRef();
        countAfterRelease_ = InternalRelease();
        ++*destroyed_;
        *destroyed_ += countAfterRelease_ == 1 ? 0 : 100;
    }
    HRESULT STDMETHODCALLTYPE OnItemsChanged(void*, ULONG kind, IvkSysEnumStringList*) override {
        return static_cast<HRESULT>(kind);
    }
    HRESULT STDMETHODCALLTYPE Add(IvkSysPropertyBag*) override { return S_FALSE; }

private:
    int* destroyed_;
    ULONG countAfterRelease_ = 0;
};

TEST(ComObject, EveryTableSharesOneCountAndTheLastReleaseDestroysOnce) {
    int destroyed = 0;
    auto* object = new CQOComObject<TwoFaced>(&destroyed);
    IvkSysNotificationHandler* handler = object;
    EXPECT_EQ(handler->AddRef(), 1u);

    IvkSysItemCollection* collection = nullptr;
    ASSERT_EQ(handler->QueryInterface(IID_IvkSysItemCollection, reinterpret_cast<void**>(&collection)), S_OK);
    EXPECT_EQ(collection->Add(nullptr), S_FALSE);  // the right table behind the pointer
    IUnknown* unknown = nullptr;
    ASSERT_EQ(collection->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(handler));  // IUnknown is the first entry
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(collection->QueryInterface(IID_IvkSysFramework, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(object->referenceCount(), 3u);

    EXPECT_EQ(unknown->Release(), 2u);
    EXPECT_EQ(collection->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(handler->Release(), 0u);
    EXPECT_EQ(destroyed, 1);  // once, and the count was held at 1 while it ran
}

}  // namespace
