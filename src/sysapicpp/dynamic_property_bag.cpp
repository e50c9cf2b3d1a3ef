/*
 * Implements a reference-counted bag that maps numeric tags to typed values and remembers which
 * tags were modified, and converts between timestamps counted from 1904 and local date fields. The
 * typed accessors meet in setValue and getValue, which take the lock, look up the tag and check
 * its type. One mutex guards the values and the marks; it is taken again by nested calls on the
 * same thread, so it has to be recursive. Copying reads the source through its interfaces and sets
 * the marks last, because storing a value marks its tag.
 */
#include "sysapicpp/dynamic_property_bag.h"

#include <climits>
#include <ctime>
#include <new>

#include "sysapicpp/enumerators.h"

namespace {

// Seconds between 1904-01-01 and 1970-01-01 UTC.
constexpr std::int64_t kSecondsFrom1904To1970 = 2082844800;
// Fills the fields when there is no time. Read as signed it is -1, which localFieldsToTimestamp
// turns back into the zero timestamp, so "no time" survives a round trip.
constexpr ULONG kNoField = 0xFFFFFFFFu;

// Stores a fresh value into an existing one; a text value takes over the new BSTR.
template <typename T>
void replaceValue(T& target, T& fresh) noexcept {
    target = fresh;
}
// Moves the text by pointer without allocating, so it cannot fail. The old text must be freed
// first, or writing through the address would lose it; fresh is empty afterwards.
void replaceValue(CqoBStr& target, CqoBStr& fresh) noexcept {
    target.Empty();
    *&target = fresh.Detach();
}

}  // namespace

namespace sysapicpp {

// Writes fields only on success, so the caller can fill in its own "no time" values beforehand.
// For example, seconds = 2082844800 gives 0 since 1970, which is 1970-01-01 00:00:00 UTC shown in
// local time.
bool timestampToLocalFields(const vkSysAttrTimestampUTC& time, vkSysAttrTimestampFields& fields) noexcept {
    // An all-zero timestamp means "no time" and not the first second of 1904. With a fraction set,
    // zero seconds is converted like other times.
    if (time.fraction == 0 && time.seconds == 0) return false;
    // Below this limit the subtraction would overflow a signed 64-bit number.
    if (time.seconds < LLONG_MIN + kSecondsFrom1904To1970) return false;
    const std::time_t since1970 = static_cast<std::time_t>(time.seconds - kSecondsFrom1904To1970);
    std::tm local{};
    if (localtime_r(&since1970, &local) == nullptr) return false;
    // tm_year counts from 1900. It is widened before the addition so that a very large year cannot
    // overflow int.
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    // The field is unsigned, so a negative year would wrap to a huge one.
    if (year < 0) return false;
    fields.year = static_cast<ULONG>(year);
    // tm_mon runs from 0 to 11, the field from 1 to 12.
    fields.month = static_cast<ULONG>(local.tm_mon + 1);
    fields.day = static_cast<ULONG>(local.tm_mday);
    fields.hour = static_cast<ULONG>(local.tm_hour);
    fields.minute = static_cast<ULONG>(local.tm_min);
    fields.second = static_cast<ULONG>(local.tm_sec);
    return true;
}

// Reads the fields as local time. For example, 1970-01-01 00:00:00 in a zone at UTC gives 0 from
// mktime and 2082844800 here. Fields that cannot be converted give the zero timestamp, not an
// error.
vkSysAttrTimestampUTC localFieldsToTimestamp(const vkSysAttrTimestampFields& fields) noexcept {
    const vkSysAttrTimestampUTC zero{0, 0};
    // The year is read signed: the "no time" fields (all 0xFFFFFFFF) give the zero timestamp.
    if (static_cast<LONG>(fields.year) <= 1903) return zero;
    // Larger values would turn negative in the casts below. Values that are merely out of range
    // pass, and mktime normalizes them: month 13 becomes January of the next year.
    for (const ULONG field : {fields.month, fields.day, fields.hour, fields.minute, fields.second}) {
        if (field > static_cast<ULONG>(INT_MAX)) return zero;
    }
    std::tm local{};
    local.tm_year = static_cast<int>(fields.year) - 1900;
    local.tm_mon = static_cast<int>(fields.month) - 1;
    local.tm_mday = static_cast<int>(fields.day);
    local.tm_hour = static_cast<int>(fields.hour);
    local.tm_min = static_cast<int>(fields.minute);
    local.tm_sec = static_cast<int>(fields.second);
    // A negative value makes mktime work out daylight saving for that date. With 0, summer times
    // would come out shifted.
    local.tm_isdst = -1;
    const std::time_t since1970 = std::mktime(&local);
    if (since1970 == static_cast<std::time_t>(-1)) return zero;
    // Keeps the addition below from overflowing.
    if (since1970 > LLONG_MAX - kSecondsFrom1904To1970) return zero;
    const std::int64_t seconds = static_cast<std::int64_t>(since1970) + kSecondsFrom1904To1970;
    // The fraction is the first member. The fields carry whole seconds, so it is 0.
    return {0, seconds};
}

}  // namespace sysapicpp

const InterfaceMapEntry* CvkDynamicPropertyBag::interfaceMap() {
    // Built once and shared by all bags. The terminator marks the end and must stay last, so a new
    // interface goes before it.
    static const InterfaceMapEntry map[] = {
        interfaceEntry<CvkDynamicPropertyBag, IvkSysPropertyBag>(IID_IvkSysPropertyBag),
        interfaceEntry<CvkDynamicPropertyBag, IvkSysPropertyBag2>(IID_IvkSysPropertyBag2),
        interfaceEntry<CvkDynamicPropertyBag, IvkSysPropertyBag3>(IID_IvkSysPropertyBag3),
        interfaceEntry<CvkDynamicPropertyBag, IvkSysPropertyBag4>(IID_IvkSysPropertyBag4),
        kInterfaceMapTerminator};
    return map;
}

// The object comes back without a reference held for the caller, who must call AddRef before using
// it, as both callers here do.
HRESULT CvkDynamicPropertyBag::create(CQOComObject<CvkDynamicPropertyBag>** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) CQOComObject<CvkDynamicPropertyBag>();
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Unlike the other overload, this one hands out a reference that the caller has to release.
HRESULT CvkDynamicPropertyBag::create(IvkSysPropertyBag4** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    CQOComObject<CvkDynamicPropertyBag>* bag = nullptr;
    const HRESULT result = create(&bag);
    if (FAILED(result)) return result;
    bag->AddRef();
    *out = bag;
    return S_OK;
}

CvkDynamicPropertyBag::~CvkDynamicPropertyBag() = default;

// The first value stored under a tag fixes its type. After SetU32, a SetI32 on the same tag gives
// a type mismatch and changes neither value nor mark, until RemoveTag frees the tag. The value is
// a non-const reference because a text is moved out of it; on failure it stays with the caller.
template <typename T>
HRESULT CvkDynamicPropertyBag::setValue(ULONG tag, T& value) noexcept {
    Guard guard(mutex_);
    try {
        const auto found = values_.find(tag);
        if (found == values_.end()) {
            auto fresh = std::make_unique<CvkTemplatePropertyValue<T>>();
            // Marked before the value is stored. If storing then throws, the mark is taken back,
            // so no mark is left for a tag without a value.
            modified_.insert(tag);
            try {
                // Taken before the move, which empties fresh. The map takes over the pointer, so
                // the object stays at this address.
                auto* typed = fresh.get();
                values_.emplace(tag, std::move(fresh));
                replaceValue(typed->value, value);
            } catch (...) {
                modified_.erase(tag);
                throw;
            }
            return S_OK;
        }
        auto* typed = dynamic_cast<CvkTemplatePropertyValue<T>*>(found->second.get());
        if (typed == nullptr) return VKSYS_E_TYPE_MISMATCH;
        // Done before the old value is replaced: inserting can run out of memory, replacing
        // cannot, so a failure leaves the value as it was.
        modified_.insert(tag);  // the same value marks the tag too
        replaceValue(typed->value, value);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// T is the stored type and Out the type the caller sees; they differ for bool and text. When the
// call fails, *out is not written.
template <typename T, typename Out>
HRESULT CvkDynamicPropertyBag::getValue(ULONG tag, Out* out) noexcept {
    if (out == nullptr) return E_POINTER;
    Guard guard(mutex_);
    const auto found = values_.find(tag);
    if (found == values_.end()) return VKSYS_E_TAG_NOT_FOUND;
    const auto* typed = dynamic_cast<const CvkTemplatePropertyValue<T>*>(found->second.get());
    if (typed == nullptr) return VKSYS_E_TYPE_MISMATCH;
    if constexpr (std::is_same_v<T, CqoBStr>) {
        const BSTR text = typed->value.get();
        if (text == nullptr) {
            *out = nullptr;  // a null text reads back as null
            return S_OK;
        }
        // The caller gets its own copy and must free it. Copying by length keeps embedded NULs.
        BSTR copy = SysAllocStringLen(text, SysStringLen(text));
        if (copy == nullptr) return E_OUTOFMEMORY;
        *out = copy;
    } else if constexpr (std::is_same_v<T, bool>) {
        *out = typed->value ? TRUE : FALSE;
    } else {
        *out = typed->value;
    }
    return S_OK;
}

// An empty set gives S_FALSE and a null enumerator. S_FALSE counts as success, so callers must
// compare with S_OK or test the pointer.
HRESULT CvkDynamicPropertyBag::enumerate(const std::set<ULONG>& tags, IvkSysEnumPropertyTag** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    Guard guard(mutex_);
    if (tags.empty()) return S_FALSE;
    try {
        // A copy: the enumerator does not see later changes.
        return sysapicpp::createPropertyTagEnumerator(std::make_unique<PropertyTagSet>(tags), out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Gathers the tags under the lock and leaves the null check to enumerate, which is why the failure
// path here has to test tags itself.
HRESULT CvkDynamicPropertyBag::EnumerateTags(IvkSysEnumPropertyTag** tags) {
    Guard guard(mutex_);
    std::set<ULONG> all;
    try {
        for (const auto& entry : values_) all.insert(all.end(), entry.first);
    } catch (const std::bad_alloc&) {
        if (tags != nullptr) *tags = nullptr;
        return E_OUTOFMEMORY;
    }
    return enumerate(all, tags);
}

// S_FALSE passes SUCCEEDED too, so a caller has to compare with S_OK.
HRESULT CvkDynamicPropertyBag::HasTag(ULONG tag) {
    Guard guard(mutex_);
    return values_.count(tag) != 0 ? S_OK : S_FALSE;
}

HRESULT CvkDynamicPropertyBag::GetTagType(ULONG tag, ULONG* type) {
    if (type == nullptr) return E_POINTER;
    Guard guard(mutex_);
    const auto found = values_.find(tag);
    if (found == values_.end()) return VKSYS_E_TAG_NOT_FOUND;
    *type = found->second->type();
    return S_OK;
}

HRESULT CvkDynamicPropertyBag::RemoveTag(ULONG tag) {
    Guard guard(mutex_);
    if (values_.erase(tag) == 0) return VKSYS_E_TAG_NOT_FOUND;
    // The mark goes with the value, or the tag would still be listed as modified with nothing to
    // read.
    modified_.erase(tag);
    return S_OK;
}

HRESULT CvkDynamicPropertyBag::Clear() {
    Guard guard(mutex_);
    values_.clear();
    modified_.clear();
    return S_OK;
}

HRESULT CvkDynamicPropertyBag::SetBool(ULONG tag, BOOL value) {
    // Stored as bool, which keeps it a different type from the integers. A value of 2 reads back
    // as TRUE.
    bool stored = value != 0;
    return setValue(tag, stored);
}
// The parameter's type selects the stored type, and the getter must name the same one or it
// reports a mismatch.
HRESULT CvkDynamicPropertyBag::SetI32(ULONG tag, LONG value) { return setValue(tag, value); }
HRESULT CvkDynamicPropertyBag::SetU32(ULONG tag, ULONG value) { return setValue(tag, value); }
HRESULT CvkDynamicPropertyBag::SetDouble(ULONG tag, double value) { return setValue(tag, value); }

HRESULT CvkDynamicPropertyBag::SetGuid(ULONG tag, const GUID* value) {
    if (value == nullptr) return E_POINTER;
    GUID stored = *value;
    return setValue(tag, stored);
}

// A null pointer is stored as a null text, so the tag then exists. SysAllocString copies up to the
// first NUL, so longer text with one inside is cut here.
HRESULT CvkDynamicPropertyBag::SetString(ULONG tag, const OLECHAR* value) {
    CqoBStr text;
    if (value != nullptr) {
        *&text = SysAllocString(value);
        if (text.get() == nullptr) return E_OUTOFMEMORY;
    }
    return setValue(tag, text);
}

HRESULT CvkDynamicPropertyBag::SetTimestampFields(ULONG, const vkSysAttrTimestampFields*) { return E_NOTIMPL; }

HRESULT CvkDynamicPropertyBag::GetBool(ULONG tag, BOOL* value) { return getValue<bool>(tag, value); }
HRESULT CvkDynamicPropertyBag::GetI32(ULONG tag, LONG* value) { return getValue<LONG>(tag, value); }
HRESULT CvkDynamicPropertyBag::GetU32(ULONG tag, ULONG* value) { return getValue<ULONG>(tag, value); }
HRESULT CvkDynamicPropertyBag::GetDouble(ULONG tag, double* value) { return getValue<double>(tag, value); }
HRESULT CvkDynamicPropertyBag::GetGuid(ULONG tag, GUID* value) { return getValue<GUID>(tag, value); }
HRESULT CvkDynamicPropertyBag::GetString(ULONG tag, BSTR* value) { return getValue<CqoBStr>(tag, value); }

// On a missing tag or a wrong type the fields are still filled, with kNoField. A stored zero
// timestamp gives the same fields, so only the result tells the cases apart.
HRESULT CvkDynamicPropertyBag::GetTimestampFields(ULONG tag, vkSysAttrTimestampFields* value) {
    if (value == nullptr) return E_POINTER;
    vkSysAttrTimestampUTC time{0, 0};
    const HRESULT result = getValue<vkSysAttrTimestampUTC>(tag, &time);
    if (FAILED(result)) time = {0, 0};
    *value = {kNoField, kNoField, kNoField, kNoField, kNoField, kNoField};
    // Its answer can be ignored: when it returns false it has left the kNoField values in place.
    sysapicpp::timestampToLocalFields(time, *value);
    return result;
}

// The copy has the same values but starts with no marks.
HRESULT CvkDynamicPropertyBag::Clone(IvkSysPropertyBag** copy) {
    if (copy == nullptr) return E_POINTER;
    *copy = nullptr;
    CQOComObject<CvkDynamicPropertyBag>* clone = nullptr;
    const HRESULT created = create(&clone);
    if (FAILED(created)) return created;
    // Without a reference of its own, the Release on the failure path would not match anything.
    clone->AddRef();
    // Held over the whole copy, so that other threads cannot change this bag between two tags.
    Guard guard(mutex_);
    const HRESULT copied = clone->copyFrom(this);
    if (FAILED(copied)) {
        clone->Release();
        return copied;
    }
    // copyFrom takes over the marks of the source, so they are removed here.
    clone->ClearModifiedTags();
    *copy = clone;
    return S_OK;
}

HRESULT CvkDynamicPropertyBag::ClearModifiedTags() {
    Guard guard(mutex_);
    if (modified_.empty()) return S_FALSE;
    modified_.clear();
    return S_OK;
}

HRESULT CvkDynamicPropertyBag::EnumerateModifiedTags(IvkSysEnumPropertyTag** tags) {
    // modified_ is passed by reference, so the lock must be held until enumerate has copied it.
    Guard guard(mutex_);
    return enumerate(modified_, tags);
}

HRESULT CvkDynamicPropertyBag::GetTimestamp(ULONG tag, vkSysAttrTimestampUTC* value) {
    return getValue<vkSysAttrTimestampUTC>(tag, value);
}

HRESULT CvkDynamicPropertyBag::SetTimestamp(ULONG tag, const vkSysAttrTimestampUTC* value) {
    if (value == nullptr) return E_POINTER;
    vkSysAttrTimestampUTC stored = *value;
    return setValue(tag, stored);
}

// Lets a caller keep other threads out over several calls. Holds nest, and each needs its own
// Unlock on the same thread.
HRESULT CvkDynamicPropertyBag::Lock() {
    mutex_.lock();
    // Changed after the mutex is taken, so the depth is protected by it. The owner is atomic
    // because Unlock reads it before knowing whether its thread holds the lock.
    ++lockDepth_;
    lockOwner_.store(std::this_thread::get_id());
    return S_OK;
}

HRESULT CvkDynamicPropertyBag::Unlock() {
    // Only the thread that keeps holds may give one back; it holds the lock, so the depth is its own.
    if (lockOwner_.load() != std::this_thread::get_id() || lockDepth_ == 0) return E_FAIL;
    // After two Locks the first Unlock leaves depth 1 and the owner in place; the second clears
    // it. This must come before the unlock, or it could wipe out the id of the next owner.
    if (--lockDepth_ == 0) lockOwner_.store(std::thread::id());
    mutex_.unlock();
    return S_OK;
}

// S_OK means a mark was removed, S_FALSE that the tag had none. With marks {0x10, 0x30}, clearing
// 0x10 sets anyLeft to TRUE and then clearing 0x30 sets it to FALSE. anyLeft may be null, and it
// is filled even when the tag is not found.
HRESULT CvkDynamicPropertyBag::ClearModifiedTag(ULONG tag, BOOL* anyLeft) {
    Guard guard(mutex_);
    HRESULT result = S_FALSE;
    if (values_.count(tag) == 0) {
        result = VKSYS_E_TAG_NOT_FOUND;
    } else if (modified_.erase(tag) != 0) {
        result = S_OK;
    }
    if (anyLeft != nullptr) *anyLeft = modified_.empty() ? FALSE : TRUE;
    return result;
}

// Marks a tag without touching its value. The tag must have one; marking it again is also S_OK.
HRESULT CvkDynamicPropertyBag::MarkTagModified(ULONG tag) {
    Guard guard(mutex_);
    if (values_.count(tag) == 0) return VKSYS_E_TAG_NOT_FOUND;
    try {
        modified_.insert(tag);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Asks the source for the type and uses the matching getter and setter, so the source may be
// another implementation of the interface. source2 may be null.
HRESULT CvkDynamicPropertyBag::copyOneFrom(IvkSysPropertyBag* source, IvkSysPropertyBag2* source2, ULONG tag) noexcept {
    ULONG type = 0;
    HRESULT result = source->GetTagType(tag, &type);
    if (FAILED(result)) return result;
    switch (type) {
        case vkSysTypeBool: {
            BOOL value = FALSE;
            if (FAILED(result = source->GetBool(tag, &value))) return result;
            return SetBool(tag, value);
        }
        case vkSysTypeI32: {
            LONG value = 0;
            if (FAILED(result = source->GetI32(tag, &value))) return result;
            return SetI32(tag, value);
        }
        case vkSysTypeU32: {
            ULONG value = 0;
            if (FAILED(result = source->GetU32(tag, &value))) return result;
            return SetU32(tag, value);
        }
        case vkSysTypeDouble: {
            double value = 0;
            if (FAILED(result = source->GetDouble(tag, &value))) return result;
            return SetDouble(tag, value);
        }
        case vkSysTypeGuid: {
            GUID value{};
            if (FAILED(result = source->GetGuid(tag, &value))) return result;
            return SetGuid(tag, &value);
        }
        case vkSysTypeString: {
            CqoBStr value;
            if (FAILED(result = source->GetString(tag, &value))) return result;
            // The source's text whole, embedded NULs included.
            CqoBStr copy;
            if (value.get() != nullptr) {
                *&copy = SysAllocStringLen(value.get(), value.Length());
                if (copy.get() == nullptr) return E_OUTOFMEMORY;
            }
            // Stored directly, because SetString would stop at the first NUL. A null text stays
            // null.
            return setValue(tag, copy);
        }
        case vkSysTypeTimestamp: {
            vkSysAttrTimestampUTC value{0, 0};
            // The second interface gives the timestamp exactly. Without it the time goes through
            // local fields, which drops the fraction.
            if (source2 != nullptr) {
                if (FAILED(result = source2->GetTimestamp(tag, &value))) return result;
            } else {
                vkSysAttrTimestampFields fields{};
                if (FAILED(result = source->GetTimestampFields(tag, &fields))) return result;
                value = sysapicpp::localFieldsToTimestamp(fields);
            }
            return SetTimestamp(tag, &value);
        }
        default:
            return E_FAIL;
    }
}

// Replaces the whole content. The old values are gone once Clear has run, so a failure midway
// leaves the tags copied so far; Clone throws such a copy away.
HRESULT CvkDynamicPropertyBag::copyFrom(IvkSysPropertyBag* source) noexcept {
    if (source == nullptr) return E_POINTER;
    if (source == static_cast<IvkSysPropertyBag*>(this)) return S_OK;  // clearing first would lose it all
    Guard guard(mutex_);
    Clear();
    try {
        std::set<ULONG> marks;
        sysapicpp::ComPtr<IvkSysPropertyBag2> source2;
        // The marks can be read only through the second interface. A source without it is copied
        // with no marks.
        if (SUCCEEDED(source->QueryInterface(IID_IvkSysPropertyBag2, reinterpret_cast<void**>(source2.out()))) &&
            source2) {
            sysapicpp::ComPtr<IvkSysEnumPropertyTag> modified;
            // A source without marks answers S_FALSE and gives no enumerator, so both are tested.
            if (source2->EnumerateModifiedTags(modified.out()) == S_OK && modified) {
                ULONG tag = 0;
                while (modified->Next(1, &tag, nullptr) == S_OK) marks.insert(tag);
            }
        }
        sysapicpp::ComPtr<IvkSysEnumPropertyTag> tags;
        const HRESULT listed = source->EnumerateTags(tags.out());
        if (FAILED(listed)) return listed;
        // An empty source gives no enumerator and still succeeds, which leaves this bag empty.
        if (tags) {
            ULONG tag = 0;
            while (tags->Next(1, &tag, nullptr) == S_OK) {
                const HRESULT result = copyOneFrom(source, source2.get(), tag);
                if (FAILED(result)) return result;
            }
        }
        // The setters have marked the copied tags, so the marks are replaced only after the loop.
        // With tags 0x10, 0x20 and 0x30 of which the source marks 0x10 and 0x30, three marks
        // become those two.
        modified_ = std::move(marks);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
