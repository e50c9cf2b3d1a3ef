// The chip's map set on a simulated module: its priming accesses, its eight names in order and
// their removal in reverse, a failing registration, and a BAR0 too short for it.
#include <standin/kernel_host.h>

#include <cstring>

#include <string>
#include <vector>

#include "armki/arm_dispatcher.h"
#include "brakmoTools/quill_register_maps.h"
#include "module_on_bus.h"

namespace brakmotest {
namespace {

using brakmoTools::QuillRegisterMaps;
using standin::pxie::EventKind;

// Names in the order a dispatcher holds them.
std::vector<std::string> registered(armki::ARMDispatcher& dispatcher) {
  std::vector<char> entries(64 * dispatcher.getCount() + 1);
  armgen::Status s;
  dispatcher.copyNames(entries.data(), s);
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < dispatcher.getCount(); ++i) names.emplace_back(entries.data() + 64 * i);
  return names;
}

const std::vector<std::string> kAllNames{"SwitchedBrakmoBimRegMap", "Brakmo", "BrakmoI2C", "IsolationPortRegMap",
                                         "BrakmoConfigPortWindow", "BrakmoConfigPortSPI", "BrakmoConfigPortI2C", "DO"};

class MapSet : public ModuleOnBus {};

TEST_F(MapSet, PrimesThreeRegistersAndRegistersEightNames) {
  armki::ARMDispatcher dispatcher;
  module().writeBar0(0x514, 4, 0x12345678);
  module().clearLog();
  armgen::Status s;
  {
    QuillRegisterMaps maps(bar0(), kBar0Size, dispatcher, s);
    EXPECT_EQ(s.code, 0);
    std::vector<std::string> accesses;
    for (const auto& e : module().log()) accesses.push_back(e.line());
    ASSERT_EQ(accesses.size(), 3u);
    EXPECT_EQ(accesses[0], "w32 0x000204B0 0x00000016");
    EXPECT_EQ(accesses[1].substr(0, 14), "r32 0x00000514");
    EXPECT_EQ(accesses[2].substr(0, 14), "r32 0x00000510");
    EXPECT_EQ(maps.brakmo().reg514().value, 0x12345678u);
    EXPECT_EQ(registered(dispatcher), kAllNames);

    // A register of the DO map is reached at its BAR0 place by name.
    const std::string name = "DO_Ver18.1.0f0";
    struct Local final : armki::Requestor {
      void copyFromUser(std::uint64_t a, void* d, std::uint64_t n, armgen::Status&) noexcept override {
        std::memcpy(d, reinterpret_cast<const void*>(a), n);
      }
      void copyToUser(std::uint64_t, const void*, std::uint64_t, armgen::Status&) noexcept override {}
    } requestor;
    armgen::Status byName;
    dispatcher.getRegisterShadow(requestor, reinterpret_cast<std::uint64_t>(name.data()), name.size(), 0x80000004, 0,
                                 byName);
    EXPECT_EQ(byName.code, 0);
  }
  EXPECT_EQ(dispatcher.getCount(), 0u) << "destruction removes every name";
}

TEST_F(MapSet, IncomingErrorTouchesNothing) {
  armki::ARMDispatcher dispatcher;
  armgen::Status s;
  s.code = -1;
  QuillRegisterMaps maps(bar0(), kBar0Size, dispatcher, s);
  EXPECT_TRUE(module().log().empty());
  EXPECT_EQ(dispatcher.getCount(), 0u);
}

TEST_F(MapSet, FailedRegistrationStopsTheRestAndTeardownIgnoresThem) {
  armki::ARMDispatcher dispatcher;
  // Three registrations succeed: a wrapper and a mutex each. The fourth wrapper fails.
  standin::kernel::failPoolAllocationAfter(7);
  armgen::Status s;
  {
    QuillRegisterMaps maps(bar0(), kBar0Size, dispatcher, s);
    standin::kernel::failPoolAllocationAfter(0);
    EXPECT_EQ(s.code, -52000);
    EXPECT_EQ(registered(dispatcher),
              (std::vector<std::string>{"SwitchedBrakmoBimRegMap", "Brakmo", "BrakmoI2C"}));
  }
  EXPECT_EQ(dispatcher.getCount(), 0u) << "teardown removed its three names and ignored the five others";
}

TEST_F(MapSet, ShortBar0IsRefusedBeforeAnyAccess) {
  armki::ARMDispatcher dispatcher;
  armgen::Status s;
  QuillRegisterMaps maps(bar0(), 0x20515, dispatcher, s);
  EXPECT_EQ(s.code, -52006);
  EXPECT_TRUE(module().log().empty());
  EXPECT_EQ(dispatcher.getCount(), 0u);
}

}  // namespace
}  // namespace brakmotest
