/*
 * Builds the driver revision text around a version read from a file in the shared directory. The
 * path, the file and the text are obtained in turn, and a failure reported by the directory lookup
 * or the file reader puts a fixed placeholder in the version's place.
 */
#include "qoswitchzr9/driver_revision.h"

#include <cstdio>
#include <memory>

#include "qoerr/status.h"
#include "qosstutf8/utf8path.h"
#include "qosysq/qosysq.h"

namespace qoswitchzr9 {

namespace {

constexpr std::size_t kMaximumPathLength = 99;
constexpr const char* kNoVersion = "<Failed to get driver specific revision.>";

// unique_ptr calls this only for a non-null pointer, so fclose does not receive a failed open.
struct FileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

std::string versionFilePath() {
    qoerr::Status status;
    const std::string shared = qosysq::getSharedDirectory(status);
    if (status.isError() || shared.empty()) return {};
    return shared + "\\qoHexaline\\version\\qoSwitchZR9.txt";
}

bool readVersionText(const std::string& path, std::string& text) {
    // An empty path is how versionFilePath reports failure. A path of 99 characters is accepted
    // and one of 100 refused.
    if (path.empty() || path.size() > kMaximumPathLength) return false;
    const std::unique_ptr<FILE, FileCloser> file(utf8path_fopen(path.c_str(), "rt"));
    if (file == nullptr) return false;
    text.clear();
    // c is an int so that EOF differs from every byte value; the byte 0xFF ends the text as well.
    // Line ends are kept.
    for (int c = std::fgetc(file.get()); c != EOF && c != 0xFF; c = std::fgetc(file.get())) {
        text.push_back(static_cast<char>(c));
    }
    return true;
}

std::string composeDriverRevision() {
    std::string version;
    if (!readVersionText(versionFilePath(), version)) version = kNoVersion;
    char text[kRevisionBufferSize] = {};
    // A long version is cut to fit the buffer and still terminated. The format prints 14.0 as
    // "14.00".
    std::snprintf(text, sizeof text, "Driver: RU-VEZAVA for SwitchZR9 Device Support %s, Compiler: %s %3.2f",
                  version.c_str(), "MSVC", 14.0);
    return text;
}

}  // namespace qoswitchzr9
