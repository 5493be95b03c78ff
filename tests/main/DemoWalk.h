// Input for runs of the demo root's game script that must reach the end of
// its walk whatever frame each step starts at. Every 120 frames: Enter (a
// dialogue line), then the arrows given (a multiple choice's answer,
// whichever the draw gave), then Space (the cutscene's quick-time prompt,
// "QteButton1") again and again for the rest of the round. Each key is
// ignored by the components that do not take it, but an arrow in the
// prompt's window fails it: the cutscene plays again, and a later round
// meets its window with Space alone.
#pragma once

#include <string>
#include <vector>

namespace qorvtest {

// The settings of a shortcut run of the demo's game script into its walk:
// the script starts the shortcut's context, the world "Demo" at "View1".
inline const char* const kDemoShortcut[3] = {"Shortcut_AreaGame_Context=WorldInteraction",
                                             "Shortcut_WorldInteraction_SceneId=Demo",
                                             "Shortcut_WorldInteraction_ViewId=View1"};

inline std::string DemoWalkPress(int frame, const char* key)
{
    return std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + 2) + " key " + key +
           " up\n";
}

inline std::string DemoWalkInput(int lastFrame,
                                 const std::vector<const char*>& arrows = {"0xC8", "0xD0", "0xCB", "0xCD"})
{
    std::string input;
    for (int frame = 60; frame + 120 <= lastFrame; frame += 120) {
        input += DemoWalkPress(frame, "0x1C");
        int at = frame + 8;
        for (const char* arrow : arrows) {
            input += DemoWalkPress(at, arrow);
            at += 8;
        }
        for (; at + 4 < frame + 120; at += 6)
            input += DemoWalkPress(at, "0x39");
    }
    return input;
}

} // namespace qorvtest
