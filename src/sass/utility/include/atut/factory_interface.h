// A factory of products keyed by K: creates a new P (owned by the caller) and destroys it.
#pragma once

namespace atut {

template <typename K, typename P>
class FactoryInterface {
public:
    using Key = K;
    using Product = P;

    virtual ~FactoryInterface() = default;
    virtual P* create(const K& key) = 0;
    // Null is ignored.
    virtual void destroy(P* product) = 0;
};

}  // namespace atut
