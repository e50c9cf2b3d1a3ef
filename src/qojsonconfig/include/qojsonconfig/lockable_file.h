// The configuration file held open for update.
#pragma once

#include <cstdio>

namespace qojsonconfig {

class LockableFile {
public:
    // Opens a UTF-8 path for binary update ("r+b", shared with everybody); when that fails,
    // up to six times creates the file if it is absent and opens again, 10 ms apart. Throws
    // qoerr::Exception -52006 ("Failed to open file", the path as kUsageTypeFilePath) after the
    // sixth failure. The flag is accepted for callers and does not change the open.
    static std::FILE* openFile(const char* utf8Path, bool reserved);
};

}  // namespace qojsonconfig
