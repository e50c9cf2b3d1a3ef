/*
 * Finds the shared folder through the registry, maps the version file's Windows path to a host
 * path and writes the text there. The error texts have to be installed first, since that step
 * names the shared folder. Callers get the Windows path back, not the host path.
 */
#include "zr9test/plugin_version_install.h"

#include <standin/machine_root.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utf8.h>

#include "qoerr/status.h"
#include "qosysq/qosysq.h"

namespace zr9test {

std::string installPluginVersion(const std::string& version) {
    // The same lookup the plug-in makes, so the file lands where the revision query reads it.
    qoerr::Status status;
    const std::string shared = qosysq::getSharedDirectory(status);
    if (status.isError() || shared.empty()) {
        throw std::runtime_error("no shared folder installed (QOSHAREDDIR): install the error texts first");
    }
    const std::string file = shared + "\\qoHexaline\\version\\qoSwitchZR9.txt";
    std::filesystem::path hostFile;
    DWORD error = 0;
    if (!standin::hostPathOf(utf8::utf8to16(file), hostFile, error)) {
        throw std::runtime_error("cannot map " + file + " onto the machine root");
    }
    std::filesystem::create_directories(hostFile.parent_path());
    std::ofstream out(hostFile, std::ios::binary | std::ios::trunc);
    out << version;
    // Closing flushes the buffered text, so the check that follows also catches a write that fails
    // only at this point.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + hostFile.string());
    return file;
}

}  // namespace zr9test
