// String attribute reads under the engine's session lock, the unlocking guard and the inherent
// attribute accessors.
#include <gtest/gtest.h>

#include <string>

#include "hxivi/erroraccessor/InherentAttributes.h"
#include "hxivi/erroraccessor/SessionLock.h"
#include "ivi_standin.h"
#include "plugin_test_support.h"

namespace {

using hxivi::IviWrapper;

// True when the calling thread holds no lock level on the session.
bool unlocked(IviWrapper& facade) { return facade.UnlockSession(nullptr, 1) == IVI_STANDIN_VALUE_OUT_OF_RANGE; }

TEST(StringAttributes, ReadsTheWholeValueAndUnlocks) {
    const ViSession vi = hxivitest::openEngineSession("DriverSetup=Topology:2x16 mux;Language:3");
    IviWrapper facade(vi);
    std::string value = "old";
    IviWrapper::getAttributeStringValue(facade, IVI_ATTR_DRIVER_SETUP, value);
    EXPECT_EQ(value, "Topology:2x16 mux;Language:3");
    EXPECT_TRUE(unlocked(facade));

    hxivi::InherentAttributes inherent(&facade);
    EXPECT_EQ(inherent.attribute1050007.get(), "Topology:2x16 mux;Language:3");
    EXPECT_EQ(inherent.attribute1050007.attributeId(), 1050007u);
    EXPECT_EQ(inherent.attribute1050322.facade(), &facade);
    hxivi::AttributeBase<std::string> own(IVI_ATTR_SPECIFIC_DRIVER_REVISION, &facade);
    EXPECT_EQ(own.get(), "");
    facade.Dispose(0);
}

TEST(StringAttributes, EngineErrorReachesTheCallerAfterTheUnlock) {
    const ViSession vi = hxivitest::openEngineSession();
    IviWrapper facade(vi);
    struct Case {
        ViAttr id;
        ViStatus code;
    } cases[] = {{1234567, IVI_STANDIN_ATTRIBUTE_NOT_FOUND}, {IVI_ATTR_SIMULATE, IVI_STANDIN_WRONG_TYPE}};
    for (const auto& c : cases) {
        std::string value = "kept";
        try {
            IviWrapper::getAttributeStringValue(facade, c.id, value);
            ADD_FAILURE() << c.id;
        } catch (const qoerr::Exception& exception) {
            EXPECT_EQ(exception.status().code, c.code);
            EXPECT_TRUE(unlocked(facade)) << c.id;
        }
        EXPECT_EQ(value, "kept");
    }
    // A session the engine does not know cannot even be locked.
    facade.Dispose(0);
    std::string value;
    EXPECT_THROW(IviWrapper::getAttributeStringValue(facade, IVI_ATTR_DRIVER_SETUP, value), qoerr::Exception);
}

TEST(SessionLockGuard, UnlocksWithTheCallersFlagAndDropsFailures) {
    const ViSession vi = hxivitest::openEngineSession();
    IviWrapper facade(vi);
    ViBoolean callerHasLock = VI_FALSE;
    ASSERT_EQ(facade.LockSession(&callerHasLock, 0), 0);
    ASSERT_EQ(callerHasLock, VI_TRUE);
    { hxivi::SessionLock guard(facade, &callerHasLock); }
    EXPECT_EQ(callerHasLock, VI_FALSE);
    EXPECT_TRUE(unlocked(facade));

    // Nothing held, then no session at all: the unlock fails inside the guard and is dropped.
    EXPECT_NO_THROW({ hxivi::SessionLock guard(facade, nullptr); });
    facade.Dispose(0);
    EXPECT_NO_THROW({ hxivi::SessionLock guard(facade, nullptr); });
}

}  // namespace
