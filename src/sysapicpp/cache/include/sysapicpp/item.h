// An item of the system-configuration framework as the expert's cache, factory and tasks pass it
// around, and the counted holder through which every item is shared.
#pragma once

#include <windows.h>

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "sysapicpp/enumerators.h"
#include "sysapicpp/property_bag_handle.h"

namespace sysapicpp {

class Item {
public:
    static constexpr std::uint32_t kTagNeedsUpdate = 2;

    virtual ~Item() = default;
    // kTagNeedsUpdate when the tag must be brought up to date by updateAttributes.
    virtual std::uint32_t tagState(std::uint32_t tag) = 0;
    virtual void invalidate() = 0;
    // Rebuilds the properties when they are out of date.
    virtual void refresh() = 0;
    // True when the item took changes.
    virtual bool updateAttributes(const std::vector<std::uint32_t>& tags) = 0;
    virtual PropertyBagHandle getPropertyBag() = 0;
    virtual std::string getName() = 0;
    virtual void reservedNotify() {}
    // newItemName receives the item name the rename produced, when it produced one.
    virtual void rename(const std::string& newName, bool allowCollision, std::string& newItemName) = 0;
    virtual void applyPropertyBag(const PropertyBagHandle& bag, const std::vector<std::uint32_t>& tags,
                                  PropertyTagSet& tagSet, std::string& text) = 0;
    virtual void runOperation(const PropertyBagHandle& bag, const std::vector<std::uint32_t>& tags,
                              std::uint32_t& result, std::string& text) = 0;
    virtual void reset(std::int32_t mode, std::uint32_t* flag, std::string* text) = 0;
    virtual void selfTest(std::int32_t mode, std::string* text) = 0;
    virtual void runDiagnosticOperation(std::string& text) = 0;
    // Nothing calls it; a call is reported as an internal assertion failure.
    virtual void reservedOperation();

protected:
    Item() = default;
    Item(const Item&) = default;
    Item& operator=(const Item&) = default;
};

class SharedPtrHelperBase {
public:
    virtual LONG addRef() noexcept = 0;
    // At zero the holder deletes itself and its object.
    virtual LONG release() noexcept = 0;

protected:
    virtual ~SharedPtrHelperBase() = default;
};

// A counted holder in task memory; it starts at count 0 and the first smart pointer adds the
// first reference.
template <typename T>
class SharedPtrHelper final : public SharedPtrHelperBase {
public:
    // Takes the object (also when the holder cannot be allocated: it is deleted, bad_alloc thrown).
    static SharedPtrHelper* create(T* object) {
        void* memory = CoTaskMemAlloc(sizeof(SharedPtrHelper));
        if (memory == nullptr) {
            delete object;
            throw std::bad_alloc();
        }
        return new (memory) SharedPtrHelper(object);
    }
    LONG addRef() noexcept override { return InterlockedIncrement(&count_); }
    LONG release() noexcept override {
        const LONG count = InterlockedDecrement(&count_);
        if (count == 0) {
            this->~SharedPtrHelper();
            CoTaskMemFree(this);
        }
        return count;
    }
    T* get() const noexcept { return object_; }

private:
    explicit SharedPtrHelper(T* object) noexcept : object_(object) {}
    ~SharedPtrHelper() override { delete object_; }

    LONG volatile count_ = 0;
    T* object_;
};

// The smart pointer over a holder.
template <typename T>
class SharedPtr {
public:
    SharedPtr() noexcept = default;
    // A new holder for object.
    explicit SharedPtr(T* object) : holder_(SharedPtrHelper<T>::create(object)) { holder_->addRef(); }
    SharedPtr(const SharedPtr& other) noexcept : holder_(other.holder_) {
        if (holder_ != nullptr) holder_->addRef();
    }
    SharedPtr(SharedPtr&& other) noexcept : holder_(std::exchange(other.holder_, nullptr)) {}
    SharedPtr& operator=(SharedPtr other) noexcept {
        std::swap(holder_, other.holder_);
        return *this;
    }
    ~SharedPtr() {
        if (holder_ != nullptr) holder_->release();
    }

    T* get() const noexcept { return holder_ == nullptr ? nullptr : holder_->get(); }
    T* operator->() const noexcept { return get(); }
    T& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return holder_ != nullptr; }

private:
    SharedPtrHelper<T>* holder_ = nullptr;
};

using ItemPtr = SharedPtr<Item>;
using ItemList = std::vector<ItemPtr>;

class ItemFactory {
public:
    virtual ~ItemFactory() = default;
    virtual void getItemNames(std::vector<std::string>& names) = 0;
    // New items; a factory may return more than the names asked for.
    virtual void createItems(ItemList& items, const std::vector<std::string>& names) = 0;
};

}  // namespace sysapicpp
