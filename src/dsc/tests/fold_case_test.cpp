#include "dsc/fold_case.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Folded = std::vector<std::uint32_t>;

Folded fold(std::uint32_t codePoint) {
    std::uint32_t out[3] = {0xDEAD, 0xDEAD, 0xDEAD};
    const std::uint32_t n = qo::dsc::foldCase(codePoint, out);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 3u);
    return Folded(out, out + n);
}

struct FoldCase {
    std::uint32_t codePoint;
    Folded expected;
};

TEST(FoldCase, KnownFoldings) {
    const FoldCase cases[] = {
        {0x0041, {0x0061}},                  // A
        {0x005A, {0x007A}},                  // Z
        {0x0061, {0x0061}},                  // already small
        {0x0040, {0x0040}},                  // just below the first range
        {0x00B5, {0x03BC}},                  // micro sign to Greek mu
        {0x00C0, {0x00E0}},                  // À
        {0x00DF, {0x0073, 0x0073}},          // ß
        {0x0130, {0x0069, 0x0307}},          // İ: full folding, not the Turkic one
        {0x0149, {0x02BC, 0x006E}},          // ŉ
        {0x0232, {0x0233}},                  // last of the first range
        {0x0233, {0x0233}},                  // first code point after it
        {0x1E00, {0x1E01}},
        {0x1E96, {0x0068, 0x0331}},
        {0x1E9B, {0x1E61}},                  // last of the range
        {0x1E9E, {0x1E9E}},                  // capital sharp s lies outside the ranges
        {0x2160, {0x2170}},                  // Roman numeral one
        {0x216F, {0x217F}},
        {0x2170, {0x2170}},
        {0x24B6, {0x24D0}},                  // circled A
        {0x24CF, {0x24E9}},
        {0xFB00, {0x0066, 0x0066}},          // ff
        {0xFB03, {0x0066, 0x0066, 0x0069}},  // ffi
        {0xFB05, {0x0073, 0x0074}},
        {0xFB06, {0x0073, 0x0074}},
        {0xFB07, {0xFB07}},
        {0xFF21, {0xFF41}},                  // fullwidth A
        {0xFF3A, {0xFF5A}},
        {0x0391, {0x0391}},                  // Greek capitals are not folded
        {0x0410, {0x0410}},                  // nor Cyrillic ones
        {0x10400, {0x10400}},                // beyond 16 bits
        {0x110000, {0x110000}},              // not a code point at all: copied
    };
    for (const FoldCase& c : cases) {
        EXPECT_EQ(fold(c.codePoint), c.expected) << std::hex << "U+" << c.codePoint;
    }
}

TEST(FoldCase, CLinkageWrapperAgrees) {
    for (std::uint32_t cp : {0x41u, 0xDFu, 0xFB03u, 0x391u}) {
        std::uint32_t a[3] = {};
        std::uint32_t b[3] = {};
        const std::uint32_t na = qo::dsc::foldCase(cp, a);
        ASSERT_EQ(qo_dsc_foldCase(cp, b), na);
        EXPECT_EQ(Folded(a, a + na), Folded(b, b + na));
    }
}

// The whole table against the Unicode data it was generated from, read independently here.
TEST(FoldCase, MatchesUnicodeFullFoldingInsideTheRangesAndIdentityOutside) {
    std::ifstream file(ZR9_CASEFOLDING_FILE);
    ASSERT_TRUE(file) << ZR9_CASEFOLDING_FILE;
    std::map<std::uint32_t, Folded> full;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string code, status, mapping;
        std::getline(fields, code, ';');
        std::getline(fields, status, ';');
        std::getline(fields, mapping, ';');
        if (status != " C" && status != " F") {
            continue;
        }
        Folded units;
        std::istringstream hex(mapping);
        std::string unit;
        while (hex >> unit) {
            units.push_back(static_cast<std::uint32_t>(std::stoul(unit, nullptr, 16)));
        }
        full[static_cast<std::uint32_t>(std::stoul(code, nullptr, 16))] = units;
    }
    ASSERT_GT(full.size(), 1000u);

    const std::pair<std::uint32_t, std::uint32_t> ranges[] = {
        {0x0041, 0x0232}, {0x1E00, 0x1E9B}, {0x2160, 0x216F},
        {0x24B6, 0x24CF}, {0xFB00, 0xFB06}, {0xFF21, 0xFF3A},
    };
    auto inRanges = [&](std::uint32_t cp) {
        for (auto [first, last] : ranges) {
            if (cp >= first && cp <= last) {
                return true;
            }
        }
        return false;
    };
    int folded = 0;
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const auto it = full.find(cp);
        const Folded expected = (inRanges(cp) && it != full.end()) ? it->second : Folded{cp};
        const Folded got = fold(cp);
        if (got != expected) {
            ADD_FAILURE() << std::hex << "U+" << cp;
            break;
        }
        folded += (got != Folded{cp});
    }
    EXPECT_GT(folded, 300);
}

}  // namespace
