// Process-wide cache of factory products: one product per key, created on first request under
// the cache's lock (so concurrent first requests build it once) and kept until the cache ends.
// A failed creation stores nothing; the next request tries again.
#pragma once

#include <map>
#include <mutex>

namespace atut {

template <typename F>
class Multiton {
public:
    using Key = typename F::Key;
    using Product = typename F::Product;

    // factory must outlive the cache.
    explicit Multiton(F* factory) noexcept : factory_(factory) {}
    virtual ~Multiton() {
        for (auto& entry : products_) {
            factory_->destroy(entry.second);
        }
        products_.clear();
    }
    Multiton(const Multiton&) = delete;
    Multiton& operator=(const Multiton&) = delete;

    // The product of key; valid until the cache ends. Exceptions of the factory pass through.
    Product* get(const Key& key) {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = products_.find(key);
        if (found != products_.end()) {
            return found->second;
        }
        Product* product = factory_->create(key);
        try {
            products_.emplace(key, product);
        } catch (...) {
            factory_->destroy(product);
            throw;
        }
        return product;
    }

private:
    std::mutex lock_;
    std::map<Key, Product*> products_;
    F* factory_;
};

}  // namespace atut
