// The platform record lent by a scope: what it takes from the caller and what comes back.
#include <gtest/gtest.h>

#include <string>

#include "qoapal/platform_status_scope.h"
#include "qoerr/json_details.h"

namespace {

// The scope fills its record from the caller's code and JSON details when it is built and gives
// the result back when it ends, so the caller is checked only after the inner block closes.
TEST(PlatformStatusScope, CallerDetailsReachTheRecordAndComeBack) {
    const std::string longFile = std::string(150, 'f') + "/tail.cpp";
    qoerr::Status caller;
    caller.setCodeIfMoreSevere(-50103);
    caller.setJson(("{\"error_constant\":\"x\",\"file\":\"" + longFile +
                    "\",\"line\":321,\"component\":\"a_long_component\"}").c_str());
    {
        qoapal::PlatformStatusScope scope(caller);
        // A reference into the scope, usable only while the scope lives.
        nQOAPALS100::tStatus& record = scope.status();
        EXPECT_EQ(record.code, -50103);
        EXPECT_STREQ(record.component, "component");  // the last 9 characters
        // The path has 159 characters and the record takes the last 100: 91 times 'f' and then
        // "/tail.cpp".
        EXPECT_EQ(std::string(record.file), longFile.substr(longFile.size() - 100));
        EXPECT_EQ(record.line, 321u);
        // A platform call reporting into the record does nothing over the error already there.
        EXPECT_FALSE(record.setCodeIfMoreSevere(-52008, "other", "other.cpp", 9));
    }
    EXPECT_EQ(caller.code, -50103);
    EXPECT_NE(std::string(caller.text()).find("\"error_constant\":\"x\""), std::string::npos);  // kept
}

// An error reported into the lent record replaces the caller's success or warning at scope end,
// and the details are rebuilt from the record's file, line and component.
TEST(PlatformStatusScope, APlatformErrorMergesIntoTheCaller) {
    struct Case {
        const char* what;
        int32_t callerCode;
        const char* callerJson;
        int32_t expected;
    };
    const Case cases[] = {
        {"success", 0, "{}", -52008},
        {"warning", 7, "{\"file\":\"w.cpp\",\"line\":5,\"component\":\"c\"}", -52008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qoerr::Status caller;
        caller.setCodeIfMoreSevere(c.callerCode);
        caller.setJson(c.callerJson);
        {
            qoapal::PlatformStatusScope scope(caller);
            EXPECT_EQ(scope.status().code, c.callerCode);
            // Here the component is cut from the other end than text taken from the caller: the
            // first 9 of 11 characters stay, not the last 9.
            scope.status().setCodeIfMoreSevere(-52008, "qoswitchZR9", "platform.cpp", 77);
        }
        EXPECT_EQ(caller.code, c.expected);
        // The record keeps 9 characters of the component.
        EXPECT_STREQ(caller.text(), "{\"file\":\"platform.cpp\",\"line\":77,\"component\":\"qoswitchZ\"}");
    }
}

// A caller with a code but no details still lends a usable record, and its warning 3 survives a
// scope in which nothing is reported.
TEST(PlatformStatusScope, MissingMembersGiveEmptyTextsAndLineZero) {
    qoerr::Status caller;
    caller.setCodeIfMoreSevere(3);
    {
        qoapal::PlatformStatusScope scope(caller);
        EXPECT_EQ(scope.status().code, 3);
        EXPECT_STREQ(scope.status().component, "");
        EXPECT_STREQ(scope.status().file, "");
        EXPECT_EQ(scope.status().line, 0u);
    }
    EXPECT_EQ(caller.code, 3);
}

}  // namespace
