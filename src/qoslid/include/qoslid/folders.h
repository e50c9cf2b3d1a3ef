// The folder tree of the cross-process objects below the maker's common application-data folder.
#pragma once

#include <string>

#include "qoerr/status.h"

namespace qoslid {

inline constexpr const char* kShmSubfolder = "shm";    // backing files of shared mappings
inline constexpr const char* kLockSubfolder = "lock";  // lock files of cross-process mutexes

// "<common app data>\Tarvek\Shared Memory\slid\ru-vezava" followed by "\" and the subfolder
// when one is given; the whole chain is created when missing. Empty on error.
std::string sharedObjectFolder(const char* subfolder, qoerr::Status& status);

}  // namespace qoslid
