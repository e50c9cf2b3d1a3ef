// The plug-in session found through its pointer attribute, the refusals of the lookup and the
// language of a session's errors.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "hxivi/session/LanguageAccessor.h"
#include "hxivi/session/SessionBase.h"
#include "plugin_test_support.h"

namespace {

using hxivi::IviWrapper;
using hxivi::SessionBase;
using hxivitest::PluginSessionOwner;

// Line of the lookup's report in the session base's source.
int refusalLine() {
    std::ifstream source(HXIVI_SESSION_BASE_SOURCE);
    std::string line;
    for (int number = 1; std::getline(source, line); ++number) {
        if (line.find("0xBFFA1190u") != std::string::npos) return number;
    }
    ADD_FAILURE() << "no report line";
    return 0;
}

std::string lookupRefusal(ViSession vi) {
    IviWrapper facade(vi);
    try {
        SessionBase::getSessionPointer(facade);
    } catch (const qoerr::Exception& exception) {
        EXPECT_EQ(exception.status().code, static_cast<std::int32_t>(0xBFFA1190u));
        return exception.status().text();
    }
    ADD_FAILURE() << "no refusal for " << vi;
    return {};
}

TEST(SessionBase, PluginSessionIsFoundThroughItsPointerAttribute) {
    PluginSessionOwner owner(3, true);
    IviWrapper facade(owner.vi());
    EXPECT_EQ(SessionBase::getSessionPointer(facade), static_cast<SessionBase*>(&owner.session()));
    EXPECT_EQ(owner.session().language(), 3);
    EXPECT_TRUE(owner.session().omitParameterPositionSecondary());
    EXPECT_EQ(owner.session().facade().getSession(), owner.vi());
    // Private to the plug-in: a user call may neither read nor write it.
    ViAddr pointer = nullptr;
    EXPECT_EQ(facade.GetAttributeViAddr(nullptr, 1200246, 1, &pointer, 1), static_cast<ViStatus>(0xBFFA000Eu));
    EXPECT_EQ(facade.SetAttributeViAddr(nullptr, 1200246, 1, nullptr, 1), static_cast<ViStatus>(0xBFFA000Du));
}

TEST(SessionBase, LookupsThatFindNoPluginSessionGiveTheInvalidSessionError) {
    const std::string expected = "{\"error_constant\":\"(-1074130544L)\",\"file\":\"src/hxivi/session/SessionBase.cpp\","
                                 "\"line\":" + std::to_string(refusalLine()) +
                                 ",\"component\":\"qoswitchZR9\",\"translator\":\"vklator_qoSwitch\","
                                 "\"translator_info\":{\"is_debug\":\"0\",\"version\":1,\"ordered_data\":[]}}";

    // An attribute of that id under another name.
    const ViSession renamed = hxivitest::openEngineSession();
    int marker = 0;
    IviWrapper(renamed).AddAttributeViAddr(1200246, "OTHER_DRIVER_SESSION_PTR", &marker, 0x18, nullptr, nullptr, 0);
    EXPECT_EQ(lookupRefusal(renamed), expected);

    // A plug-in session already destroyed: its engine session stays without the attribute.
    PluginSessionOwner closed(0);
    closed.close();
    EXPECT_EQ(lookupRefusal(closed.vi()), expected);

    // A session of another driver, one without the attribute, and one disposed of.
    const ViSession other = hxivitest::openEngineSession();
    EXPECT_EQ(lookupRefusal(other), expected);
    IviWrapper(other).Dispose(0);
    EXPECT_EQ(lookupRefusal(other), expected);

    // No session.
    EXPECT_EQ(lookupRefusal(0), expected);
    IviWrapper(renamed).Dispose(0);
}

TEST(SessionBase, DestroyingTheSessionRemovesTheAttributeAndNotTheEngineSession) {
    PluginSessionOwner owner(0);
    IviWrapper facade(owner.vi());
    EXPECT_EQ(facade.AttributeIsAvailable(1200246), VI_TRUE);
    owner.close();
    EXPECT_EQ(facade.AttributeIsAvailable(1200246), VI_FALSE);
    EXPECT_EQ(facade.SessionIsAvailable(), VI_TRUE);
    // A new plug-in session can be built on the same engine session.
    hxivitest::PluginSession again(new IviWrapper(owner.vi()), 2, false);
    EXPECT_EQ(SessionBase::getSessionPointer(facade), static_cast<SessionBase*>(&again));
}

TEST(SessionBase, ConstructionOnASessionThatAlreadyCarriesTheAttributeFailsAndLeavesIt) {
    PluginSessionOwner first(1);
    IviWrapper facade(first.vi());
    try {
        hxivitest::PluginSession second(new IviWrapper(first.vi()), 4, false);
        ADD_FAILURE() << "a second plug-in session on one engine session";
    } catch (const qoerr::Exception& exception) {
        EXPECT_EQ(exception.status().code, static_cast<std::int32_t>(0xBFFB0010u));
    }
    // The first session's attribute is untouched.
    EXPECT_EQ(SessionBase::getSessionPointer(facade), static_cast<SessionBase*>(&first.session()));
}

TEST(LanguageAccessor, SessionLanguageOrTheProcessLanguage) {
    hxivitest::ProcessLanguageScope restore;
    auto& accessor = hxivi::LanguageAccessor::instance();
    IviWrapper none(0);
    EXPECT_EQ(accessor.getLanguage(none), 0);  // starts at 0

    PluginSessionOwner japanese(3);
    IviWrapper facade(japanese.vi());
    EXPECT_EQ(accessor.getLanguage(facade), 3);
    accessor.setLanguage(1);
    EXPECT_EQ(accessor.getLanguage(facade), 3);
    EXPECT_EQ(accessor.getLanguage(none), 1);

    // Another driver's session and a closed plug-in session have the process language.
    const ViSession other = hxivitest::openEngineSession();
    IviWrapper otherFacade(other);
    EXPECT_EQ(accessor.getLanguage(otherFacade), 1);
    japanese.close();
    EXPECT_EQ(accessor.getLanguage(facade), 1);
    otherFacade.Dispose(0);
}

}  // namespace
