// Starting a device host that ends at once (a module text it refuses) fails the start as soon as
// the host has gone, not after the whole wait for the modules.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "device_test_support.h"

namespace {

TEST(HostStart, AHostThatEndsAtOnceFailsTheStartWithItsExitStatus) {
  try {
    devhost_test::HostProcess host({"model=TK21,chassis=1,slot=2,no-such-key=1"}, {}, 60);
    FAIL() << "the host accepted a bad module text";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("ended before it published its modules"), std::string::npos)
        << error.what();
  }
}

}  // namespace
