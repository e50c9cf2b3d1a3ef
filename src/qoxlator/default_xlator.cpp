// The static description of the default translator: the shared errors folder only.
#include <cstring>

#include "qosstutf8/code_pages.h"
#include "qosysq/qosysq.h"
#include "qovkl/language.h"
#include "qoxlator/error_texts.h"
#include "xlator_report.h"

namespace qoxlator {

// Searches the folder of the requested language first and the English one second, and returns the
// text in memory obtained from allocator. A null return comes with an error in status, or with
// whatever a null result of allocator left there.
char* defaultXlatorGetStaticDesc(Xlator* /*translator*/, std::int32_t code, std::uint32_t language,
                                 XlatorAllocator allocator, void* context, qoerr::Status* statusPointer) {
    qoerr::Status scratch;
    // Callers may pass no status; the steps below still need one to stop on, so a local one takes
    // its place.
    qoerr::Status& status = statusPointer != nullptr ? *statusPointer : scratch;
    if (status.isError()) return nullptr;
    if (allocator == nullptr) allocator = &xlatorRealloc;

    qohtl::BasicString errorsFolder;
    qosysq::getSharedDirectory(errorsFolder, status);
    errorsFolder.append("\\errors", status);
    if (status.isError()) return nullptr;
    std::uint32_t index = language & 0xFFu;
    // Bits 8-11 only go into the final report and play no part in the search: 0x203 gives index 3
    // and ade 2.
    const std::uint32_t ade = (language >> 8) & 0xFu;

    // The first search reports here and not into status, so that its failure can be dropped when
    // the English retry succeeds.
    qoerr::Status local;
    qohtl::BasicString description;
    findErrorDescriptionFromErrorsDir(errorsFolder.c_str(), code, index, description, local);
    if (index != 0 && (local.isError() || description.empty())) {
        local.clear();  // a missing language folder or text: English instead
        // The index itself is changed because it also selects the code page of the conversion and
        // the "lang" value of the report; both must match the folder that was searched last.
        index = 0;
        findErrorDescriptionFromErrorsDir(errorsFolder.c_str(), code, index, description, local);
    }
    if (local.isError()) {
        status.mergeFrom(local);
        return nullptr;
    }
    if (!description.empty()) {
        qohtl::BasicString text;
        qosstutf8::mbsToUtf8(description.c_str(), static_cast<std::uint32_t>(qovkl::languageToXlatorLang(index, status)),
                             text, status);
        if (status.isError()) return nullptr;
        // The extra byte takes the terminating NUL, which the copy below includes.
        auto* result = static_cast<char*>(allocator(nullptr, text.size() + 1, context, &status));
        if (status.isError() || result == nullptr) return nullptr;
        std::memcpy(result, text.c_str(), text.size() + 1);
        return result;
    }
    // Reached when the last search ran without an error yet gave no text.
    detail::XlatorReport(-52006, "qoapalerr_resourceNotFound", "qoxlator\\qoxlator", 95)
        .text("qoxlator_defaultTranslator", "couldn't find description for code")
        .number("code", code)
        .unsignedNumber("lang", index)
        .unsignedNumber("ade", ade)
        .into(status);
    return nullptr;
}

}  // namespace qoxlator
