/*
 * Checks the conversions between UTF-8 text and the run time's counted string handles, and the
 * class that owns such a handle. The fixture compares the process-wide count of live handles
 * before and after each test, so handles must go back either through AutoLStrHandle or by a direct
 * disposeHandle call. Expected bytes are read straight from the block with bytesOf, so neither
 * conversion is judged by the other alone.
 */
#include <gtest/gtest.h>

#include <array>

#include "gwdataconv/auto_lstr_handle.h"
#include "gwdataconv/string_conversion.h"
#include "runtime_fixture.h"

namespace {

using gwtest::bytesOf;
using gwtest::member;
using gwtest::Runtime;

// Every test starts with the stand-in run time loaded and must leave no handle behind.
class StringConversion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(rt.module, nullptr) << "gwrt.dll did not load";
        before_ = rt.liveHandleCount();
    }
    void TearDown() override { EXPECT_EQ(rt.liveHandleCount(), before_) << "handles leaked"; }

    const Runtime& rt = Runtime::load();

private:
    std::uint64_t before_ = 0;
};

TEST_F(StringConversion, RoundTripsThroughTheSystemCodePage) {
    struct Case {
        std::string utf8;
        std::string system;  // the bytes the run time holds
    };
    // The expected bytes are those of Windows code page 1252: C3 A4 becomes the single byte E4,
    // and E2 82 AC becomes 80. The literals are split before the "5" because a hex escape takes
    // every hex digit that follows it.
    const std::array<Case, 4> cases{{
        {"", ""},
        {"ch1", "ch1"},
        {"Kan\xC3\xA4l-\xC3\xB6", "Kan\xE4l-\xF6"},
        {"\xE2\x82\xAC" "5 \xE2\x80\x94 x", "\x80" "5 \x97 x"},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        gwdataconv::AutoLStrHandle handle;
        gwdataconv::fromStdString(c.utf8, *handle.address());
        ASSERT_NE(handle.get(), nullptr);
        EXPECT_EQ(bytesOf(handle.get()), c.system);
        // The old content proves that toStdString replaces the text and does not append, also for
        // the empty case.
        std::string back = "stale";
        gwdataconv::toStdString(handle.get(), back);
        EXPECT_EQ(back, c.utf8);
    }
}

TEST_F(StringConversion, EmptyTextGivesABlockWithCountZero) {
    gwdataconv::AutoLStrHandle handle;
    gwdataconv::fromStdString("", *handle.address());
    ASSERT_NE(handle.get(), nullptr);
    ASSERT_NE(*handle.get(), nullptr);
    EXPECT_EQ((*handle.get())->cnt, 0);
}

TEST_F(StringConversion, FromStdStringDisposesTheHandleItReplaces) {
    LStrHandle out = rt.make("old");
    // Counted while "old" is alive: if fromStdString left it undisposed, the next count would be
    // withOld + 1.
    const auto withOld = rt.liveHandleCount();
    gwdataconv::fromStdString("new", out);
    EXPECT_EQ(rt.liveHandleCount(), withOld);  // one handle in, one out
    EXPECT_EQ(bytesOf(out), "new");
    gwdataconv::fromStdString("newer", out);
    EXPECT_EQ(rt.liveHandleCount(), withOld);
    EXPECT_EQ(rt.disposeHandle(out), mgNoErr);
}

TEST_F(StringConversion, AHandleWithoutBlockGivesEmptyText) {
    std::string text = "stale";
    const LStrHandle none = nullptr;
    gwdataconv::toStdString(none, text);
    EXPECT_EQ(text, "");
}

// Both conversions report -52004 with their own line, and leave out and the handles alone.
TEST_F(StringConversion, FailuresThrowDynamicCastFailedAndChangeNothing) {
    LStrHandle out = rt.make("kept");
    std::string fromLine;
    try {
        gwdataconv::fromStdString("bad \xC3", out);  // cut UTF-8 sequence
        FAIL() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52004);
        const char* json = e.status().text();
        EXPECT_EQ(member(json, "error_constant"), "qoapalerr_dynamicCastFailed");
        EXPECT_EQ(member(json, "component"), "qozr9");
        EXPECT_NE(member(json, "file").find("string_conversion"), std::string::npos);
        // Kept to show below that the two conversions throw from different source lines.
        fromLine = member(json, "line");
        EXPECT_FALSE(fromLine.empty());
    }
    EXPECT_EQ(bytesOf(out), "kept");

    std::uint8_t* block = nullptr;
    // The block pointer behind this handle is null, so a test for a missing block alone would take
    // it for empty text. A throw is expected instead, unlike for the null handle above.
    const auto foreign = reinterpret_cast<LStrHandle>(&block);  // not a handle of the run time
    std::string text = "kept";
    try {
        gwdataconv::toStdString(foreign, text);
        FAIL() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52004);
        EXPECT_EQ(member(e.status().text(), "error_constant"), "qoapalerr_dynamicCastFailed");
        EXPECT_NE(member(e.status().text(), "line"), fromLine);
    }
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(rt.disposeHandle(out), mgNoErr);
}

TEST_F(StringConversion, AutoHandleDisposesWhatItHoldsOnce) {
    const auto start = rt.liveHandleCount();
    {
        gwdataconv::AutoLStrHandle first(rt.make("a"));
        gwdataconv::AutoLStrHandle second(std::move(first));
        EXPECT_EQ(first.get(), nullptr);
        first = std::move(second);
        first.reset(rt.make("b"));  // "a" goes here
        // "a" is disposed and "b" is alive, hence one more than at the start.
        EXPECT_EQ(rt.liveHandleCount(), start + 1);
        first.reset(first.get());  // same handle: kept
        EXPECT_EQ(bytesOf(first.get()), "b");
    }
    // Both owners are destroyed by now, but only first still held a handle.
    EXPECT_EQ(rt.liveHandleCount(), start);

    gwdataconv::AutoLStrHandle owner(rt.make("c"));
    // After release the test owns the handle and must dispose it itself.
    const LStrHandle released = owner.release();
    EXPECT_EQ(owner.get(), nullptr);
    EXPECT_EQ(rt.disposeHandle(released), mgNoErr);
}

}  // namespace
