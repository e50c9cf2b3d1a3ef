/*
 * Checks how InternalQueryInterface walks an interface map: which entry answers, what lands in the
 * out pointer and whether the reference count rises. The maps point by byte offset into a small
 * object whose two interfaces share one counter. Function entries lead to a stub with a preset
 * answer that counts its calls, so a test can tell a skipped entry from one that was tried.
 */
#include "snipbin/com_object_root.h"

#include <gtest/gtest.h>

#include <oleauto.h>

namespace {

const IID kFirst = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
const IID kSecond = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
const IID kUnknownToAll = {0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};

// A counted object with two interfaces; the first sits at offset 0.
struct Counted {
    ULONG count = 1;
};
// AddRef and Release act on the shared counter, so a reference taken through either interface
// shows in one place. Release deletes nothing, because the object is a member of the fixture.
struct First final : IUnknown {
    explicit First(Counted& c) : counted(c) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++counted.count; }
    ULONG STDMETHODCALLTYPE Release() override { return --counted.count; }
    Counted& counted;
};
struct Object {
    Counted counted;
    First first{counted};
    First second{counted};
};

// Stands in for a map entry's function. On S_OK it writes the object address plus the entry's
// data, so an entry whose data is an offset yields that member; it does not raise the count.
struct FunctionCalls {
    static inline int calls = 0;
    static inline HRESULT answer = S_OK;
    static HRESULT call(void* object, REFIID, void** out, std::uint64_t data) {
        ++calls;
        if (answer == S_OK) {
            *out = static_cast<unsigned char*>(object) + data;
        }
        return answer;
    }
};

class QueryInterface : public ::testing::Test {
protected:
    // The stub's state is static and outlives a test, so it is reset before each one.
    void SetUp() override {
        FunctionCalls::calls = 0;
        FunctionCalls::answer = S_OK;
    }
    Object object;
    // Measured at run time from the live object, as offsetof is not guaranteed for a type with
    // virtual functions in its members.
    std::uint64_t offsetOf(const First& member) const {
        return static_cast<std::uint64_t>(reinterpret_cast<const unsigned char*>(&member) -
                                          reinterpret_cast<const unsigned char*>(&object));
    }
    const std::uint64_t firstOffset = offsetOf(object.first);
    const std::uint64_t secondOffset = offsetOf(object.second);
};

TEST_F(QueryInterface, PlainEntriesAndIUnknownRaiseTheCount) {
    const InterfaceMapEntry map[] = {
        {&kFirst, firstOffset, kInterfaceMapPlain}, {&kSecond, secondOffset, kInterfaceMapPlain}, {nullptr, 0, kInterfaceMapEnd}};
    void* out = nullptr;
    // IID_IUnknown is not in the map; the first entry answers for it, and the count goes from 1 to
    // 2.
    EXPECT_EQ(CQOComObjectRootBase::InternalQueryInterface(&object, map, IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, &object.first);
    EXPECT_EQ(object.counted.count, 2u);
    EXPECT_EQ(CQOComObjectRootBase::InternalQueryInterface(&object, map, kSecond, &out), S_OK);
    EXPECT_EQ(out, &object.second);
    EXPECT_EQ(object.counted.count, 3u);
    // Preset to a non-null value, so that the null below proves a failed query clears the out
    // pointer.
    out = &object;
    EXPECT_EQ(CQOComObjectRootBase::InternalQueryInterface(&object, map, kUnknownToAll, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(object.counted.count, 3u);
}

TEST_F(QueryInterface, NullOutPointerChangesNothing) {
    const InterfaceMapEntry map[] = {{&kFirst, firstOffset, kInterfaceMapPlain}, {nullptr, 0, kInterfaceMapEnd}};
    EXPECT_EQ(CQOComObjectRootBase::InternalQueryInterface(&object, map, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(object.counted.count, 1u);
}

TEST_F(QueryInterface, FunctionEntries) {
    struct Case {
        const IID* entryIid;
        HRESULT answer;
        HRESULT expected;
    };
    // The rows vary the entry's IID and the stub's answer. Where the walk goes on, only the end
    // entry follows, hence E_NOINTERFACE.
    const Case cases[] = {
        {&kSecond, E_FAIL, E_FAIL},              // a failure with an IID ends the walk
        {nullptr, E_FAIL, E_NOINTERFACE},        // without an IID the walk goes on
        {nullptr, S_FALSE, E_NOINTERFACE},       // a success other than S_OK goes on too
        {&kSecond, S_OK, S_OK},
        {nullptr, S_OK, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        FunctionCalls::calls = 0;
        FunctionCalls::answer = c.answer;
        // The request for kSecond passes the plain kFirst entry and reaches the function entry,
        // either by its matching IID or because a null IID accepts any request.
        const InterfaceMapEntry map[] = {{&kFirst, firstOffset, kInterfaceMapPlain},
                                         {c.entryIid, secondOffset, interfaceEntryKind(&FunctionCalls::call)},
                                         {nullptr, 0, kInterfaceMapEnd}};
        void* out = nullptr;
        EXPECT_EQ(CQOComObjectRootBase::InternalQueryInterface(&object, map, kSecond, &out), c.expected);
        EXPECT_EQ(FunctionCalls::calls, 1);
        EXPECT_EQ(out, c.expected == S_OK ? static_cast<void*>(&object.second) : nullptr);
    }
    // A function entry for another IID is not called.
    FunctionCalls::calls = 0;
    // The stub's answer is still S_OK from the last row, so a wrong call would succeed with the
    // object's own address and hide the kSecond entry behind it.
    const InterfaceMapEntry map[] = {{&kFirst, firstOffset, kInterfaceMapPlain},
                                     {&kUnknownToAll, 0, interfaceEntryKind(&FunctionCalls::call)},
                                     {&kSecond, secondOffset, kInterfaceMapPlain},
                                     {nullptr, 0, kInterfaceMapEnd}};
    void* out = nullptr;
    EXPECT_EQ(CQOComObjectRootBase::InternalQueryInterface(&object, map, kSecond, &out), S_OK);
    EXPECT_EQ(FunctionCalls::calls, 0);
    EXPECT_EQ(out, &object.second);
}

}  // namespace
