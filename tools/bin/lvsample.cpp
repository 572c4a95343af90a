// lvsample: writes the sample data the program runs on.
//
//   lvsample -o FOLDER      FOLDER/Game_Pak (cursor, loading animation,
//                           system sounds) and FOLDER/BGM/Track01.bgm
#include <iostream>
#include <string>

#include "sample_data.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "-o") {
        std::cerr << "usage: lvsample -o FOLDER\n";
        return 2;
    }
    std::string error;
    if (!tools::WriteSampleData(argv[2], &error)) {
        std::cerr << "lvsample: " << error << "\n";
        return 1;
    }
    return 0;
}
