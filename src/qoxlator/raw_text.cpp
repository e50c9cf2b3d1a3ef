// The plain-text instance of the json1 renderer.
#include "qoxlator/json1.h"

namespace qoxlator::json1 {

namespace {

SurroundingTexts kRawSurrounding = {nullptr, "\n", nullptr, "\n", nullptr, nullptr};

// Elaborations are written bare; every other item on a line of its own as "key: value, value".
const ItemType kRawItemTypes[] = {
    {"elaboration", {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {nullptr, {"\n", nullptr, nullptr, ": ", nullptr, nullptr, nullptr, nullptr, ", "}},
};

bool isLineEnd(char c) noexcept { return c == '\r' || c == '\n'; }

void trimLineEnds(qohtl::BasicString& text) noexcept {
    std::uint64_t length = text.size();
    while (length > 0 && isLineEnd(text[length - 1])) --length;
    text.eraseAt(length, text.size() - length);
    std::uint64_t first = 0;
    while (first < text.size() && isLineEnd(text[first])) ++first;
    text.eraseAt(0, first);
}

class RawTextFormatter final : public NestedFormatter {
public:
    // Each nested level is indented by three spaces more, on every line.
    void finishLevel(std::uint32_t depth, qohtl::BasicString& text, qoerr::Status& error) noexcept override {
        trimLineEnds(text);
        if (depth > 0) {
            qohtl::BasicString indent;
            for (std::uint32_t i = 0; i < depth && !error.isError(); ++i) indent.append("   ", error);
            qohtl::BasicString indented;
            indented.append(indent.begin(), indent.end(), error);
            for (const char* p = text.begin(); p != text.end() && !error.isError(); ++p) {
                indented.push_back(*p, error);
                if (*p == '\n') indented.append(indent.begin(), indent.end(), error);
            }
            if (error.isError()) return;
            text = std::move(indented);
        }
        text.append("\n\n", error);
    }
};

}  // namespace

void translateErrStatusToRawText(Session* session, const qoerr::Status& status, std::uint32_t language,
                                 std::uint32_t flags, qohtl::BasicString* text, qoerr::Status& error) noexcept {
    if (status.code == 0 || error.isError()) return;
    RawTextFormatter formatter;
    translateErrStatusToFormattedText(session, kRawSurrounding, kRawItemTypes, formatter, 0, status.code,
                                      status.text(), language, flags, text, error);
    trimLineEnds(*text);
}

}  // namespace qoxlator::json1
