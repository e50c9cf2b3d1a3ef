// A process that never loaded the graphical environment's run time: the exports answer with error
// codes and the process goes on.
#include <string>

#include <gtest/gtest.h>

#include "qozr9/qozr9.h"
#include "qozr9/qozr9_gw.h"
#include "zr9test/topology_install.h"

namespace {

TEST(GWExportsWithoutRuntime, ReturnErrorCodesAndKeepTheProcess) {
    zr9test::installTopologyData();
    std::string name = "gwalone";
    uint64_t h = 0;
    ASSERT_EQ(qozr9_openSimulated(name.data(), "TK31/Quad 4x1 Mux", &h, nullptr), 0);

    LStrHandle channel = nullptr;
    LStrHandle error = nullptr;
    int32_t value = 5;
    // The channel name cannot be converted: the conversion failure, and no handle can be made.
    EXPECT_EQ(qozr9_GW_getAttributeInt32(h, &channel, 1050203, &value, &error), -52004);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(qozr9_GW_getAttributeInt32(0, &channel, 1050203, &value, &error),
              static_cast<int32_t>(0xBFFA1190u));
    EXPECT_EQ(error, nullptr);

    LStrHandle out = nullptr;
    EXPECT_EQ(qozr9_GW_prettyPrintJSON("{\"a\":1}", &out), static_cast<int32_t>(0xBFFA0010u));
    EXPECT_EQ(out, nullptr);

    // The sessioned exports of the same library are unaffected.
    EXPECT_EQ(qozr9_getAttributeInt32(h, "", 1050203, &value, nullptr), 0);
    EXPECT_EQ(qozr9_closeSession(h, nullptr), 0);
}

}  // namespace
