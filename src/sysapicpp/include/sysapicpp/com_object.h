// Reference-counted component objects over the table-driven QueryInterface.
//
//   class Thing : public IvkSysFoo, public virtual CQOComObjectRootEx<CQOComMultiThreadModelNoCS> {
//   public:
//       static const InterfaceMapEntry* interfaceMap() {
//           static const InterfaceMapEntry map[] = {interfaceEntry<Thing, IvkSysFoo>(IID_IvkSysFoo),
//                                                   kInterfaceMapTerminator};
//           return map;
//       }
//   };
//   CQOComObject<Thing>* object = new CQOComObject<Thing>();  // count 0: the caller takes the first
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

#include "snipbin/com_object_root.h"

// Free-threaded objects: interlocked counting, no lock around the object.
struct CQOComMultiThreadModelNoCS {
    static ULONG Increment(volatile ULONG* count) noexcept { return __atomic_add_fetch(count, 1u, __ATOMIC_SEQ_CST); }
    static ULONG Decrement(volatile ULONG* count) noexcept { return __atomic_sub_fetch(count, 1u, __ATOMIC_SEQ_CST); }
};

template <typename ThreadModel>
class CQOComObjectRootEx : public CQOComObjectRootBase {
public:
    CQOComObjectRootEx() noexcept = default;
    CQOComObjectRootEx(const CQOComObjectRootEx&) = delete;
    CQOComObjectRootEx& operator=(const CQOComObjectRootEx&) = delete;
    virtual ~CQOComObjectRootEx() = default;

    ULONG InternalAddRef() noexcept { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() noexcept { return ThreadModel::Decrement(&m_dwRef); }
    ULONG referenceCount() const noexcept { return __atomic_load_n(&m_dwRef, __ATOMIC_SEQ_CST); }

protected:
    volatile ULONG m_dwRef = 0;

    template <typename T>
    friend class CQOComObject;
};

inline constexpr InterfaceMapEntry kInterfaceMapTerminator = {nullptr, 0, kInterfaceMapEnd};

// A plain map entry: the offset of interface I inside an object of class T.
template <typename T, typename I>
InterfaceMapEntry interfaceEntry(const IID& iid) noexcept {
    // The interfaces are non-virtual bases, so the offset is fixed for T; an aligned dummy address
    // stands for an object (no member is read).
    constexpr std::uintptr_t kDummy = 0x10000;
    const auto base = reinterpret_cast<std::uintptr_t>(static_cast<I*>(reinterpret_cast<T*>(kDummy)));
    return {&iid, static_cast<std::uint64_t>(base - kDummy), kInterfaceMapPlain};
}

// The most derived class: IUnknown for every interface table of T, and the deleting destructor.
template <typename T>
class CQOComObject final : public T {
public:
    template <typename... Args>
    explicit CQOComObject(Args&&... args) : T(std::forward<Args>(args)...) {}
    // A Release during destruction (a member giving back a reference) cannot destroy twice.
    ~CQOComObject() override { this->m_dwRef = 1; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return CQOComObjectRootBase::InternalQueryInterface(static_cast<T*>(this), T::interfaceMap(), iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = this->InternalRelease();
        if (count == 0) {
            delete this;
        }
        return count;
    }
};

namespace sysapicpp {

// Owner of one interface reference.
template <typename I>
class ComPtr {
public:
    ComPtr() noexcept = default;
    // Takes over a reference the caller already holds.
    static ComPtr attach(I* pointer) noexcept {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }
    // Takes a reference of its own.
    static ComPtr share(I* pointer) noexcept {
        if (pointer != nullptr) pointer->AddRef();
        return attach(pointer);
    }
    ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) {
        if (pointer_ != nullptr) pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { reset(); }

    I* get() const noexcept { return pointer_; }
    I* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }
    void reset() noexcept {
        if (I* pointer = std::exchange(pointer_, nullptr)) pointer->Release();
    }
    // For out-parameters: releases what is held first.
    I** out() noexcept {
        reset();
        return &pointer_;
    }
    I* detach() noexcept { return std::exchange(pointer_, nullptr); }

private:
    I* pointer_ = nullptr;
};

}  // namespace sysapicpp
