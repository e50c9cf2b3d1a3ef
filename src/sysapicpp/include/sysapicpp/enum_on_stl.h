// Component-object enumerators over a container: Next, Skip, Reset and Clone.
//
// The enumerator holds an owner (a reference on whatever keeps the container alive) or, without an
// owner, owns the container itself. A clone walks the same container from the same position; when
// its source owns the container, the clone holds a reference on its source.
#pragma once

#include <windows.h>

#include <new>
#include <utility>

#include "sysapicpp/com_object.h"

// Copy policies: copy(out, element) fills one out element (S_OK or a failure), destroy undoes it.
template <typename Out, typename Element = Out>
struct CQOCopyValue {
    static HRESULT copy(Out* out, const Element* element) noexcept {
        *out = static_cast<Out>(*element);
        return S_OK;
    }
    static void destroy(Out*) noexcept {}
};

template <typename Base, const IID* piid, typename T, typename Copy, typename CollType>
class IQOEnumOnSTLImpl : public Base {
public:
    using Iterator = decltype(std::declval<const CollType&>().begin());

    // Takes a reference on owner (may be null); the position goes to the first element.
    HRESULT Init(IUnknown* owner, CollType& collection) noexcept {
        if (owner != nullptr) owner->AddRef();
        if (m_spUnk != nullptr) m_spUnk->Release();
        m_spUnk = owner;
        m_pcollection = &collection;
        m_iter = collection.begin();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, T* out, ULONG* fetched) override {
        if (out == nullptr || (count != 1 && fetched == nullptr)) return E_POINTER;
        if (m_pcollection == nullptr) return E_FAIL;
        const Iterator start = m_iter;
        ULONG copied = 0;
        while (copied < count && m_iter != m_pcollection->end()) {
            const HRESULT result = Copy::copy(out + copied, &*m_iter);
            if (FAILED(result)) {
                // Nothing of this call reaches the caller, and no element is lost to it.
                for (ULONG i = 0; i < copied; ++i) Copy::destroy(out + i);
                m_iter = start;
                if (fetched != nullptr) *fetched = 0;
                return result;
            }
            ++copied;
            ++m_iter;
        }
        if (fetched != nullptr) *fetched = copied;
        return copied < count ? S_FALSE : S_OK;
    }

    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        if (count == 0) return S_OK;
        if (m_pcollection == nullptr) return E_FAIL;
        for (ULONG i = 0; i < count; ++i) {
            if (m_iter == m_pcollection->end()) return S_FALSE;
            ++m_iter;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Reset() override {
        if (m_pcollection == nullptr) return E_FAIL;
        m_iter = m_pcollection->begin();
        return S_OK;
    }

protected:
    IQOEnumOnSTLImpl() noexcept = default;
    ~IQOEnumOnSTLImpl() = default;

    IUnknown* m_spUnk = nullptr;
    CollType* m_pcollection = nullptr;
    Iterator m_iter{};
};

template <typename Base, const IID* piid, typename T, typename Copy, typename CollType, typename ThreadModel>
class CQOComEnumOnSTL : public IQOEnumOnSTLImpl<Base, piid, T, Copy, CollType>,
                        public virtual CQOComObjectRootEx<ThreadModel> {
public:
    using Impl = IQOEnumOnSTLImpl<Base, piid, T, Copy, CollType>;

    static const InterfaceMapEntry* interfaceMap() {
        static const InterfaceMapEntry map[] = {interfaceEntry<CQOComEnumOnSTL, Base>(*piid), kInterfaceMapTerminator};
        return map;
    }

    CQOComEnumOnSTL() noexcept = default;
    ~CQOComEnumOnSTL() override {
        if (this->m_spUnk != nullptr) {
            this->m_spUnk->Release();
        } else {
            delete this->m_pcollection;
        }
    }

    HRESULT STDMETHODCALLTYPE Clone(Base** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        auto* clone = new (std::nothrow) CQOComObject<CQOComEnumOnSTL>();
        if (clone == nullptr) return E_OUTOFMEMORY;
        // Without an owner this enumerator owns the container: the clone keeps it alive through us.
        IUnknown* owner = this->m_spUnk != nullptr ? this->m_spUnk : static_cast<Base*>(this);
        if (this->m_pcollection != nullptr) {
            clone->Init(owner, *this->m_pcollection);
            clone->m_iter = this->m_iter;
        } else if (owner != nullptr) {
            owner->AddRef();
            clone->m_spUnk = owner;
        }
        const HRESULT result = clone->QueryInterface(*piid, reinterpret_cast<void**>(out));
        if (FAILED(result)) {
            delete clone;
            return result;
        }
        return S_OK;
    }
};
