// lvpak: writes, lists, extracts and verifies pack archives.
#include <iostream>
#include <string>
#include <vector>

#include "pack_tool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    const int status = tools::RunLvpak(args, out, err);
    std::cout << out;
    std::cerr << err;
    return status;
}
