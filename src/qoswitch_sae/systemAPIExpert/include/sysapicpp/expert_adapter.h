// The expert's component object: the framework's four expert interfaces over one delayed expert
// E. No exception leaves an operation: each catches everything and answers an HRESULT; where an
// operation has a text output, a status failure also yields the expert's localized text.
//
// Before Initialize and after Uninitialize the forwarded operations answer E_UNEXPECTED; the
// identity operations answer from E's identity as always. A null name answers E_POINTER.
#pragma once

#include <qosysapi.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "sysapicpp/com_object.h"
#include "sysapicpp/enumerators.h"
#include "sysapicpp/expert.h"
#include "sysapicpp/hresult_exception.h"
#include "sysapicpp/notification_handlers.h"
#include "sysapicpp/property_bag_handle.h"
#include "sysapicpp/text.h"

namespace sysapicpp {

namespace adapter_detail {

// Refusal of a self test mode: SelfTest looks for exactly this value before it runs the test again
// with mode 0.
inline constexpr HRESULT kInvalidMode = static_cast<HRESULT>(0x80040376u);
// The severity bit is clear, so SUCCEEDED holds: the caller learns that mode 0 ran in place of the
// mode it asked for, without seeing a failure.
inline constexpr HRESULT kSelfTestFellBack = static_cast<HRESULT>(0x00040370u);
// The severity bit is set, so FAILED holds when not one of the requested tags is in the bag; a
// partial match gives S_FALSE instead.
inline constexpr HRESULT kNoTagHeld = static_cast<HRESULT>(0x80040371u);

// Only inside a catch handler: the HRESULT of the exception being handled.
inline HRESULT classifyCurrentException() noexcept {
    // Rethrowing lets the handlers below sort an exception of unknown type. With no exception
    // being handled, this throw would end the process through std::terminate.
    try {
        // Handlers are tried in order and std::bad_alloc derives from std::exception, so the
        // specific types must stay above the general one, or running out of memory would be
        // reported as E_FAIL.
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const HResultException& exception) {
        return exception.hresult();
    } catch (const std::exception&) {
        return E_FAIL;
    } catch (...) {
        // Catches what does not derive from std::exception; without it such an exception would hit
        // the noexcept boundary and terminate.
        return E_FAIL;
    }
}

// A new BSTR of the UTF-8 text; throws std::bad_alloc when it cannot be allocated.
inline BSTR newBstr(const std::string& text) {
    const std::u16string wide = toUtf16(text);
    // The length is passed explicitly, so embedded nulls survive and an empty text gives a
    // zero-length BSTR, not null. Null therefore means only a failed allocation. The receiver owns
    // the string and frees it with SysFreeString.
    BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (result == nullptr) throw std::bad_alloc();
    return result;
}

// The bag argument as a property bag; a missing bag, or one that is no property bag, gives the
// handle's UnexpectedException.
inline PropertyBagHandle bagArgument(IUnknown* bag) {
    IvkSysPropertyBag4* bag4 = nullptr;
    if (bag != nullptr && FAILED(bag->QueryInterface(IID_IvkSysPropertyBag4, reinterpret_cast<void**>(&bag4)))) {
        // A failed query is brought back to null, so a missing bag and an object of another kind
        // take the same path into the handle's constructor, which throws for both.
        bag4 = nullptr;
    }
    // Takes over the reference that QueryInterface added, so it is released on every way out,
    // including when the handle's constructor throws.
    const auto held = ComPtr<IvkSysPropertyBag4>::attach(bag4);
    return PropertyBagHandle(held.get());
}

}  // namespace adapter_detail

// E must be constructible from a SyncNotificationHandler&, offer the Expert operations and name an
// Info type with the identity constants; DelayedExpert meets this. The operations share one
// pattern: check pointers, convert names to UTF-8, call E through delayed(), then deliver the
// results, with failures going through failed().
template <typename E>
class ExpertAdapter : public IvkSysExpert2,
                      public IvkSysExpertPlugPlay,
                      public IvkSysExpertDiagnostic2,
                      public IvkSysExpertCreateDelete,
                      public virtual CQOComObjectRootEx<CQOComMultiThreadModelNoCS> {
public:
    // Several bases each bring their own IUnknown, so the cast picks one of them to stand for this
    // object.
    ExpertAdapter() : handler_(static_cast<IvkSysExpert2*>(this)) {}
    ExpertAdapter(const ExpertAdapter&) = delete;
    ExpertAdapter& operator=(const ExpertAdapter&) = delete;
    // The delayed expert (with its expert and threads) first, then the sink.
    ~ExpertAdapter() override {
        // The expert holds a reference to the handler and its threads may still notify while they
        // stop, so it has to be gone before the sink is cleared.
        expert_.reset();
        handler_.clearSink();
    }

    static const InterfaceMapEntry* interfaceMap() {
        // Base interfaces have entries of their own next to the derived ones, because a query
        // compares identifiers: a client asking for IvkSysExpert is not matched by the
        // IvkSysExpert2 entry.
        static const InterfaceMapEntry map[] = {
            interfaceEntry<ExpertAdapter, IvkSysExpertInfo>(IID_IvkSysExpertInfo),
            interfaceEntry<ExpertAdapter, IvkSysExpert>(IID_IvkSysExpert),
            interfaceEntry<ExpertAdapter, IvkSysExpert2>(IID_IvkSysExpert2),
            interfaceEntry<ExpertAdapter, IvkSysExpertPlugPlay>(IID_IvkSysExpertPlugPlay),
            interfaceEntry<ExpertAdapter, IvkSysExpertDiagnostic>(IID_IvkSysExpertDiagnostic),
            interfaceEntry<ExpertAdapter, IvkSysExpertDiagnostic2>(IID_IvkSysExpertDiagnostic2),
            interfaceEntry<ExpertAdapter, IvkSysExpertCreateDelete>(IID_IvkSysExpertCreateDelete),
            kInterfaceMapTerminator};
        return map;
    }

    // The delayed expert, or null outside Initialize ... Uninitialize (for tests).
    E* delayedExpert() const noexcept { return expert_.get(); }

    // ---- identity ----
    HRESULT STDMETHODCALLTYPE GetExpertId(GUID* id) override {
        if (id == nullptr) return E_POINTER;
        *id = E::Info::kExpertId;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayName(BSTR* out) override { return identity(out, E::Info::kDisplayName); }
    HRESULT STDMETHODCALLTYPE GetVersion(BSTR* out) override { return identity(out, E::Info::kVersion); }
    HRESULT STDMETHODCALLTYPE GetExpertName(BSTR* out) override { return identity(out, E::Info::kExpertName); }

    // ---- life ----
    HRESULT STDMETHODCALLTYPE Initialize() override {
        try {
            // Destroying the old expert before building the new one keeps two sets of threads from
            // running side by side. If the construction then fails, expert_ stays null and later
            // operations answer as before Initialize.
            expert_.reset();  // the previous one, with its expert and threads, first
            expert_ = std::make_unique<E>(handler_);
            return S_OK;
        } catch (...) {
            // There is no expert that could translate this failure, so it is classified directly.
            return adapter_detail::classifyCurrentException();
        }
    }
    HRESULT STDMETHODCALLTYPE Uninitialize() override {
        // Clearing the sink first means that what the expert's threads report while they are being
        // stopped no longer has a sink to go to. A client that calls Initialize again must also
        // set its sink again.
        handler_.clearSink();
        // expert_ is already null while the expert is being destroyed. Without an expert this
        // moves a null pointer and the call still answers S_OK.
        std::unique_ptr<E> leaving = std::move(expert_);
        leaving.reset();
        return S_OK;
    }

    // ---- items ----
    HRESULT STDMETHODCALLTYPE EnumerateItems(IvkSysItemCollection* collection) override {
        if (collection == nullptr) return E_POINTER;
        try {
            // The bags are gathered completely before the first Add, so a failing enumeration
            // leaves the collection untouched.
            std::vector<PropertyBagHandle> bags;
            delayed().enumerateItems(bags);
            for (const PropertyBagHandle& bag : bags) collection->Add(bag.get());  // its answer is not examined
            return bags.empty() ? S_FALSE : S_OK;
        } catch (...) {
            return failed(nullptr);
        }
    }
    HRESULT STDMETHODCALLTYPE GetItemNames(IvkSysEnumStringList** out) override {
        if (out == nullptr) return E_POINTER;
        try {
            std::vector<std::string> names;
            delayed().getItemNames(names);
            // S_FALSE is a success code, and out is not written here; a caller must test for S_OK
            // before using the enumerator.
            if (names.empty()) return S_FALSE;
            auto wide = std::make_unique<ItemNameVector>();
            for (const std::string& name : names) {
                const std::u16string text = toUtf16(name);
                wide->push_back(qo::dsc::StringBase(text.data(), text.data() + text.size()));
            }
            IvkSysEnumStringList* created = nullptr;
            // The enumerator takes ownership of the vector, which is why the names are built on
            // the heap. The local pointer keeps out unwritten when the creation fails.
            const HRESULT result = createItemNameEnumerator(std::move(wide), &created);
            if (FAILED(result)) return result;
            *out = created;
            return S_OK;
        } catch (...) {
            return failed(nullptr);
        }
    }
    HRESULT STDMETHODCALLTYPE GetItemPropertyBag(const OLECHAR* name, IvkSysPropertyBag** out) override {
        if (name == nullptr || out == nullptr) return E_POINTER;
        try {
            *out = nullptr;
            const PropertyBagHandle bag = delayed().getItemPropertyBag(toUtf8(name));
            *out = handOut(bag);
            return S_OK;
        } catch (...) {
            return failed(nullptr);
        }
    }
    HRESULT STDMETHODCALLTYPE GetItemProperties(const OLECHAR* name, ULONG count, const ULONG* tags, LONG allowAsync,
                                                IvkSysPropertyBag** out) override {
        if (name == nullptr || tags == nullptr || out == nullptr) return E_POINTER;
        try {
            // With a count of 0 the list is empty, but tags must still be non-null.
            const std::vector<std::uint32_t> wanted(tags, tags + count);
            *out = nullptr;
            const PropertyBagHandle bag = delayed().getItemProperties(toUtf8(name), wanted, allowAsync != 0);
            *out = handOut(bag);
            ULONG held = 0;
            // Counts per request entry: a tag listed twice is counted twice, on both sides of the
            // comparison below.
            for (const std::uint32_t tag : wanted) {
                if (bag.get()->HasTag(tag) == S_OK) ++held;
            }
            // For three requested tags, three held give S_OK, two give S_FALSE and none gives
            // kNoTagHeld. This test comes first so that an empty request, 0 of 0, is S_OK and not
            // kNoTagHeld.
            if (held == wanted.size()) return S_OK;
            return held == 0 ? adapter_detail::kNoTagHeld : S_FALSE;
        } catch (...) {
            return failed(nullptr);
        }
    }
    HRESULT STDMETHODCALLTYPE SetLocale(ULONG lcid) override {
        try {
            delayed().setLocale(lcid);
            return S_OK;
        } catch (...) {
            return failed(nullptr);
        }
    }
    HRESULT STDMETHODCALLTYPE RenameItem(const OLECHAR* name, const OLECHAR* newName, ULONG force, ULONG* changed,
                                         BSTR* resultName) override {
        if (name == nullptr || newName == nullptr || changed == nullptr || resultName == nullptr) return E_POINTER;
        try {
            // Stays empty unless the expert reports a new name; an empty name sets changed to 0
            // and returns an empty string, any other sets it to 1.
            std::string resulting;
            delayed().renameItem(toUtf8(name), toUtf8(newName), force, resulting);
            *resultName = adapter_detail::newBstr(resulting);
            *changed = resulting.empty() ? 0 : 1;
            return S_OK;
        } catch (...) {
            return failed(nullptr);
        }
    }
    HRESULT STDMETHODCALLTYPE ApplyItemPropertyBag(const OLECHAR* name, IUnknown* bag, IvkSysEnumPropertyTag** out,
                                                   BSTR* text) override {
        if (name == nullptr || bag == nullptr || out == nullptr) return E_POINTER;
        std::string message;
        try {
            const PropertyBagHandle handle = adapter_detail::bagArgument(bag);
            *out = nullptr;
            // On the heap because finishTagSet passes the set on to an enumerator that lives
            // longer than this call.
            auto set = std::make_unique<PropertyTagSet>();
            // A null text pointer tells the expert that no text is wanted, so it need not produce
            // one.
            delayed().applyItemPropertyBag(toUtf8(name), handle, *set, text != nullptr ? &message : nullptr);
            return finishTagSet(std::move(set), out, text, message);
        } catch (...) {
            return failed(text);
        }
    }
    HRESULT STDMETHODCALLTYPE RunItemOperation(const OLECHAR* name, IUnknown* bag, ULONG* result) override {
        return RunItemOperationEx(name, bag, result, nullptr);
    }
    virtual HRESULT STDMETHODCALLTYPE RunItemOperationEx(const OLECHAR* name, IUnknown* bag, ULONG* result,
                                                         BSTR* text) {
        if (name == nullptr || result == nullptr) return E_POINTER;
        std::string message;
        try {
            // Unlike in ApplyItemPropertyBag, a null bag is not stopped by the pointer check: it
            // throws here and is answered through failed().
            const PropertyBagHandle handle = adapter_detail::bagArgument(bag);
            std::uint32_t answer = 0;
            delayed().runItemOperation(toUtf8(name), handle, answer, text != nullptr ? &message : nullptr);
            *result = answer;
            return deliver(text, message, S_OK);
        } catch (...) {
            return failed(text);
        }
    }

    // ---- notifications ----
    HRESULT STDMETHODCALLTYPE SetNotificationSink(IvkSysNotificationHandler* sink) override {
        try {
            // The handler belongs to the adapter, not to the expert, so a sink can be set before
            // Initialize and stays in place when Initialize replaces the expert.
            handler_.setSink(sink);
            return S_OK;
        } catch (...) {
            return adapter_detail::classifyCurrentException();
        }
    }

    // ---- diagnostics ----
    HRESULT STDMETHODCALLTYPE Reset(const OLECHAR* name, ULONG mode) override {
        return ResetEx(name, mode, nullptr, nullptr);
    }
    HRESULT STDMETHODCALLTYPE SelfTest(const OLECHAR* name, ULONG mode, BSTR* text) override {
        if (name == nullptr) return E_POINTER;
        std::string message;
        try {
            const std::string item = toUtf8(name);
            std::string* wanted = text != nullptr ? &message : nullptr;
            bool fellBack = false;
            // The inner try only recognises a refused mode. For example, mode 3 answered with
            // kInvalidMode leads to a second run with mode 0 and the result kSelfTestFellBack.
            try {
                delayed().selfTestItem(item, mode, wanted);
            } catch (const HResultException& exception) {
                // Mode 0 has nothing to fall back to, so its refusal, like every other error, goes
                // on to the outer handler.
                if (exception.hresult() != adapter_detail::kInvalidMode || mode == 0) throw;
                fellBack = true;
            }
            if (fellBack) {
                // Drops text the refused run may have left, so that the caller gets only the
                // second run's text.
                message.clear();
                delayed().selfTestItem(item, 0, wanted);
            }
            return deliver(text, message, fellBack ? adapter_detail::kSelfTestFellBack : S_OK);
        } catch (...) {
            return failed(text);
        }
    }
    HRESULT STDMETHODCALLTYPE RunDiagnosticOperation(const OLECHAR* name, BSTR* text) override {
        if (name == nullptr) return E_POINTER;
        std::string message;
        try {
            delayed().runDiagnosticOperation(toUtf8(name), text != nullptr ? &message : nullptr);
            return deliver(text, message, S_OK);
        } catch (...) {
            return failed(text);
        }
    }
    HRESULT STDMETHODCALLTYPE ResetEx(const OLECHAR* name, ULONG mode, ULONG* flag, BSTR* text) override {
        if (name == nullptr) return E_POINTER;
        std::string message;
        try {
            // The expert always needs a place for its answer, while the caller's flag is optional;
            // Reset passes null for both flag and text.
            std::uint32_t answer = 0;
            delayed().resetItem(toUtf8(name), mode, answer, text != nullptr ? &message : nullptr);
            if (flag != nullptr) *flag = answer;
            return deliver(text, message, S_OK);
        } catch (...) {
            return failed(text);
        }
    }

    // ---- creation and deletion ----
    HRESULT STDMETHODCALLTYPE CreateItem(IUnknown* bag, IvkSysEnumPropertyTag** out, BSTR* text) override {
        if (bag == nullptr || out == nullptr) return E_POINTER;
        std::string message;
        try {
            const PropertyBagHandle handle = adapter_detail::bagArgument(bag);
            *out = nullptr;
            auto set = std::make_unique<PropertyTagSet>();
            delayed().createItem(handle, *set, text != nullptr ? &message : nullptr);
            return finishTagSet(std::move(set), out, text, message);
        } catch (...) {
            return failed(text);
        }
    }
    HRESULT STDMETHODCALLTYPE CreateItemEx(IUnknown* bag, BSTR* text, IUnknown** out) override {
        if (bag == nullptr || out == nullptr) return E_POINTER;
        std::string message;
        try {
            const PropertyBagHandle handle = adapter_detail::bagArgument(bag);
            *out = delayed().createItemEx(handle, text != nullptr ? &message : nullptr);
            return deliver(text, message, S_OK);
        } catch (...) {
            return failed(text);
        }
    }
    HRESULT STDMETHODCALLTYPE DeleteItem(const OLECHAR* name, LONG mode, ULONG* flag, BSTR* text) override {
        if (name == nullptr) return E_POINTER;
        std::string message;
        try {
            std::uint32_t answer = 0;
            delayed().deleteItem(toUtf8(name), mode, answer, text != nullptr ? &message : nullptr);
            if (flag != nullptr) *flag = answer;
            return deliver(text, message, S_OK);
        } catch (...) {
            return failed(text);
        }
    }

private:
    static HRESULT identity(BSTR* out, const char* value) {
        // Needs no expert, only E's constants, and is static; failures are therefore classified
        // without a translated text.
        if (out == nullptr) return E_POINTER;
        try {
            *out = adapter_detail::newBstr(value);
            return S_OK;
        } catch (...) {
            return adapter_detail::classifyCurrentException();
        }
    }

    // The delayed expert of a forwarded operation; UnexpectedException outside Initialize.
    E& delayed() {
        // Each caller invokes this inside its try block, so the exception reaches failed(), which
        // finds no expert either and classifies it.
        if (expert_ == nullptr) throw UnexpectedException(__FILE__, __LINE__);
        return *expert_;
    }

    static IvkSysPropertyBag* handOut(const PropertyBagHandle& bag) {
        IvkSysPropertyBag4* pointer = bag.get();
        // The handle gives up its own reference when the calling operation returns, so the caller
        // of the interface needs one of its own.
        pointer->AddRef();
        return pointer;
    }

    // The text, when the caller asked for one, with the operation's result.
    static HRESULT deliver(BSTR* text, const std::string& message, HRESULT result) {
        // An empty message still gives a zero-length string. The allocation can throw, so this
        // must be called inside the operation's try block.
        if (text != nullptr) *text = adapter_detail::newBstr(message);
        return result;
    }

    HRESULT finishTagSet(std::unique_ptr<PropertyTagSet> set, IvkSysEnumPropertyTag** out, BSTR* text,
                         const std::string& message) {
        // An empty set answers S_FALSE and leaves out at the null the calling operation stored
        // there; the text is delivered in that case too.
        HRESULT result = S_FALSE;
        if (!set->empty()) {
            IvkSysEnumPropertyTag* created = nullptr;
            result = createPropertyTagEnumerator(std::move(set), &created);
            if (FAILED(result)) return result;
            *out = created;
        }
        return deliver(text, message, result);
    }

    // Only inside a catch handler: the expert's translation of the failure, with its text when
    // the operation has a text output; any other failure is classified here without text.
    HRESULT failed(BSTR* text) noexcept {
        // With no expert, as before Initialize, there is nothing to translate with.
        if (expert_ == nullptr) return adapter_detail::classifyCurrentException();
        std::string message;
        HRESULT result = E_FAIL;
        try {
            result = expert_->translateCurrentException(text != nullptr ? &message : nullptr);
        } catch (...) {
            // The translation itself can throw: Expert's base version rethrows, and a delayed
            // expert may fail to create its real expert again. The exception classified here is
            // that latest one, and no text is delivered.
            return adapter_detail::classifyCurrentException();
        }
        if (text != nullptr) {
            try {
                *text = adapter_detail::newBstr(message);
            } catch (...) {
                // Nothing may escape a noexcept function. When the text cannot be allocated, this
                // result replaces the translated one.
                return E_OUTOFMEMORY;
            }
        }
        return result;
    }

    // Declared before expert_, which is built with a reference to it; members are destroyed in
    // reverse order, so the handler also exists until the expert is gone.
    SyncNotificationHandler handler_;
    std::unique_ptr<E> expert_;
};

}  // namespace sysapicpp
