// Runs a call that must raise qoerr::Exception and checks its code and details.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qoerr/exception.h"

namespace sass::testing {

// Failures are recorded without stopping the test, and exceptions of other types pass through to
// the caller.
template <typename F>
void expectReport(F&& call, std::int32_t code, const char* errorConstant, const char* comment = nullptr) {
    try {
        call();
        ADD_FAILURE() << "no exception; expected code " << code;
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, code);
        // A null text becomes an empty string, so the searches below fail with a message instead
        // of reading a null pointer.
        const std::string text = e.status().text() ? e.status().text() : "";
        // The closing quote is part of the search, so a longer constant with the same beginning
        // does not match.
        EXPECT_NE(text.find(std::string("\"error_constant\":\"") + errorConstant + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"component\":\"qozr9\""), std::string::npos) << text;
        if (comment != nullptr) {
            EXPECT_NE(text.find(std::string("\"comment\":\"") + comment + "\""), std::string::npos) << text;
        }
    }
}

}  // namespace sass::testing
