/*
 * Checks the tolerant comparison of doubles and the three kinds of range built on comparisons. A
 * range either returns the value to use, which may differ from the request, or throws with its
 * code and a report of what was asked and allowed. The cases sit mostly at the edges: just inside
 * the tolerance, just outside a limit, NaN, infinities and texts that differ only in case.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "atat/continuous_range.h"
#include "atat/range.h"
#include "atat/string_range.h"
#include "report_matchers.h"

namespace {

using atattest::caught;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DefaultComparisonDouble, ToleratesRelativeDifferencesBelowEpsilon) {
    using C = atat::DefaultComparison<double>;
    struct Case {
        double a, b;
        int expected;
    };
    // Near zero 1e-13 still counts as equal and 1e-11 does not; at 1e300 the tolerance grows with
    // the values. NaN gives 1 on either side, so swapping the arguments does not flip the sign.
    const Case cases[] = {
        {1.0, 1.0 + 1e-13, 0}, {0.0, 1e-13, 0}, {1e-13, 0.0, 0}, {0.0, 1e-11, -1}, {2.0, 1.0, 1},
        {1.0, 2.0, -1},        {kNaN, 1.0, 1},  {1.0, kNaN, 1},  {-kInf, kInf, -1}, {1e300, 1e300 * (1 + 1e-13), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(C::compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(NullRange, PassesEverythingButNaN) {
    auto& shared = atat::NullRange<double>::instance();
    EXPECT_EQ(shared.coerce(kInf), kInf);
    EXPECT_EQ(shared.coerce(-3.5), -3.5);
    auto [code, details] = caught([&] { shared.coerce(kNaN); });
    EXPECT_EQ(code, 0xBFFA9126u);
    EXPECT_NE(details.find(R"("file":"NullRange","line":82)"), std::string::npos);
    EXPECT_EQ(atat::NullRange<std::string>::instance().coerce("Ab"), "Ab");
    // Texts are equal without regard to case, yet coerce hands back the spelling it was given.
    EXPECT_TRUE(atat::NullRange<std::string>::instance().equals("Ab", "aB"));
    EXPECT_EQ(atat::NullRange<int>::instance().coerce(-7), -7);
}

TEST(ContinuousRange, CoercesWithinToleranceAndRefusesOutside) {
    atat::ContinuousRange<double> strict(0xBFFA0011u, 0.0, 10.0);
    struct Case {
        double in, out;
    };
    // A value within tolerance of a limit is replaced by the limit: -1e-13 becomes exactly 0.0.
    for (const Case& c : {Case{10.0 + 1e-12, 10.0}, Case{5.0, 5.0}, Case{0.0, 0.0}, Case{-1e-13, 0.0}}) {
        EXPECT_EQ(strict.coerce(c.in), c.out) << c.in;
    }
    // Without clamping, infinities are refused like any other value outside, and NaN gets the
    // range's own code.
    for (double refused : {10.5, -0.5, kNaN, kInf, -kInf}) {
        auto [code, details] = caught([&] { strict.coerce(refused); });
        EXPECT_EQ(code, 0xBFFA0011u) << refused;
    }
    EXPECT_EQ(strict.getMinimum(), 0.0);
    EXPECT_EQ(strict.getMaximum(), 10.0);

    // The last two flags turn on clamping at the low and the high end, each on its own.
    atat::ContinuousRange<double> clampHigh(0xBFFA0011u, 0.0, 10.0, false, true);
    EXPECT_EQ(clampHigh.coerce(10.5), 10.0);
    EXPECT_EQ(clampHigh.coerce(kInf), 10.0);
    EXPECT_THROW(clampHigh.coerce(-0.5), qoerr::Exception);
    // NaN lies on neither side, so clamping does not rescue it.
    EXPECT_THROW(clampHigh.coerce(kNaN), qoerr::Exception);
    atat::ContinuousRange<double> clampLow(0xBFFA0011u, 0.0, 10.0, true, false);
    EXPECT_EQ(clampLow.coerce(-kInf), 0.0);
    EXPECT_THROW(clampLow.coerce(10.5), qoerr::Exception);
}

TEST(ContinuousRange, ReportCarriesValueAndLimits) {
    atat::ContinuousRange<double> range(0xBFFA0011u, 0.0, 10.0);
    auto [code, details] = caught([&] { range.coerce(10.5); });
    EXPECT_EQ(details,
              R"({"error_constant":"errorCode","file":"ContinuousRange","line":135,"component":"qozr9",)"
              R"("translator":"vklator_qoSwitch","translator_info":{"is_debug":"0","version":1,"ordered_data":[)"
              R"({"type":"usage","usage":"kUsageTypeRequestedValue","value":"10.500000","value_type":"float"},)"
              R"({"type":"usage","usage":"kUsageTypeMinValue","value":"0.0","value_type":"float"},)"
              R"({"type":"usage","usage":"kUsageTypeMaxValue","value":"10.0","value_type":"float"}]}})");
}

using CaseInsensitiveRange = atat::StringRange<atat::CaseInsensitiveComparison>;

TEST(StringRange, KeepsFirstSpellingAndReturnsIt) {
    // "a" equals the stored "A" and is dropped, which leaves two values.
    CaseInsensitiveRange range(0xBFFA0020u, {"A", "a", "B"});
    EXPECT_EQ(range.getPossibleValues(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(range.coerce("a"), "A");
    EXPECT_EQ(range.coerce("b"), "B");
    // Neither text is in the range: equals only compares and does not ask for membership. The
    // sharp s matches a double s.
    EXPECT_TRUE(range.equals("straße", "STRASSE"));

    auto [code, details] = caught([&] { range.coerce("c"); });
    EXPECT_EQ(code, 0xBFFA0020u);
    EXPECT_NE(details.find(R"("error_constant":"errorCode")"), std::string::npos);
    EXPECT_NE(details.find(R"("ordered_data":[)"
                           R"({"type":"usage","usage":"kUsageTypeRequestedValue","value":"c","value_type":"string"},)"
                           R"({"type":"usage","usage":"kUsageTypePossibleValues","value":["A","B"],"value_type":"string"}]}})"),
              std::string::npos)
        << details;
}

TEST(StringRange, RefusesTextsBetweenAndBeyondItsValues) {
    CaseInsensitiveRange range(0xBFFA400Du, std::vector<std::string>{"TK21/1-Wire", "TK11/2-Wire"});
    EXPECT_EQ(range.coerce("tk11/2-wire"), "TK11/2-Wire");
    // "TK11" is only the start of a stored text: the search lands on "TK11/2-Wire", which is not
    // equal, so it is refused. A trailing blank counts as a difference too.
    for (const char* refused : {"", "TK11", "TK11/2-Wire ", "zzz", "TK12"}) {
        EXPECT_THROW(range.coerce(refused), qoerr::Exception) << refused;
    }
    // With no values the search ends at once, so even an empty text is refused.
    CaseInsensitiveRange empty(0xBFFA400Du);
    EXPECT_THROW(empty.coerce(""), qoerr::Exception);
}

}  // namespace
