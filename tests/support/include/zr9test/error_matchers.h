// Catches the qoerr::Exception that a call raises and reads its code and JSON details, so tests
// can check code, "error_constant", comment and component of a report.
#pragma once

#include <gtest/gtest.h>
#include <qoerr/exception.h>
#include <qoerr/json_details.h>

#include <cstdint>
#include <source_location>
#include <string>
#include <utility>

namespace zr9test {

// Error codes are written as the unsigned hex the error tables use.
constexpr std::int32_t code(std::uint32_t value) { return static_cast<std::int32_t>(value); }

struct Raised {
    std::int32_t code = 0;
    std::string json;

    // A root member; strings without their quotes ("<absent>" when missing). "comment" is the
    // first comment item of the ordered data.
    std::string member(const char* key) const {
        if (std::string(key) == "comment") return comment();
        const char* value = qoerr::jsonFindKey(json.c_str(), key);
        if (value == nullptr) return "<absent>";
        qoerr::JsonValue parsed;
        if (qoerr::jsonParseValue(value, &parsed) == nullptr) return "<invalid>";
        std::string text(parsed.begin, parsed.end);
        if (parsed.kind == qoerr::JsonKind::String && text.size() >= 2) text = text.substr(1, text.size() - 2);
        return text;
    }

    // The text of the first comment item of the ordered data ("<absent>" when there is none).
    std::string comment() const {
        const std::string marker = "\"comment\":\"";
        const std::size_t at = json.find(marker);
        if (at == std::string::npos) return "<absent>";
        const std::size_t start = at + marker.size();
        std::size_t end = start;
        while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
        return json.substr(start, end - start);
    }

    bool has(const std::string& fragment) const { return json.find(fragment) != std::string::npos; }
};

// The report of a call that must raise; a call that returns is a test failure.
template <typename F>
Raised raised(F&& call) {
    try {
        call();
    } catch (const qoerr::Exception& e) {
        return {e.status().code, e.what()};
    }
    ADD_FAILURE() << "no qoerr::Exception";
    return {};
}

// The code a call raises, 0 when it returns: for calls that may succeed.
template <typename F>
std::int32_t codeOf(F&& call) {
    try {
        call();
    } catch (const qoerr::Exception& e) {
        return e.status().code;
    }
    return 0;
}

// A call must raise a report of this library with the code, the constant and (when given) the
// first comment. Failures name the calling line.
template <typename F>
void expectReport(F&& call, std::int32_t expectedCode, const char* errorConstant, const char* comment = nullptr,
                  std::source_location where = std::source_location::current()) {
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "expectReport");
    const Raised r = raised(std::forward<F>(call));
    EXPECT_EQ(r.code, expectedCode) << r.json;
    EXPECT_EQ(r.member("error_constant"), errorConstant) << r.json;
    EXPECT_EQ(r.member("component"), "qozr9") << r.json;
    if (comment != nullptr) {
        EXPECT_EQ(r.comment(), comment) << r.json;
    }
}

}  // namespace zr9test
