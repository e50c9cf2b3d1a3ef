// Standard folders and read access to HKEY_LOCAL_MACHINE. Status-style: every function does
// nothing when the status already holds an error, and reports a failure into it (code and JSON
// details with "internal_error" and "qosysq_debug"). Folder results never end with a backslash.
#pragma once

#include <qoerr/status.h>
#include <qohtl/basic_string.h>

#include <cstdint>
#include <string>

namespace qosysq {

// Appended to standard folders.
inline constexpr const char* kMakerFolderName = "\\Tarvek";
inline constexpr const char* kInstallerKey = "SOFTWARE\\Tarvek\\Common\\Installer";
inline constexpr const char* kSharedDirValue = "QOSHAREDDIR";      // read in the 32-bit view
inline constexpr const char* kSharedDir64Value = "QOSHAREDDIR64";  // read in the native view

// A string value under HKEY_LOCAL_MACHINE\subkey, opened with KEY_READ | extraAccess. The value's
// bytes are taken as UTF-16 whatever its type; the result ends at a stored terminator.
void readRegistryString(const std::u16string& subkey, const std::u16string& name, std::uint32_t extraAccess,
                        std::u16string& buffer, qoerr::Status& status);
void readRegistryString(const std::string& subkey, const std::string& name, std::uint32_t extraAccess,
                        std::string& buffer, qoerr::Status& status);

std::uint32_t getSubkeyCount(const std::u16string& subkey, std::uint32_t extraAccess, qoerr::Status& status);
std::uint32_t getSubkeyCount(const std::string& subkey, std::uint32_t extraAccess, qoerr::Status& status);
void getSubkeyName(const std::u16string& subkey, std::uint32_t extraAccess, std::uint32_t index,
                   std::u16string& buffer, qoerr::Status& status);
void getSubkeyName(const std::string& subkey, std::uint32_t extraAccess, std::uint32_t index, std::string& buffer,
                   qoerr::Status& status);

// SHGetFolderPathW of the CSIDL (flags such as CSIDL_FLAG_CREATE included), uncleaned.
void getFolderPath(int csidl, std::u16string& buffer, qoerr::Status& status);

// The common application-data folder followed by "\Tarvek".
std::string getCommonAppDataDirectory(qoerr::Status& status);
// The installer's shared folders (QOSHAREDDIR64 native view, QOSHAREDDIR 32-bit view).
std::string getSharedDirectory64(qoerr::Status& status);
std::string getSharedDirectory(qoerr::Status& status);
std::string getTempDirectory(qoerr::Status& status);
// The per-user local application-data folder followed by "\Tarvek"; created when create is set.
std::string getMakerFolder(bool create, qoerr::Status& status);
// Creates a new, empty, uniquely named file in the temporary folder and returns its path.
std::string getTempFileName(qoerr::Status& status);

// Removes trailing white space, NUL and backslash characters, then leading white space.
void trimDirectoryString(qohtl::BasicString& text) noexcept;

// The translator's folder values, into a status-reporting string. Each does nothing under an
// error status, and a failure leaves out as it was.
void getSharedDirectory(qohtl::BasicString& out, qoerr::Status& status);        // "_qoShared32Dir"
void getSharedDirectory64(qohtl::BasicString& out, qoerr::Status& status);      // "_qoSharedDir"
void getCommonAppDataDirectory(qohtl::BasicString& out, qoerr::Status& status); // "_commonAppDataDir"
void getTempDirectory(qohtl::BasicString& out, qoerr::Status& status);          // "_tempDir"
// A string value under HKEY_LOCAL_MACHINE\subkey read through the 32-bit registry view (with
// extraAccess added) into out as UTF-8.
void readRegistryStringUtf8(const char* subkey, const char* valueName, std::uint32_t extraAccess,
                            qohtl::BasicString& out, qoerr::Status& status);

// Success also when the path already is a directory.
void createDirectory(const std::string& path, qoerr::Status& status);

}  // namespace qosysq
