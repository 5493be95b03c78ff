// Input for runs of the demo root's game script that must reach the end of
// its walk whatever frame each step starts at: Enter (a dialogue line) and
// each arrow (a multiple choice's answer, whichever the draw gave) pressed
// in turn, again and again, each ignored by the component that does not
// take it.
#pragma once

#include <string>

namespace qorvtest {

inline std::string DemoWalkInput(int lastFrame)
{
    static const char* const kKeys[] = {"0x1C", "0xC8", "0xD0", "0xCB", "0xCD"};
    std::string input;
    for (int frame = 60; frame + 40 <= lastFrame; frame += 40) {
        int at = frame;
        for (const char* key : kKeys) {
            input += std::to_string(at) + " key " + key + " down\n" + std::to_string(at + 2) + " key " + key +
                     " up\n";
            at += 6;
        }
    }
    return input;
}

} // namespace qorvtest
