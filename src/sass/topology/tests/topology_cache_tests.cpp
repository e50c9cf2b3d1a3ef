/*
 * Checks when the caches create, share and destroy their products, using factories that count each
 * call and then forward it to the real ones. The topology factory takes relay maps from a relay
 * cache, so a single topology request can raise both counters. Caches are declared after the
 * factories they point to and are therefore destroyed first, while destroy can still be called on
 * the factory.
 */
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sass/topology_factory.h"
#include "topology_test_support.h"

namespace {

const char* const kRelays = "[SwitchNames]\nK0 = 1\nK1 = 2\n";
const char* const kTopology = "[ChannelList]\nNames = a, b\n[InitialState]\n[ConnectionList]\na->b = K0\n";

// Counts what the caches ask of the factories; creation is slowed so that concurrent first
// requests overlap.
class CountingRelayFactory : public sass::RelayInformationFactory {
public:
    using RelayInformationFactory::RelayInformationFactory;
    sass::RelayIndexMap* create(const std::string& name) override {
        ++created;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return RelayInformationFactory::create(name);
    }
    void destroy(sass::RelayIndexMap* product) override {
        // A null product is forwarded but not counted, so the counter equals the number of real
        // products destroyed.
        if (product != nullptr) ++destroyed;
        RelayInformationFactory::destroy(product);
    }
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
};

class CountingTopologyFactory : public sass::TopologyFactory {
public:
    using TopologyFactory::TopologyFactory;
    sass::Topology* create(const std::string& name) override {
        // Counted before the real work, so an attempt that ends in an exception is counted as
        // well. The failed-creation test depends on this when it expects two.
        ++created;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return TopologyFactory::create(name);
    }
    void destroy(sass::Topology* product) override {
        if (product != nullptr) ++destroyed;
        TopologyFactory::destroy(product);
    }
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
};

class TopologyCacheTest : public ::testing::Test {
protected:
    // t.top and u.top have the same content, so two different products can only come from the two
    // different names.
    void SetUp() override {
        sasstest::writeFixture("relays.shw", kRelays);
        sasstest::writeFixture("t.top", kTopology);
        sasstest::writeFixture("u.top", kTopology);
    }
    // Declared before relayFactory, which is built from its address, so it also outlives that
    // factory.
    sasstest::FixturePaths paths;
    CountingRelayFactory relayFactory{&paths};
};

TEST_F(TopologyCacheTest, ConcurrentFirstRequestsBuildOnceAndShareTheProduct) {
    // The topology factory needs the relay cache type it was declared with.
    sass::RelayInformationCache relayCache{&relayFactory};
    CountingTopologyFactory topologyFactory{&paths, &relayCache};
    atut::Multiton<CountingTopologyFactory> cache{&topologyFactory};

    constexpr int kThreads = 8;
    std::vector<const sass::Topology*> seen(kThreads, nullptr);
    // Acts as a starting gate: each thread spins until all eight have arrived, so their first
    // requests fall within the creation delay.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            // Each thread writes only its own element of a vector that is already at full size, so
            // no lock is needed. Even threads ask for t and odd ones for u.
            seen[i] = cache.get(i % 2 == 0 ? "t" : "u");
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(topologyFactory.created.load(), 2);  // one per name
    EXPECT_EQ(relayFactory.created.load(), 2);     // the relay cache is keyed by topology name too
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_NE(seen[i], nullptr);
        // seen[0] is the product for t and seen[1] the one for u, so i % 2 picks what thread i
        // should have received.
        EXPECT_EQ(seen[i], seen[i % 2]);
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->channels.size(), 2u);
    EXPECT_EQ(cache.get("t"), seen[0]);
    EXPECT_EQ(topologyFactory.created.load(), 2);
}

TEST_F(TopologyCacheTest, KeysAreExactAndProductsAreDestroyedWithTheCache) {
    {
        atut::Multiton<CountingRelayFactory> cache{&relayFactory};
        const sass::RelayIndexMap* lower = cache.get("t");
        EXPECT_NE(cache.get("T"), lower);  // another key, read again
        EXPECT_EQ(cache.get("t"), lower);
        EXPECT_EQ(relayFactory.created.load(), 2);
    }
    // Read after the inner scope has closed, because the cache destroys its two products as it
    // goes away.
    EXPECT_EQ(relayFactory.destroyed.load(), 2);
}

TEST_F(TopologyCacheTest, AFailedCreationIsNotCachedAndACorrectedFileIsPickedUp) {
    sass::RelayInformationCache relayCache{&relayFactory};
    CountingTopologyFactory topologyFactory{&paths, &relayCache};
    atut::Multiton<CountingTopologyFactory> cache{&topologyFactory};

    // This text has no [InitialState], which makes creation fail after the relay map was fetched.
    // Two attempts therefore create two topologies' worth of calls but only one relay map.
    sasstest::writeFixture("t.top", "[ChannelList]\nNames = a, b\n[ConnectionList]\na->b = K0\n");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto r = zr9test::raised([&] { cache.get("t"); });
        EXPECT_EQ(r.code, zr9test::code(0xBFFA5007));
    }
    EXPECT_EQ(topologyFactory.created.load(), 2);
    EXPECT_EQ(relayFactory.created.load(), 1);  // the relay map was fine and stays cached

    sasstest::writeFixture("t.top", kTopology);
    const sass::Topology* topology = cache.get("t");
    ASSERT_NE(topology, nullptr);
    EXPECT_EQ(topology->connectionList.size(), 1u);

    // Once cached, the files are not read again.
    sasstest::removeFixture("t.top");
    sasstest::removeFixture("relays.shw");
    EXPECT_EQ(cache.get("t"), topology);
}

}  // namespace
