// lvasm: the script assembler.
//
//   lvasm [-o FOLDER] SOURCE...      assemble sources into FOLDER (default ".")
//                                    as scr%05d.tvn files and Scene.tbl
//   lvasm --disassemble FILE         print a compiled script or Scene.tbl as source
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "script_assembler.h"

namespace {

// Opened in binary mode so that compiled scripts arrive byte for byte. An empty file is a success
// with empty `out`, and a file that can't be opened leaves `out` untouched.
bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Returns the exit status so that callers can write `return Usage()`: 2 for a bad command line,
// against 1 for a failure while working.
int Usage() {
    std::cerr << "usage: lvasm [-o FOLDER] SOURCE...\n"
                 "       lvasm --disassemble FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return Usage();
    }
    // Recognised only as the first argument. Further along, "-d" falls into the unknown-option
    // branch below and ends in the usage text.
    if (args[0] == "--disassemble" || args[0] == "-d") {
        if (args.size() != 2) {
            return Usage();
        }
        std::string text;
        if (!ReadFile(args[1], text)) {
            std::cerr << "lvasm: cannot read " << args[1] << "\n";
            return 1;
        }
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        std::string source, error;
        // The first four bytes choose the disassembler. Anything else, including a file shorter
        // than four bytes, goes to the script disassembler, which reports its own error.
        const bool isTable = bytes.size() >= 4 && text.compare(0, 4, "DHVT") == 0;
        const bool ok = isTable ? tools::DisassembleSceneTable(bytes, source, &error)
                                : tools::DisassembleScript(bytes, source, &error);
        if (!ok) {
            std::cerr << "lvasm: " << args[1] << ": " << error << "\n";
            return 1;
        }
        std::cout << source;
        return 0;
    }

    std::string folder = ".";
    std::vector<std::string> sources;
    // "-o" may stand anywhere and the last one wins: "a -o out b" gives folder "out" and sources
    // a, b in that order. A source whose name starts with '-' can't be given.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) {
                return Usage();
            }
            folder = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            return Usage();
        } else {
            sources.push_back(args[i]);
        }
    }
    if (sources.empty()) {
        return Usage();
    }
    // One assembler takes all sources before Finish is called, so errors from several sources are
    // printed together. WriteTo is reached only when there are none.
    tools::ScriptAssembler assembler;
    for (const std::string& path : sources) {
        std::string text;
        if (!ReadFile(path, text)) {
            std::cerr << "lvasm: cannot read " << path << "\n";
            return 1;
        }
        assembler.AddSource(path, text);
    }
    assembler.Finish();
    if (!assembler.Errors().empty()) {
        for (const std::string& e : assembler.Errors()) {
            std::cerr << e << "\n";
        }
        return 1;
    }
    std::string error;
    if (!assembler.WriteTo(folder, &error)) {
        std::cerr << "lvasm: " << error << "\n";
        return 1;
    }
    return 0;
}
