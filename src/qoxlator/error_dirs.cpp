// Searching folders of error-text files.
#include <cerrno>
#include <cstring>
#include <new>

#include "qoxlator/error_texts.h"
#include "xlator_report.h"

namespace qoxlator {

namespace {

constexpr const char* kInternalFile = "qoxlator/qoxlator_internal";

// The position is the language index, so the order matters; convertLangToDir takes its upper bound
// from the length of this array.
constexpr const char* kLanguageFolders[] = {"English", "French", "German", "Japanese", "Korean", "ChineseS"};

// The comparison is case-sensitive, so a file ending in ".TXT" is passed over.
bool isErrorTextFile(const DirEntry& entry) noexcept {
    return entry.isRegularFile != 0 && (std::strcmp(entry.extension, "txt") == 0 || std::strcmp(entry.extension, "err") == 0);
}

// The walk state and entry record of one folder search, both on the heap and zeroed.
struct Walk {
    // A failed allocation leaves null here instead of throwing, so users of Walk must test both
    // pointers before the first call.
    DirState* state = new (std::nothrow) DirState{};
    DirEntry* entry = new (std::nothrow) DirEntry{};
    Walk() noexcept {
        if (state != nullptr) state->find = INVALID_HANDLE_VALUE;
    }
    ~Walk() {
        // Has to come before the delete, because the find handle is stored in the state. It
        // accepts the null left by a failed allocation.
        dirClose(state);
        delete state;
        delete entry;
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
};

// Serves both a failed read of an entry and a failed step to the next one. The errno value arrives
// as an argument, so it is taken before the report is built.
void reportEntryError(const char* folder, int number, qoerr::Status& status) noexcept {
    detail::XlatorReport(-52006, "qoapalerr_resourceNotFound", "qoxlator\\gwErrorsParser", 95)
        .errnoError(number)
        .text("qoxlator", "get file info failed")
        .text("path", folder)
        .into(status);
}

}  // namespace

const char* convertLangToDir(std::uint32_t language, qoerr::Status& status) noexcept {
    if (status.isError()) return "";
    // Index 5 gives "ChineseS"; index 6 is the first one to be reported as invalid.
    if (language < sizeof(kLanguageFolders) / sizeof(kLanguageFolders[0])) return kLanguageFolders[language];
    detail::XlatorReport(-52005, "qoapalerr_invalidParameter", "qoxlator\\gwErrorsParser", 42)
        .text("gwerrorsparser", "invalid language")
        .unsignedNumber("lang", language)
        .into(status);
    return "";
}

// Goes through the folder entry by entry and stops at the first file that yields text, so a second
// definition of the same code in a later file is not seen. An error in one file ends the search
// too. Each return leaves the closing of the walk to the destructor of Walk.
void findErrorDescriptionFromDir(const char* folder, std::int32_t code, qohtl::BasicString& description,
                                 qoerr::Status& status) noexcept {
    if (status.isError()) return;
    description.clear();
    Walk walk;
    if (walk.state == nullptr || walk.entry == nullptr) {
        detail::XlatorReport(-52000, "qoapalerr_memoryFull", kInternalFile, 35)
            .text("qoxlator", "failed to allocate memory")
            .into(status);
        return;
    }
    if (dirOpen(walk.state, folder) != 0) {
        // Saved at once, since building the report could change errno.
        const int number = errno;
        detail::XlatorReport(-52006, "qoapalerr_resourceNotFound", kInternalFile, 63)
            .errnoError(number)
            .text("debug", "open dir failed")
            .text("path", folder)
            .into(status);
        return;
    }
    while (walk.state->hasNext != 0) {
        // An entry that cannot be described, for instance one whose name exceeds 255 UTF-8 bytes,
        // ends the whole search with an error; it is not skipped.
        if (dirReadFile(walk.state, walk.entry) != 0) {
            reportEntryError(folder, errno, status);
            return;
        }
        // Directories such as "." and ".." are read like other entries and dropped here.
        if (isErrorTextFile(*walk.entry)) {
            findErrorDescriptionInFile(*walk.entry, code, description, status);
            if (status.isError() || !description.empty()) return;
        }
        if (dirNext(walk.state) != 0) {  // the listing broke off: the next entry cannot be read
            reportEntryError(folder, errno, status);
            return;
        }
    }
}

// With index 2 the folder "German" below errorsFolder is searched, then errorsFolder itself. A
// text in the language folder therefore wins over one for the same code in the shared folder.
void findErrorDescriptionFromErrorsDir(const char* errorsFolder, std::int32_t code, std::uint32_t language,
                                       qohtl::BasicString& description, qoerr::Status& status) noexcept {
    if (status.isError()) return;
    description.clear();
    const char* languageFolder = convertLangToDir(language, status);
    if (status.isError()) return;
    qohtl::BasicString folder;
    folder.append(errorsFolder, status);
    folder.push_back('\\', status);
    folder.append(languageFolder, status);
    if (status.isError()) return;
    findErrorDescriptionFromDir(folder.c_str(), code, description, status);
    // The shared folder is tried only when the language folder was searched without an error and
    // had no text for the code.
    if (status.isError() || !description.empty()) return;
    findErrorDescriptionFromDir(errorsFolder, code, description, status);
}

}  // namespace qoxlator
