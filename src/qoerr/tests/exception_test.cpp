/*
 * Checks how errors travel as exceptions: building a report and throwing it, copying the
 * exception, translating it back into a status record, and keeping it in an ErrorStore. The
 * translation tests run a throwing lambda through one helper and then look at the code and JSON
 * text left in the record. Several use a record with a different realloc callback, to show that
 * the text is rebuilt in the receiver's own buffer. A rule that runs through them is that an error
 * already stored is not overwritten by a later one.
 */
#include "qoerr/exception.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "foreign_record.h"
#include "qoerr/error_store.h"
#include "qoerr/translate_exception.h"

namespace {

using qoerr::Status;

// Stands in for a null text, from which a std::string must not be built.
std::string textOf(const Status& status) { return status.text() == nullptr ? std::string("<none>") : status.json; }

// Runs body and translates what it throws into out.
template <typename Body>
void translated(Status* out, Body body, atat::TranslationCodes codes = atat::kPlatformTranslation) {
    try {
        body();
    } catch (...) {
        // Must be called inside the handler, where the exception is still the current one and can
        // be examined by type.
        atat::translateException(out, codes);
    }
}

TEST(ErrorReport, WritesStandardMembersAndOrderedData) {
    try {
        // The member is added between the two ordered items but is expected after the whole
        // translator block: the later comment goes back into the existing ordered_data array.
        qoerr::ErrorReport(-52005, "qoapalerr_invalidParameter", "qozr9", "dir/file.cpp", 42)
            .usage("kUsageTypeParameterName", "size")
            .member("qosysq_debug", "x")
            .comment(std::string("Too \"large\"."))
            .raise();
        FAIL();
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52005);
        EXPECT_STREQ(e.what(),
                     R"({"error_constant":"qoapalerr_invalidParameter","file":"dir/file.cpp","line":42,"component":"qozr9",)"
                     R"("translator":"vklator_qoSwitch","translator_info":{"is_debug":"0","version":1,"ordered_data":[)"
                     R"({"type":"usage","usage":"kUsageTypeParameterName","value":"size","value_type":"string"},)"
                     R"({"type":"comment","comment":"Too \"large\"."}]},"qosysq_debug":"x"})");
    }
}

TEST(ErrorReport, OneLinerCarriesCallerLocation) {
    int line = 0;
    try {
        // Has to stay directly above the raiseError call, since __LINE__ + 1 is meant to be that
        // call's line.
        line = __LINE__ + 1;
        qoerr::raiseError(-52006, "qoapalerr_resourceNotFound", "other");
    } catch (const std::exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(R"("error_constant":"qoapalerr_resourceNotFound","file":")"), std::string::npos) << text;
        // Only the end of the path is compared, because the directory in front of it depends on
        // the build.
        EXPECT_NE(text.find("exception_test.cpp\",\"line\":" + std::to_string(line) + ",\"component\":\"other\"}"),
                  std::string::npos)
            << text;
    }
}

TEST(ExceptionCopy, CopiesTheText) {
    qoerr::Exception original;
    // The code is set first: setting it afterwards would reset the details to "{}".
    original.status().setCodeIfMoreSevere(-3);
    ASSERT_TRUE(original.status().setJson("{\"a\":1}"));
    qoerr::Exception copy(original);
    EXPECT_EQ(copy.status().code, -3);
    EXPECT_STREQ(copy.what(), "{\"a\":1}");
    EXPECT_STREQ(original.what(), "{\"a\":1}");  // a copy, not a move
    // Each exception needs a buffer of its own, or both destructors would free the same one.
    EXPECT_NE(original.status().json, copy.status().json);
    const std::exception& asStd = copy;
    EXPECT_STREQ(asStd.what(), "{\"a\":1}");
    const qoerr::ExceptionBase& asBase = copy;
    EXPECT_STREQ(asBase.what(), "{\"a\":1}");
    EXPECT_STREQ(qoerr::Exception().what(), "");
}

TEST(TranslateException, StatusExceptionMovesOrCopiesText) {
    Status same;
    translated(&same, [] { qoerr::raiseError(-52006, "qoapalerr_resourceNotFound"); });
    EXPECT_EQ(same.code, -52006);
    EXPECT_NE(textOf(same).find("qoapalerr_resourceNotFound"), std::string::npos);

    Status foreign;
    qoerrtest::makeForeign(foreign);
    translated(&foreign, [] { qoerr::raiseError(-52006, "qoapalerr_resourceNotFound"); });
    EXPECT_EQ(foreign.code, -52006);
    // The receiver keeps its callback. Taking over a buffer from the default callback would have
    // it released later by the wrong function.
    EXPECT_EQ(foreign.realloc, &qoerrtest::exactRealloc);
    EXPECT_NE(textOf(foreign).find("qoapalerr_resourceNotFound"), std::string::npos);
}

TEST(TranslateException, StandardExceptions) {
    struct Case {
        int32_t stored;
        bool badAlloc;
        atat::TranslationCodes codes;
        int32_t expected;
        const char* constant;
    };
    // The value has its top bit set, so as int32_t it is negative and counts as an error.
    const int32_t instrumentOom = static_cast<int32_t>(0xBFFA0056u);
    const int32_t instrumentInternal = static_cast<int32_t>(0xBFFA4019u);
    for (const Case c : {Case{5, true, atat::kPlatformTranslation, -52000, "Errors::outOfMemoryError"},
                         Case{0, false, atat::kPlatformTranslation, -52003, "Errors::internalSoftwareError"},
                         Case{0, true, atat::kInstrumentTranslation, instrumentOom, "Errors::outOfMemoryError"},
                         Case{7, false, atat::kInstrumentTranslation, instrumentInternal, "Errors::internalSoftwareError"}}) {
        Status out;
        // Assigned directly, so that each starting code is in place whatever the severity rule
        // says. The warnings 5 and 7 must give way to the error, along with their text.
        out.code = c.stored;
        ASSERT_TRUE(out.setJson(R"({"warning":1})"));
        translated(
            &out,
            [&] {
                if (c.badAlloc) throw std::bad_alloc();
                throw std::runtime_error("x\"y");
            },
            c.codes);
        EXPECT_EQ(out.code, c.expected);
        const std::string text = textOf(out);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(text.rfind(std::string(R"({"error_constant":")") + c.constant + R"(","file":")", 0), 0u) << text;
        EXPECT_NE(text.find(R"(,"component":"qozr9","std_exception_what":")"), std::string::npos) << text;
        // The what() text of bad_alloc differs between standard libraries, so the full ending is
        // compared only for the runtime_error, whose quote must come out escaped.
        if (!c.badAlloc) {
            EXPECT_NE(text.find(R"("std_exception_what":"x\"y"})"), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("warning"), std::string::npos);
    }
}

// Three later errors, one of each kind that is translated, must leave both the code and the text
// of the first in place.
TEST(TranslateException, StoredErrorIsKept) {
    Status out;
    out.code = -1;
    ASSERT_TRUE(out.setJson(R"({"first":1})"));
    translated(&out, [] { throw std::bad_alloc(); });
    translated(&out, [] { throw std::logic_error("l"); });
    translated(&out, [] { qoerr::raiseError(-2, "second"); });
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(textOf(out), R"({"first":1})");
}

TEST(TranslateException, OtherTypesAreRethrown) {
    Status out;
    // An int is not derived from std::exception, so it has to come out of the translation
    // unchanged, with the record untouched.
    EXPECT_THROW(translated(&out, [] { throw 42; }), int);
    EXPECT_EQ(out.code, 0);
}

TEST(ErrorStore, SetGetAndRule) {
    atat::ErrorStore store;
    // A store that was never written gives an empty string, while after clearError it gives "{}".
    EXPECT_EQ(store.getErrorJSONString(), "");
    EXPECT_EQ(store.getErrorJSON(nullptr, 0), 0u);
    Status first;
    first.code = -5;
    ASSERT_TRUE(first.setJson(R"({"n":1})"));
    EXPECT_TRUE(store.setError(first));
    Status second;
    second.code = -6;
    EXPECT_FALSE(store.setError(second));
    EXPECT_EQ(store.getErrorJSONString(), R"({"n":1})");

    Status out;
    qoerrtest::makeForeign(out);
    EXPECT_TRUE(store.getError(out));
    EXPECT_EQ(out.code, -5);
    EXPECT_EQ(textOf(out), R"({"n":1})");
    EXPECT_FALSE(store.getError(out));

    store.clearError();
    EXPECT_EQ(store.getErrorJSONString(), "{}");
    Status empty;
    EXPECT_FALSE(store.getError(empty));
}

TEST(ErrorStore, GetErrorJSONTruncates) {
    atat::ErrorStore store;
    store.clearError();
    char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    // The result is the full size needed, "{}" plus NUL, whatever room was given. With 2 bytes the
    // text is cut to "{" and its NUL, and the third byte must stay 'x'.
    EXPECT_EQ(store.getErrorJSON(buffer, 2), 3u);
    EXPECT_EQ(buffer[0], '{');
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[2], 'x');
    EXPECT_EQ(store.getErrorJSON(buffer, 0), 3u);
    EXPECT_EQ(store.getErrorJSON(buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "{}");
}

}  // namespace
