// The helper program as a second process (see helper/main.cpp for its commands), with the items
// of the given modules declared in it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "helper_process.h"
#include "module_items.h"

namespace sessiontest {

class SessionHelper : public qoslid::test::HelperProcess {
public:
    explicit SessionHelper(std::initializer_list<ModuleItem> items = {}) {
        for (const ModuleItem& item : items) {
            EXPECT_EQ(call("item\t" + item.name + "\t" + std::to_string(item.bus) + "\t" + item.path + "\t" +
                           item.configuredTopology),
                      "ok");
        }
    }
};

}  // namespace sessiontest
