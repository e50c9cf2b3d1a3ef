// The system-query services as virtual operations that throw qoerr::Exception on failure, so
// callers (and tests) can replace them.
#pragma once

#include <cstdint>
#include <string>

namespace qosysq {

class SysqWrapper {
public:
    virtual ~SysqWrapper();
    virtual std::string getCommonAppDataDirectory();
    // Same as getCommonAppDataDirectory; kept as its own operation for existing callers.
    virtual std::string getCommonAppDataMakerDirectory();
    virtual std::string getSharedDirectory64();
    virtual std::string getSharedDirectory();
    virtual std::string getTempDirectory();
    virtual std::string getMakerFolder(bool create);
    virtual std::string getTempFileName();
    virtual std::string readRegistryString(const std::string& subkey, const std::string& name,
                                           std::uint32_t extraAccess);
    virtual std::u16string readRegistryString(const std::u16string& subkey, const std::u16string& name,
                                              std::uint32_t extraAccess);
    virtual std::uint32_t getSubkeyCount(const std::string& subkey, std::uint32_t extraAccess);
    virtual std::uint32_t getSubkeyCount(const std::u16string& subkey, std::uint32_t extraAccess);
    virtual std::string getSubkeyName(const std::string& subkey, std::uint32_t extraAccess, std::uint32_t index);
    virtual std::u16string getSubkeyName(const std::u16string& subkey, std::uint32_t extraAccess,
                                         std::uint32_t index);
};

}  // namespace qosysq
