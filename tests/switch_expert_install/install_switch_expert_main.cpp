// zr9_install_switch_expert: registers the switch expert with the framework stand-in and creates its
// "RU-VEZAVA" configuration folder on the stand-in machine root (STANDIN_ROOT).
#include <exception>
#include <iostream>
#include <utf8.h>

#include "standin/expert_install.h"

int main(int argc, char**) {
    if (argc > 1) {
        std::cerr << "usage: zr9_install_switch_expert\n";
        return 2;
    }
    try {
        standin::sysapi::installSwitchExpert();
        std::cout << "switch expert registered; configuration folder "
                  << utf8::utf16to8(standin::sysapi::switchExpertFolder()) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "zr9_install_switch_expert: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
