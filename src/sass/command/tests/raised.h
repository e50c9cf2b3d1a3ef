// Catches the qoerr::Exception of a call and exposes its code and JSON text.
#pragma once

#include <gtest/gtest.h>
#include <qoerr/exception.h>

#include <cstdint>
#include <string>

namespace commandtest {

struct Raised {
    std::int32_t code = 0;
    std::string json;

    bool has(const std::string& fragment) const { return json.find(fragment) != std::string::npos; }
};

template <typename F>
Raised raised(F&& f) {
    try {
        f();
    } catch (const qoerr::Exception& e) {
        return {e.status().code, e.what()};
    }
    ADD_FAILURE() << "no qoerr::Exception";
    return {};
}

constexpr std::int32_t code(std::uint32_t value) { return static_cast<std::int32_t>(value); }

}  // namespace commandtest
