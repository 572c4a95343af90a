// lvrun: plays a story from its compiled scripts in the terminal.
#include <iostream>
#include <string>
#include <vector>

#include "engine/path_helpers.h"
#include "story_runner.h"

int main(int argc, char** argv) {
    SetCommandLine(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return tools::RunLvrun(args, std::cin, std::cout, std::cerr);
}
