// Comma lists and the size-needed protocol by which string results leave the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sass {

// Writes text.size() + 1 to *bufferSizeNeeded (0xBFFA0058 when null); with bufferSize 0 only asks
// for the size; otherwise copies at most bufferSize - 1 characters and a NUL (null buffer: 0xBFFA0058).
void copyStringToBuffer(const std::string& text, std::uint64_t bufferSize, std::uint64_t* bufferSizeNeeded,
                        char* buffer);

// Strict split of user input: every piece, trimmed, must be non-empty, else errorCode is raised
// ("Extra commas found in input").
std::vector<std::string> splitCommaSeparated(const std::string& text, std::uint32_t errorCode);

// Lenient split of file values: pieces trimmed, empty pieces skipped.
std::vector<std::string> tokenizeCommaList(const std::string& text);

// Attributes of the whole module take no channel name: null or "" passes, anything else raises
// 0xBFFA0010.
void validateEmptyChannelName(const char* channelName);

// Trims white space of the global locale at both ends.
std::string trimWhiteSpace(const std::string& text);

}  // namespace sass
