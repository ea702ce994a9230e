#pragma once
// The system font database: every font file fontconfig knows, and the family
// names of the five generic families. fontconfig is opened at run time;
// without it the database is empty.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace vindle::desktop {

struct FontFace {
    std::filesystem::path file;
    int index = 0;  // the face's index in a collection file
    std::string family;
    int weight = 80;  // fontconfig's scale: 80 regular, 200 bold
    int slant = 0;    // 0 roman, 100 italic, 110 oblique
    std::string postscript_name;
    bool bold() const { return weight >= 200; }
    bool italic() const { return slant >= 100; }
};

struct FontDatabase {
    std::vector<FontFace> faces;
    // serif, sans-serif, cursive, fantasy, monospace
    std::array<std::string, 5> generic{"Times New Roman", "Arial", "Comic Sans MS", "Papyrus", "Courier New"};

    static FontDatabase load_system();
};

}  // namespace vindle::desktop
