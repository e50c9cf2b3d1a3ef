// Items of the configuration plug-in for modules of a device host, declared through the framework
// stand-in as the switch expert publishes them: the user name the plug-in is opened by, the module's
// interface path and configured topology, and the identity the device finder reads (its PCI location).
#pragma once

#include <qosysapi.h>
#include <standin/sysapi_control.h>

#include <cstdint>
#include <string>

#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/text.h"

namespace sessiontest {

struct ModuleItem {
    std::string name;
    std::uint32_t bus = 0;  // a PCI location of its own gives the module its own device id
    std::string path;
    std::string configuredTopology;
};

inline void addModuleItem(const ModuleItem& module) {
    IvkSysPropertyBag4* bag = nullptr;
    CvkDynamicPropertyBag::create(&bag);
    bag->SetString(0x0101F000, sysapicpp::toUtf16(module.name).c_str());  // user name
    bag->SetI32(0x01024000, 1);                                             // present
    bag->SetU32(0x103E000, 0x7012);                                         // product id
    bag->SetString(0x101E000, u"ru-vezava");
    bag->SetI32(0x101C000, 1);
    bag->SetU32(0x1002000, 1);  // on PCI
    bag->SetU32(0x1018000, module.bus);
    bag->SetU32(0x1019000, 0);
    bag->SetU32(0x101A000, 0);
    bag->SetString(0x1000A000, sysapicpp::toUtf16(module.path).c_str());
    bag->SetString(0x10004000, sysapicpp::toUtf16(module.configuredTopology).c_str());
    ULONG item = 0;
    standin_sysapi_addItem(u"ru-vezava", bag, &item);
    bag->Release();
}

}  // namespace sessiontest
