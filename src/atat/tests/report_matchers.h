// Helpers to inspect the JSON details of a caught library exception.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "qoerr/exception.h"

namespace atattest {

inline std::string detailsOf(const qoerr::ExceptionBase& error) {
    const char* text = error.status().text();
    return text != nullptr ? text : "";
}

inline std::uint32_t codeOf(const qoerr::ExceptionBase& error) {
    return static_cast<std::uint32_t>(error.status().code);
}

// Runs call, expects a qoerr::Exception and returns it as (code, details).
template <typename Call>
std::pair<std::uint32_t, std::string> caught(Call&& call) {
    try {
        call();
    } catch (const qoerr::Exception& error) {
        return {codeOf(error), detailsOf(error)};
    }
    ADD_FAILURE() << "no qoerr::Exception thrown";
    return {0, ""};
}

}  // namespace atattest
