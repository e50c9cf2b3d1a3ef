/*
 * Checks that the exceptions carry an HRESULT and a JSON text naming where they were thrown, that
 * copies keep both, and that each derived kind brings its own fixed code. The codes matter beyond
 * the throw, because a caller that catches std::exception recovers them through the
 * HResultException base.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sysapicpp/hresult_exception.h"

namespace {

using namespace sysapicpp;

// Maps a null details pointer to an empty string, since a std::string must not be built from null.
std::string details(const HResultException& e) { return e.details() == nullptr ? "" : e.details(); }

TEST(HResultException, CarriesTheCodeAndWhereItWasThrownWithAnEmptyMessage) {
    const HResultException e(static_cast<HRESULT>(0x80040371u), "sysapicpp/propbag/PropertyBagHandle", 305);
    EXPECT_EQ(e.hresult(), static_cast<HRESULT>(0x80040371u));
    EXPECT_STREQ(e.what(), "");
    // The raw literal stops inside the component value, because the component's name is set by the
    // build; the last piece closes the quote and the brace.
    EXPECT_EQ(details(e), std::string(R"({"file":"sysapicpp/propbag/PropertyBagHandle","line":305,"component":")") +
                              ZR9_EXPECTED_COMPONENT + "\"}");
}

TEST(HResultException, CopiesKeepCodeAndDetailsOfTheOriginal) {
    const HResultException original(E_FAIL, "f", 1);
    const HResultException copy(original);
    EXPECT_EQ(copy.hresult(), E_FAIL);
    EXPECT_EQ(details(copy), details(original));
    EXPECT_FALSE(details(original).empty());  // nothing moved out of the original
}

TEST(HResultException, EachKindThrowsItsOwnCodeAndIsCaughtAsTheBase) {
    struct Kind {
        std::function<void()> raise;
        // Unsigned, because a constant such as 0x80004001u in a braced list would be a narrowing
        // conversion to the signed HRESULT.
        std::uint32_t code;
    };
    const std::vector<Kind> kinds = {
        {[] { throw NotImplException("a", 1); }, 0x80004001u},
        {[] { throw InvalidModeException("a", 1); }, 0x80040376u},
        {[] { throw RefreshPendingException("a", 1); }, 0x80040377u},
        {[] { throw ItemPresentNoDeleteException("a", 1); }, 0x8004038Fu},
        {[] { throw UnexpectedException("a", 1); }, 0x8000FFFFu},
        {[] { throw ItemNotExistException("a", 1); }, 0x80040375u},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.code);
        try {
            kind.raise();
            // Records the failure without leaving the loop, so the remaining kinds are still
            // tried.
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& e) {
            // Caught as a standard exception first, as the boundaries do, and still an HRESULT one.
            const auto* typed = dynamic_cast<const HResultException*>(&e);
            ASSERT_NE(typed, nullptr);
            EXPECT_EQ(static_cast<std::uint32_t>(typed->hresult()), kind.code);
        }
    }
}

}  // namespace
