#include "qoslid/folders.h"

#include "qosysq/qosysq.h"

namespace qoslid {
namespace {

// Creates every missing folder of the path, from the root down.
void createChain(const std::string& path, qoerr::Status& status) {
    // The first component is the drive ("C:"), which is never created.
    std::size_t separator = path.find('\\');
    while (separator != std::string::npos && !status.isError()) {
        separator = path.find('\\', separator + 1);
        qosysq::createDirectory(path.substr(0, separator), status);
    }
}

}  // namespace

std::string sharedObjectFolder(const char* subfolder, qoerr::Status& status) {
    if (status.isError()) return {};
    std::string folder = qosysq::getCommonAppDataDirectory(status);
    if (status.isError()) return {};
    folder += "\\";
    folder += "Shared Memory";
    folder += "\\";
    folder += "slid";
    folder += "\\";
    folder += "ru-vezava";
    if (subfolder != nullptr && subfolder[0] != '\0') {
        folder += "\\";
        folder += subfolder;
    }
    qoerr::Status attempt;
    qosysq::createDirectory(folder, attempt);
    if (attempt.isError()) {
        // Most often a parent is missing; anything else fails again at its own level.
        createChain(folder, status);
    }
    return status.isError() ? std::string() : folder;
}

}  // namespace qoslid
