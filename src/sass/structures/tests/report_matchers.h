// Catches the qoerr::Exception of a call and exposes its code and JSON members.
#pragma once

#include <gtest/gtest.h>
#include <qoerr/exception.h>
#include <qoerr/json_details.h>

#include <cstdint>
#include <string>

namespace sasstest {

struct Raised {
    std::int32_t code = 0;
    std::string json;

    // A root member; strings without their quotes ("<absent>" when missing).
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

    // The text of the (first) comment item of the ordered data.
    std::string comment() const {
        const std::string marker = "\"comment\":\"";
        const std::size_t at = json.find(marker);
        if (at == std::string::npos) return "<absent>";
        const std::size_t start = at + marker.size();
        std::size_t end = start;
        while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
        return json.substr(start, end - start);
    }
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

}  // namespace sasstest
