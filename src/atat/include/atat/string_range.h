// A set of permitted texts: coerce returns the stored spelling of a text that compares equal,
// or refuses it with the range's code and the list of possible values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "atat/range.h"

namespace atat {

namespace detail {
[[noreturn]] void raiseNotInStringRange(std::uint32_t code, const std::string& requested,
                                        const std::vector<std::string>& possible);
}

template <typename Comparison>
class StringRange : public Range<std::string> {
public:
    using Values = std::set<std::string, LessBy<Comparison>>;

    explicit StringRange(std::uint32_t errorCode) noexcept : errorCode_(errorCode) {}
    StringRange(std::uint32_t errorCode, std::initializer_list<std::string> values) : StringRange(errorCode) {
        insert(values.begin(), values.end());
    }
    template <typename Iterator>
    StringRange(std::uint32_t errorCode, Iterator first, Iterator last) : StringRange(errorCode) {
        insert(first, last);
    }
    StringRange(std::uint32_t errorCode, const std::vector<std::string>& values)
        : StringRange(errorCode, values.begin(), values.end()) {}

    std::string coerce(const std::string& requested) const override {
        auto found = values_.lower_bound(requested);
        if (found != values_.end() && !(Comparison::compare(requested, *found) < 0)) {
            return *found;
        }
        detail::raiseNotInStringRange(errorCode_, requested, getPossibleValues());
    }
    bool equals(const std::string& a, const std::string& b) const override { return Comparison::compare(a, b) == 0; }

    // In range order.
    std::vector<std::string> getPossibleValues() const { return {values_.begin(), values_.end()}; }
    const Values& values() const noexcept { return values_; }
    std::uint32_t getErrorCode() const noexcept { return errorCode_; }

private:
    // The first spelling of texts that compare equal wins.
    template <typename Iterator>
    void insert(Iterator first, Iterator last) {
        for (; first != last; ++first) {
            values_.emplace(*first);
        }
    }

    std::uint32_t errorCode_;
    Values values_;
};

}  // namespace atat
