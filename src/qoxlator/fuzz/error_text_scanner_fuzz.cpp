// The error-text file scanner over arbitrary bytes: the first four bytes are the code looked
// for, the rest is the file.
#include <standin/machine_root.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "qoxlator/error_texts.h"

namespace {

std::filesystem::path gFile;

}  // namespace

// The run's machine root is its own (made before this runs, removed at the end).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    DWORD error = 0;
    if (!standin::hostPathOf(u"C:\\fuzz\\a.err", gFile, error)) std::abort();
    std::filesystem::create_directories(gFile.parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::int32_t code = 0;
    std::memcpy(&code, data, 4);
    std::ofstream(gFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 4), static_cast<std::streamsize>(size - 4));
    qoxlator::DirEntry entry{};
    std::strcpy(entry.path, "C:\\fuzz\\a.err");
    qoerr::Status status;
    qohtl::BasicString description;
    qoxlator::findErrorDescriptionInFile(entry, code, description, status);
    if (status.isError() && !description.empty()) std::abort();  // an error leaves no text
    return 0;
}
