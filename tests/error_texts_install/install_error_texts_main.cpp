// zr9_install_error_texts [SHARED_FOLDER]: installs the error texts on the stand-in machine root
// (STANDIN_ROOT) for the run command and the examples.
#include <exception>
#include <iostream>

#include "zr9test/error_texts_install.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: zr9_install_error_texts [shared folder]\n";
        return 2;
    }
    try {
        const std::string shared = zr9test::installErrorTexts(argc == 2 ? argv[1] : zr9test::kDefaultSharedFolder);
        std::cout << "error texts installed under " << shared << "\n";
    } catch (const std::exception& e) {
        std::cerr << "zr9_install_error_texts: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
