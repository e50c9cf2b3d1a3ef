// The error-text files: one folder per language, each file a list of entries
//   <qoerror code="0xBFFA4001">
//   description lines
//   </qoerror>
// between an XML first line and <qodocument> ... </qodocument>. Descriptions are bytes of the
// language's code page and are returned unconverted. Every call empties its output first, does
// nothing under an error status and reports through it; an empty description means not found.
#pragma once

#include <cstdint>

#include "qoerr/status.h"
#include "qohtl/basic_string.h"
#include "qoxlator/dir_walk.h"
#include "qoxlator/translator.h"

namespace qoxlator {

// "English", "French", "German", "Japanese", "Korean", "ChineseS" by language index; "" and
// -52005 for another index.
const char* convertLangToDir(std::uint32_t language, qoerr::Status& status) noexcept;

// Scans one file; a file that is not an error-text file gives nothing and no error.
void findErrorDescriptionInFile(const DirEntry& entry, std::int32_t code, qohtl::BasicString& description,
                                qoerr::Status& status) noexcept;
// Scans the regular files of folder whose extension is exactly "txt" or "err", in listing order.
void findErrorDescriptionFromDir(const char* folder, std::int32_t code, qohtl::BasicString& description,
                                 qoerr::Status& status) noexcept;
// The language subfolder, then errorsFolder itself; a missing language folder ends the search
// with its error.
void findErrorDescriptionFromErrorsDir(const char* errorsFolder, std::int32_t code, std::uint32_t language,
                                       qohtl::BasicString& description, qoerr::Status& status) noexcept;

// getStaticDesc of the default translator: the shared errors folder, retried in English; the
// text converted to UTF-8 from the code page of the language that found it.
char* defaultXlatorGetStaticDesc(Xlator* translator, std::int32_t code, std::uint32_t language,
                                 XlatorAllocator allocator, void* context, qoerr::Status* status);

// Parses an entry code as scanf's "%i" reads it (sign; decimal, 0x hexadecimal, or octal after a
// leading 0), in 64 bits, reduced to 32 bits. Returns 1 and the code, 0 when no number follows,
// -1 when the text ends there.
int parseEntryCode(const char* text, std::int32_t& code) noexcept;

}  // namespace qoxlator
