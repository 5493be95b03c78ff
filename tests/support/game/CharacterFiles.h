// Written characters for the game's tests: the files of a character folder
// "Character/<n>/" made with the engine's writer. The scene "<n>.ZAVZ" has
// a root named <n> with its animation set, a body node, a head node
// "<n>Head" animated on its own ("Animation_Root"), the sub-objects
// ("CharacterSubObject", hidden after load), a lit shader instance
// "<n>Skin" ("CharacterNormal", authored colours red) and, when asked, the
// lights "<n>_Omni01" and "<n>_Omni02" (red and blue). A drawn character
// also has a render node "<n>Mesh" drawing with "<n>Skin", whose group then
// holds "bGreyscale" too. Body clips are
// "Animations/<n>_<state>.ZAVZ"; facial clips "Lip_Hello" are
// "Facial/Lip/Hello.ZAVZ". The engine must be running with the render and
// animation classes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qorvtest {

struct CharacterRecipe {
    std::string name;
    std::vector<std::string> bodyStates;
    std::vector<std::string> facialClips;
    std::vector<std::string> subObjects;
    bool lights = true;
    bool shader = true;
    bool drawn = false;
};

// The files below the data root's search folder ("Character/<n>/..."),
// with their bytes, the same from run to run.
std::map<std::string, std::string> CharacterFiles(const CharacterRecipe& recipe);

} // namespace qorvtest
