// Finds the framework item of a module by the name the user gave it and reads its properties.
#pragma once

#include <cstdint>
#include <string>

#include "sysapicpp/property_bag_handle.h"

namespace sass {

class SystemAPIHelperInterface {
public:
    virtual ~SystemAPIHelperInterface() = default;
    virtual std::string getDeviceInterfacePath() const = 0;
    virtual std::string getConfiguredTopology() const = 0;
    virtual std::uint32_t getSubsystemId() const = 0;
    virtual std::string getDeviceKind() const = 0;
    virtual bool getFlagC() const = 0;
    virtual bool getFlagB() const = 0;
};

// Bound to exactly the one item of the expert whose user name is name (each construction asks the
// framework again). Throws qoerr::Exception for a null name (0xBFFA0058), no item (0xBFFA4002) or
// several (0xBFFA9175), and sysapicpp::HResultException for framework and bag failures.
class SystemAPIHelper final : public SystemAPIHelperInterface {
public:
    SystemAPIHelper(const char* name, const char* expertName);

    std::string getDeviceInterfacePath() const override;
    std::string getConfiguredTopology() const override;
    std::uint32_t getSubsystemId() const override;
    std::string getDeviceKind() const override;
    bool getFlagC() const override;
    bool getFlagB() const override;

private:
    static sysapicpp::ItemBag lookUp(const char* name, const char* expertName);

    sysapicpp::ItemBag item_;
};

inline constexpr const char* kSwitchExpertName = "ru-vezava";

}  // namespace sass
