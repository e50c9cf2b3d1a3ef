// The run-time binding of the core library: loading, resolution of the 20 exports, the throwing
// wrapper, and the reports for a missing library or export.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_qozr9.h"
#include "qoerr/exception.h"
#include "qoswitch_sae/qozr9_sessionless_library.h"

namespace {

using Binding = qodynlib::AutoLibWithInterface<qozr9_wrapper::QOZR9SessionlessLibrary>;

// A status may carry no text; the null pointer must not reach the std::string constructor, so it
// becomes an empty string.
std::string details(const qoerr::Exception& error) { return error.status().text() == nullptr ? "" : error.status().text(); }

// The error of binding the library in its present state.
qoerr::Exception bindingError() {
    try {
        Binding binding("qozr9.dll");
    } catch (const qoerr::Exception& error) {
        return error;
    }
    // Reached only when the constructor did not throw. The test is marked as failed here, and the
    // default exception just gives the caller something to go on with.
    ADD_FAILURE() << "the binding was completed";
    return qoerr::Exception();
}

TEST(Qozr9Binding, AllExportsResolveAndTheWrapperPassesStatusesAndWarnings) {
    fake_qozr9::Library fake;
    ASSERT_TRUE(fake.loaded());
    Binding binding("qozr9.dll");
    auto& library = binding.library();
    EXPECT_TRUE(library.has_qozr9_sessionless_reset());
    EXPECT_TRUE(library.has_qozr9_sessionless_getAttributeBoolean());
    EXPECT_TRUE(library.has_qozr9_sessionless_getDeviceInterfacePaths());
    qozr9_wrapper::QOZR9SessionlessDelayLoadWrapper wrapper(library);

    EXPECT_EQ(wrapper.reset("\\\\?\\dev#1", "TK21/2-Wire 4x64 Matrix"), 0);
    // Reading the calls also empties the log: the check after the self tests below expects no
    // trace of this reset.
    EXPECT_EQ(fake.calls(), "reset \\\\?\\dev#1 TK21/2-Wire 4x64 Matrix\n");

    // A positive code is a warning and comes back as the return value, while the negative one
    // below is thrown with its JSON text unchanged.
    fake.answer(1074003976, R"({"error_constant":"someWarning"})");
    EXPECT_EQ(wrapper.selfTest("p"), 1074003976);

    fake.answer(-1074118000, R"({"error_constant":"selfTestFailed","component":"qozr9"})");
    try {
        wrapper.selfTest("p");
        FAIL() << "no exception";
    } catch (const qoerr::Exception& error) {
        EXPECT_EQ(error.status().code, -1074118000);
        EXPECT_EQ(details(error), R"({"error_constant":"selfTestFailed","component":"qozr9"})");
    }
    EXPECT_EQ(fake.calls(), "selfTest p\nselfTest p\n");
    // The failing answer set above is not met again: this call is expected to return 0.
    std::uint64_t needed = 0;
    EXPECT_EQ(wrapper.getDeviceInterfacePaths(0, &needed, nullptr), 0);
    EXPECT_EQ(fake.calls(), "getDeviceInterfacePaths\n");
}

TEST(Qozr9Binding, AMissingExportFailsTheBindingNamingTheFirstMissingOne) {
    struct Case {
        const char* variant;
        const char* missing;
        const char* present;
    };
    // withoutFirstTwo lacks both reset and softReset, yet the report may name just the first. So
    // the "present" name of that case is in truth a second missing export that must stay out of
    // the text. The quotes around the names make the search match whole names.
    for (const Case& c : {Case{"withoutLast", "qozr9_sessionless_getDeviceInterfacePaths", "qozr9_sessionless_reset"},
                          Case{"withoutFirstTwo", "qozr9_sessionless_reset", "qozr9_sessionless_softReset"}}) {
        fake_qozr9::Library fake(c.variant);
        ASSERT_TRUE(fake.loaded()) << c.variant;
        const qoerr::Exception error = bindingError();
        EXPECT_EQ(error.status().code, -52005) << c.variant;
        const std::string text = details(error);
        EXPECT_NE(text.find("qoapalerr_invalidParameter"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\"") + c.missing + "\""), std::string::npos) << text;
        EXPECT_EQ(text.find(std::string("\"") + c.present + "\""), std::string::npos) << text;
        EXPECT_EQ(fake.calls(), "") << c.variant;  // nothing was called
    }
}

TEST(Qozr9Binding, ResolutionGoesOnPastAMissingExport) {
    fake_qozr9::Library fake("withoutFirstTwo");
    // The module is loaded by hand here, because the library class reports through a status where
    // the binding throws. That lets the test look at the object after a failed resolution.
    HMODULE module = LoadLibraryW(u"qozr9.dll");
    ASSERT_NE(module, nullptr);
    qoerr::Status status;
    qozr9_wrapper::QOZR9SessionlessLibrary library(module, status);
    EXPECT_EQ(status.code, -52005);
    EXPECT_FALSE(library.has_qozr9_sessionless_reset());
    EXPECT_FALSE(library.has_qozr9_sessionless_softReset());
    EXPECT_TRUE(library.has_qozr9_sessionless_selfTest());
    EXPECT_TRUE(library.has_qozr9_sessionless_getDeviceInterfacePaths());

    // A status that already holds an error stops the resolution before it starts: selfTest, found
    // in this same module above, stays unresolved and the code stays -1.
    qoerr::Status failed;
    failed.setCodeIfMoreSevere(-1);
    qozr9_wrapper::QOZR9SessionlessLibrary untouched(module, failed);
    EXPECT_FALSE(untouched.has_qozr9_sessionless_selfTest());
    EXPECT_EQ(failed.code, -1);
    FreeLibrary(module);
}

TEST(Qozr9Binding, AMissingLibraryFailsWithTheLoadReport) {
    ::setenv("STANDIN_HIDDEN_LIBRARIES", "qozr9", 1);
    // The library is hidden just for this call. bindingError turns the thrown exception into a
    // return value, so the variable is removed again before the checks and later tests can find
    // the library.
    const qoerr::Exception error = bindingError();
    ::unsetenv("STANDIN_HIDDEN_LIBRARIES");
    EXPECT_EQ(error.status().code, -52005);
    EXPECT_NE(details(error).find("failed to qodynlib_load library"), std::string::npos) << details(error);
    EXPECT_NE(details(error).find("qozr9.dll"), std::string::npos) << details(error);
}

}  // namespace
