/*
 * Tests the dynamic property bag through its COM interface: typed values, modified marks,
 * enumeration, locking, cloning and copying from another bag. The table-driven cases each get a
 * new bag, and the helpers turn tag enumerators into vectors that can be compared directly. The
 * copy tests use a wrapper that exposes only the basic bag interface, which makes timestamps
 * travel as local calendar fields; they fix the time zone first so that the expected hours hold on
 * every machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "snipbin/bstr.h"
#include "sysapicpp/dynamic_property_bag.h"

namespace {

using sysapicpp::ComPtr;

// attach takes over the reference that create hands out, so the bag dies with the returned
// pointer.
ComPtr<IvkSysPropertyBag4> newBag() {
    IvkSysPropertyBag4* bag = nullptr;
    EXPECT_EQ(CvkDynamicPropertyBag::create(&bag), S_OK);
    return ComPtr<IvkSysPropertyBag4>::attach(bag);
}

// Reads one tag per call until Next stops answering S_OK. A null enumerator gives an empty vector,
// because that is what a bag with nothing to enumerate hands out. The caller still owns the
// enumerator.
std::vector<ULONG> drain(IvkSysEnumPropertyTag* tags) {
    std::vector<ULONG> result;
    ULONG tag = 0;
    while (tags != nullptr && tags->Next(1, &tag, nullptr) == S_OK) result.push_back(tag);
    return result;
}

std::vector<ULONG> marks(IvkSysPropertyBag4* bag) {
    ComPtr<IvkSysEnumPropertyTag> tags;
    // The result is not checked: with no marks the call answers S_FALSE and leaves tags null,
    // which drain turns into an empty vector.
    bag->EnumerateModifiedTags(tags.out());
    return drain(tags.get());
}

// One scenario for a new bag; the name is shown with a failure inside run.
struct BagCase {
    const char* name;
    std::function<void(IvkSysPropertyBag4*)> run;
};

TEST(DynamicPropertyBag, EdgeCases) {
    const std::vector<BagCase> cases = {
        {"a type mismatch answers 0x80040370, keeps the value and adds no mark",
         [](IvkSysPropertyBag4* bag) {
             ASSERT_EQ(bag->SetU32(5, 9), S_OK);
             // Drops the mark from the setup, so any mark found at the end would come from a
             // refused setter.
             ASSERT_EQ(bag->ClearModifiedTags(), S_OK);
             EXPECT_EQ(bag->SetI32(5, -1), VKSYS_E_TYPE_MISMATCH);
             EXPECT_EQ(bag->SetString(5, u"x"), VKSYS_E_TYPE_MISMATCH);
             ULONG value = 0;
             EXPECT_EQ(bag->GetU32(5, &value), S_OK);
             EXPECT_EQ(value, 9u);
             // The getter is as strict as the setters: a stored ULONG is not converted to LONG,
             // even though 9 would fit.
             LONG other = 0;
             EXPECT_EQ(bag->GetI32(5, &other), VKSYS_E_TYPE_MISMATCH);
             EXPECT_EQ(marks(bag), std::vector<ULONG>{});
         }},
        {"setting the same value marks the tag again",
         [](IvkSysPropertyBag4* bag) {
             ASSERT_EQ(bag->SetBool(8, TRUE), S_OK);
             ASSERT_EQ(bag->ClearModifiedTags(), S_OK);
             EXPECT_EQ(bag->ClearModifiedTags(), S_FALSE);  // none left
             // The stored value is already TRUE, so the mark below shows that setting counts, not
             // changing.
             ASSERT_EQ(bag->SetBool(8, TRUE), S_OK);
             EXPECT_EQ(marks(bag), std::vector<ULONG>{8});
         }},
        {"RemoveTag and Clear remove marks",
         [](IvkSysPropertyBag4* bag) {
             bag->SetU32(1, 1);
             bag->SetU32(2, 2);
             bag->SetU32(3, 3);
             EXPECT_EQ(bag->RemoveTag(2), S_OK);
             EXPECT_EQ(bag->RemoveTag(2), VKSYS_E_TAG_NOT_FOUND);
             // Tag 2 lost its mark together with its value; the failed second removal leaves 1 and
             // 3 marked.
             EXPECT_EQ(marks(bag), (std::vector<ULONG>{1, 3}));
             EXPECT_EQ(bag->Clear(), S_OK);
             EXPECT_EQ(bag->HasTag(1), S_FALSE);
             EXPECT_EQ(marks(bag), std::vector<ULONG>{});
         }},
        {"an empty bag's enumerations answer S_FALSE with a null out pointer",
         [](IvkSysPropertyBag4* bag) {
             // A non-null dummy that is never dereferenced; it shows that the call writes null
             // itself and does not just leave the pointer alone.
             IvkSysEnumPropertyTag* tags = reinterpret_cast<IvkSysEnumPropertyTag*>(8);
             EXPECT_EQ(bag->EnumerateTags(&tags), S_FALSE);
             EXPECT_EQ(tags, nullptr);
             tags = reinterpret_cast<IvkSysEnumPropertyTag*>(8);
             EXPECT_EQ(bag->EnumerateModifiedTags(&tags), S_FALSE);
             EXPECT_EQ(tags, nullptr);
             EXPECT_EQ(bag->EnumerateTags(nullptr), E_POINTER);
         }},
        {"Unlock without Lock answers E_FAIL; Lock and Unlock pair up",
         [](IvkSysPropertyBag4* bag) {
             EXPECT_EQ(bag->Unlock(), E_FAIL);
             EXPECT_EQ(bag->Lock(), S_OK);
             // Holds are counted: two Locks need two Unlocks, and the third Unlock below fails
             // like the first one did.
             EXPECT_EQ(bag->Lock(), S_OK);
             EXPECT_EQ(bag->SetU32(1, 1), S_OK);  // the holder still works on the bag
             EXPECT_EQ(bag->Unlock(), S_OK);
             EXPECT_EQ(bag->Unlock(), S_OK);
             EXPECT_EQ(bag->Unlock(), E_FAIL);
         }},
        {"Clone copies every type and no marks",
         [](IvkSysPropertyBag4* bag) {
             const GUID id = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
             // The top bit of fraction is half a second, and the seconds exceed 2^31, so a copy
             // that dropped the fraction or narrowed to a signed 32-bit count would fail below.
             const vkSysAttrTimestampUTC when = {0x8000000000000000u, 3700000000};
             // Any nonzero BOOL counts as true; the 7 comes back from the clone as TRUE.
             bag->SetBool(1, 7);
             bag->SetI32(2, -2);
             bag->SetU32(3, 3);
             bag->SetDouble(4, 4.5);
             bag->SetGuid(5, &id);
             bag->SetString(6, u"six");
             bag->SetTimestamp(7, &when);
             // A null text is a stored value of its own: the tag exists, and it differs from the
             // empty text.
             bag->SetString(8, nullptr);
             ComPtr<IvkSysPropertyBag> cloned;
             ASSERT_EQ(bag->Clone(cloned.out()), S_OK);
             ComPtr<IvkSysPropertyBag4> copy;
             // Clone hands out the basic interface, while marks() needs the newest one.
             ASSERT_EQ(cloned->QueryInterface(IID_IvkSysPropertyBag4, reinterpret_cast<void**>(copy.out())), S_OK);
             EXPECT_EQ(marks(copy.get()), std::vector<ULONG>{});
             // Eight setters ran on eight tags, so the source has eight marks, while the clone
             // starts with none.
             EXPECT_EQ(marks(bag).size(), 8u);  // the source keeps its own
             BOOL flag = 0;
             LONG i32 = 0;
             ULONG u32 = 0, type = 0;
             double f64 = 0;
             GUID guid{};
             vkSysAttrTimestampUTC time{};
             CqoBStr text, none;
             EXPECT_EQ(copy->GetBool(1, &flag), S_OK);
             EXPECT_EQ(flag, TRUE);
             EXPECT_EQ(copy->GetI32(2, &i32), S_OK);
             EXPECT_EQ(i32, -2);
             EXPECT_EQ(copy->GetU32(3, &u32), S_OK);
             EXPECT_EQ(u32, 3u);
             EXPECT_EQ(copy->GetDouble(4, &f64), S_OK);
             EXPECT_EQ(f64, 4.5);
             EXPECT_EQ(copy->GetGuid(5, &guid), S_OK);
             EXPECT_TRUE(IsEqualGUID(guid, id));
             EXPECT_EQ(copy->GetString(6, &text), S_OK);
             EXPECT_EQ(std::u16string(text.get()), u"six");
             EXPECT_EQ(copy->GetTimestamp(7, &time), S_OK);
             EXPECT_EQ(time.seconds, when.seconds);
             EXPECT_EQ(time.fraction, when.fraction);
             EXPECT_EQ(copy->GetString(8, &none), S_OK);
             EXPECT_EQ(none.get(), nullptr);  // a null text stays null
             // GetTagType answers a type code, not the tag; here both happen to be 7.
             EXPECT_EQ(copy->GetTagType(7, &type), S_OK);
             EXPECT_EQ(type, 7u);
         }},
        {"a zero timestamp gives six fields of 0xFFFFFFFF; an absent one its HRESULT too",
         [](IvkSysPropertyBag4* bag) {
             const vkSysAttrTimestampUTC zero = {0, 0};
             bag->SetTimestamp(1, &zero);
             vkSysAttrTimestampFields fields{};
             // The tag exists, so the call succeeds even though a zero timestamp has no calendar
             // date to give.
             EXPECT_EQ(bag->GetTimestampFields(1, &fields), S_OK);
             for (ULONG field : {fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second}) {
                 EXPECT_EQ(field, 0xFFFFFFFFu);
             }
             // Set back to zeros so that the 0xFFFFFFFF below must have been written by the
             // failing call.
             fields = {};
             EXPECT_EQ(bag->GetTimestampFields(2, &fields), VKSYS_E_TAG_NOT_FOUND);
             EXPECT_EQ(fields.year, 0xFFFFFFFFu);
             EXPECT_EQ(bag->SetTimestampFields(3, &fields), E_NOTIMPL);
             // The refused setter must not leave an empty entry behind.
             EXPECT_EQ(bag->HasTag(3), S_FALSE);
         }},
        {"absent tags answer 0x80040371; ClearModifiedTag still tells about the rest",
         [](IvkSysPropertyBag4* bag) {
             ULONG type = 0;
             EXPECT_EQ(bag->GetTagType(4, &type), VKSYS_E_TAG_NOT_FOUND);
             EXPECT_EQ(bag->MarkTagModified(4), VKSYS_E_TAG_NOT_FOUND);
             bag->SetU32(1, 1);
             bag->SetU32(2, 2);
             BOOL anyLeft = FALSE;
             // The error concerns tag 4, but anyLeft is still filled in: tags 1 and 2 are marked,
             // so it is TRUE.
             EXPECT_EQ(bag->ClearModifiedTag(4, &anyLeft), VKSYS_E_TAG_NOT_FOUND);
             EXPECT_EQ(anyLeft, TRUE);
             EXPECT_EQ(bag->ClearModifiedTag(1, &anyLeft), S_OK);
             EXPECT_EQ(anyLeft, TRUE);
             // Tag 1 still exists and only its mark is gone, which gives S_FALSE and not the
             // not-found error. The out pointer may be null.
             EXPECT_EQ(bag->ClearModifiedTag(1, nullptr), S_FALSE);
             EXPECT_EQ(bag->ClearModifiedTag(2, &anyLeft), S_OK);
             EXPECT_EQ(anyLeft, FALSE);
             // Marks the tag without setting it; the value stays as it was.
             EXPECT_EQ(bag->MarkTagModified(1), S_OK);
             EXPECT_EQ(marks(bag), std::vector<ULONG>{1});
         }},
        {"GetBool delivers 1 or 0 and texts come back whole",
         [](IvkSysPropertyBag4* bag) {
             // Any nonzero input is stored as true, so -5 reads back as exactly 1.
             bag->SetBool(1, -5);
             BOOL value = 0;
             EXPECT_EQ(bag->GetBool(1, &value), S_OK);
             EXPECT_EQ(value, 1);
             bag->SetString(2, u"");
             CqoBStr text;
             EXPECT_EQ(bag->GetString(2, &text), S_OK);
             // The empty text comes back as a real BSTR of length 0, unlike a null text, which
             // comes back as null.
             ASSERT_NE(text.get(), nullptr);
             EXPECT_EQ(text.Length(), 0u);
         }},
    };
    for (const BagCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bag for each case keeps values, marks and holds from leaking into the next. A
        // failed ASSERT inside run leaves only that lambda, so the later cases still run.
        const ComPtr<IvkSysPropertyBag4> bag = newBag();
        c.run(bag.get());
    }
}

TEST(DynamicPropertyBag, QueryInterfaceAnswersTheFourBagsOnOneObject) {
    const ComPtr<IvkSysPropertyBag4> bag = newBag();
    for (const IID* iid : {&IID_IUnknown, &IID_IvkSysPropertyBag, &IID_IvkSysPropertyBag2, &IID_IvkSysPropertyBag3,
                           &IID_IvkSysPropertyBag4}) {
        void* out = nullptr;
        ASSERT_EQ(bag->QueryInterface(*iid, &out), S_OK);
        // Every interface answers with the same address, so callers holding different ones can see
        // that they share one object.
        EXPECT_EQ(out, static_cast<void*>(bag.get()));
        // Gives back the reference that QueryInterface added; otherwise each round would leak one.
        static_cast<IUnknown*>(out)->Release();
    }
    void* out = nullptr;
    EXPECT_EQ(bag->QueryInterface(IID_IvkSysFramework, &out), E_NOINTERFACE);
}

TEST(DynamicPropertyBag, OnlyTheLockingThreadMayUnlockAndOthersWait) {
    const ComPtr<IvkSysPropertyBag4> bag = newBag();
    ASSERT_EQ(bag->Lock(), S_OK);
    // Starts as S_OK so that the E_FAIL must come from the other thread, which has ended by the
    // time it is read.
    HRESULT foreignUnlock = S_OK;
    std::thread([&] { foreignUnlock = bag->Unlock(); }).join();
    EXPECT_EQ(foreignUnlock, E_FAIL);

    // Atomic because the main thread reads it while the writer may be storing to it.
    std::atomic<bool> written{false};
    std::thread writer([&] {
        bag->SetU32(1, 1);
        written = true;
    });
    // The writer cannot get in while the hold is kept; the hold's own thread still can.
    EXPECT_EQ(bag->SetU32(2, 2), S_OK);
    // Holds however the threads are scheduled: a writer that has not started has written nothing,
    // and one that has started waits inside SetU32.
    EXPECT_FALSE(written.load());
    EXPECT_EQ(bag->Unlock(), S_OK);
    // Has to come after Unlock: the writer cannot finish while the hold is kept, so joining
    // earlier would deadlock.
    writer.join();
    EXPECT_TRUE(written.load());
}

// Sets TZ for one test and restores it.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        // Copied into a string, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; the destructor does the same after restoring it.
        tzset();
    }
    ~LocalZone() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            // An unset TZ means the system's zone and an empty one does not, so the variable is
            // removed here.
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // No value means TZ was not set before.
    std::optional<std::string> previous_;
};

// A bag that offers only IvkSysPropertyBag; its calendar fields can be replaced.
class PlainBag : public IvkSysPropertyBag, public virtual CQOComObjectRootEx<CQOComMultiThreadModelNoCS> {
public:
    // Lists only the basic interface, so a QueryInterface for a newer bag fails and copyFrom has
    // to treat this object as a plain source.
    static const InterfaceMapEntry* interfaceMap() {
        static const InterfaceMapEntry map[] = {interfaceEntry<PlainBag, IvkSysPropertyBag>(IID_IvkSysPropertyBag),
                                                kInterfaceMapTerminator};
        return map;
    }
    explicit PlainBag(IvkSysPropertyBag4* inner) : inner_(ComPtr<IvkSysPropertyBag4>::share(inner)) {}
    // Once set, this is the answer of GetTimestampFields for every tag; without a value the inner
    // bag answers.
    std::optional<vkSysAttrTimestampFields> fields;

    // The methods from here on forward to the inner bag unchanged; only GetTimestampFields can
    // answer differently.
    HRESULT STDMETHODCALLTYPE EnumerateTags(IvkSysEnumPropertyTag** t) override { return inner_->EnumerateTags(t); }
    HRESULT STDMETHODCALLTYPE HasTag(ULONG t) override { return inner_->HasTag(t); }
    HRESULT STDMETHODCALLTYPE GetTagType(ULONG t, ULONG* v) override { return inner_->GetTagType(t, v); }
    HRESULT STDMETHODCALLTYPE RemoveTag(ULONG t) override { return inner_->RemoveTag(t); }
    HRESULT STDMETHODCALLTYPE Clear() override { return inner_->Clear(); }
    HRESULT STDMETHODCALLTYPE SetBool(ULONG t, BOOL v) override { return inner_->SetBool(t, v); }
    HRESULT STDMETHODCALLTYPE SetI32(ULONG t, LONG v) override { return inner_->SetI32(t, v); }
    HRESULT STDMETHODCALLTYPE SetU32(ULONG t, ULONG v) override { return inner_->SetU32(t, v); }
    HRESULT STDMETHODCALLTYPE SetDouble(ULONG t, double v) override { return inner_->SetDouble(t, v); }
    HRESULT STDMETHODCALLTYPE SetGuid(ULONG t, const GUID* v) override { return inner_->SetGuid(t, v); }
    HRESULT STDMETHODCALLTYPE SetString(ULONG t, const OLECHAR* v) override { return inner_->SetString(t, v); }
    HRESULT STDMETHODCALLTYPE SetTimestampFields(ULONG t, const vkSysAttrTimestampFields* v) override {
        return inner_->SetTimestampFields(t, v);
    }
    HRESULT STDMETHODCALLTYPE GetBool(ULONG t, BOOL* v) override { return inner_->GetBool(t, v); }
    HRESULT STDMETHODCALLTYPE GetI32(ULONG t, LONG* v) override { return inner_->GetI32(t, v); }
    HRESULT STDMETHODCALLTYPE GetU32(ULONG t, ULONG* v) override { return inner_->GetU32(t, v); }
    HRESULT STDMETHODCALLTYPE GetDouble(ULONG t, double* v) override { return inner_->GetDouble(t, v); }
    HRESULT STDMETHODCALLTYPE GetGuid(ULONG t, GUID* v) override { return inner_->GetGuid(t, v); }
    HRESULT STDMETHODCALLTYPE GetString(ULONG t, BSTR* v) override { return inner_->GetString(t, v); }
    HRESULT STDMETHODCALLTYPE GetTimestampFields(ULONG t, vkSysAttrTimestampFields* v) override {
        if (fields) {
            *v = *fields;
            return S_OK;
        }
        return inner_->GetTimestampFields(t, v);
    }

private:
    ComPtr<IvkSysPropertyBag4> inner_;
};

// Copies the source into a new bag and returns the timestamp stored there under tag 1.
vkSysAttrTimestampUTC copiedTimestamp(PlainBag& source) {
    const ComPtr<IvkSysPropertyBag4> target = newBag();
    // The downcast is valid because newBag gets its objects from CvkDynamicPropertyBag::create;
    // copyFrom is called on the class, not the interface.
    EXPECT_EQ(static_cast<CvkDynamicPropertyBag*>(target.get())->copyFrom(&source), S_OK);
    // Starts nonzero so that an expected zero must really have been read from the bag.
    vkSysAttrTimestampUTC result{1, 1};
    EXPECT_EQ(target->GetTimestamp(1, &result), S_OK);
    EXPECT_EQ(marks(target.get()), std::vector<ULONG>{});  // a plain source tells no marks
    return result;
}

TEST(DynamicPropertyBag, CopyFromAPlainBagReadsTimestampsAsLocalCalendarFields) {
    // POSIX counts west as positive, so CET-1 is one hour ahead of UTC, and CEST two hours ahead
    // from the last Sunday in March to the last in October. A conversion that ignored summer time
    // would be an hour off in July.
    const LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const ComPtr<IvkSysPropertyBag4> inner = newBag();
    // 2020-07-01 12:00:00.5 UTC: 14:00:00 in summer time.
    const std::int64_t seconds = 1593604800LL + 2082844800LL;
    // 1593604800 counts from 1970, and the 2082844800 added are the 24107 days from 1904-01-01 to
    // 1970-01-01, so the stamp holds 3676449600 seconds since 1904. The fraction is the half
    // second.
    const vkSysAttrTimestampUTC when = {0x8000000000000000u, seconds};
    inner->SetTimestamp(1, &when);
    inner->SetString(2, u"kept");
    CQOComObject<PlainBag> source(inner.get());  // never released to 0: it lives on the stack

    vkSysAttrTimestampFields fields{};
    ASSERT_EQ(source.GetTimestampFields(1, &fields), S_OK);
    EXPECT_EQ(fields.year, 2020u);
    EXPECT_EQ(fields.month, 7u);
    EXPECT_EQ(fields.day, 1u);
    // 12:00 UTC plus the two hours of summer time.
    EXPECT_EQ(fields.hour, 14u);

    const vkSysAttrTimestampUTC whole = copiedTimestamp(source);
    // 14:00 local time goes back to 12:00 UTC; the calendar fields have no place for the half
    // second, so it is lost.
    EXPECT_EQ(whole.seconds, seconds);  // back to the same instant
    EXPECT_EQ(whole.fraction, 0u);      // in whole seconds

    // Local time just before 1904 starts; the copy stores zero for it, not a negative count.
    source.fields = vkSysAttrTimestampFields{1903, 12, 31, 23, 59, 59};
    const vkSysAttrTimestampUTC old = copiedTimestamp(source);
    EXPECT_EQ(old.seconds, 0);
    EXPECT_EQ(old.fraction, 0u);
    source.fields = vkSysAttrTimestampFields{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(copiedTimestamp(source).seconds, 0);  // "no time" stays no time
}

TEST(DynamicPropertyBag, CopyFromKeepsTheSourceMarksAndStopsAtTheFirstFailure) {
    const ComPtr<IvkSysPropertyBag4> source = newBag();
    source->SetU32(1, 1);
    source->SetU32(2, 2);
    // Leaves only tag 2 marked, so the check below tells copied marks apart from marking
    // everything or nothing.
    source->ClearModifiedTag(1, nullptr);
    const ComPtr<IvkSysPropertyBag4> target = newBag();
    target->SetString(9, u"old");
    auto* copier = static_cast<CvkDynamicPropertyBag*>(target.get());
    ASSERT_EQ(copier->copyFrom(source.get()), S_OK);
    EXPECT_EQ(target->HasTag(9), S_FALSE);  // replaced, not merged
    EXPECT_EQ(marks(target.get()), std::vector<ULONG>{2});
    EXPECT_EQ(copier->copyFrom(nullptr), E_POINTER);
    // By now target holds tags 1 and 2; clearing the target before reading the source would empty
    // it here.
    EXPECT_EQ(copier->copyFrom(target.get()), S_OK);  // itself: nothing lost
    EXPECT_EQ(target->HasTag(2), S_OK);
}

}  // namespace
