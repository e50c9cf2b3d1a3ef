// zr9_install_topology [BASE]: installs the topology data on the stand-in machine root
// (STANDIN_ROOT) for the run command and the examples.
#include <exception>
#include <iostream>

#include "zr9test/topology_install.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: zr9_install_topology [base folder]\n";
        return 2;
    }
    try {
        const std::string base = zr9test::installTopologyData(argc == 2 ? argv[1] : zr9test::kDefaultTopologyBase);
        std::cout << "topology data installed under " << base << "\n";
    } catch (const std::exception& e) {
        std::cerr << "zr9_install_topology: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
