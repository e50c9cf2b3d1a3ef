// Fills a document from a byte source: byte-order marks, lines, sections and items, joined
// "K Line<n>" runs and the optional sort.
#pragma once

#include <cstdint>

#include "byte_source.h"
#include "inifile/inifile.h"

namespace inifile {

// Checks the byte-order mark, positions the source after it and parses. 0 or a negative code.
std::int32_t readDocument(Ini& ini, ByteSource& source) noexcept;

// Parses from the source's current position into an emptied document. 0 or a negative code;
// after a failure the document keeps what was read before it.
std::int32_t parseDocument(Ini& ini, ByteSource& source) noexcept;

}  // namespace inifile
