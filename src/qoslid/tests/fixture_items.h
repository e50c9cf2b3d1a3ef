// Fixture items of the configuration plug-in's name, declared through the framework stand-in.
#pragma once

#include <qosysapi.h>
#include <standin/sysapi_control.h>

#include <initializer_list>
#include <string>

#include "sysapicpp/com_object.h"
#include "sysapicpp/dynamic_property_bag.h"

namespace qoslid::test {

struct FixtureItem {
    std::u16string userName;
    bool productId = true;
    std::uint32_t bus = 4;
    std::uint32_t device = 0;
    std::uint32_t function = 0;
    std::initializer_list<const char16_t*> experts = {u"ru-vezava"};
    const char16_t* serial = nullptr;
};

inline void addFixtureItem(const FixtureItem& fixture) {
    IvkSysPropertyBag4* bag = nullptr;
    CvkDynamicPropertyBag::create(&bag);
    bag->SetString(0x0101F000, fixture.userName.c_str());
    bag->SetI32(0x01024000, 1);
    // Leaving this property out is how a test makes an item that exists but has no product id.
    if (fixture.productId) bag->SetU32(0x103E000, 0x7001);
    LONG index = 0;
    // Experts go to consecutive property ids: two of them fill 0x101E000 and 0x101E001, and index
    // ends at 2, the count stored next.
    for (const char16_t* expert : fixture.experts) bag->SetString(0x101E000 + static_cast<ULONG>(index++), expert);
    bag->SetI32(0x101C000, index);
    bag->SetU32(0x1002000, 1);
    bag->SetU32(0x1018000, fixture.bus);
    bag->SetU32(0x1019000, fixture.device);
    bag->SetU32(0x101A000, fixture.function);
    if (fixture.serial != nullptr) bag->SetString(0x1007000, fixture.serial);
    ULONG item = 0;
    standin_sysapi_addItem(u"ru-vezava", bag, &item);
    // Gives up the reference received from create.
    bag->Release();
}

}  // namespace qoslid::test
