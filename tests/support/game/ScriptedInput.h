// Scripted input for the game's tests: frames of device changes written in
// the input script's text form, either loaded into a source for tests that
// run in process, or written beside a headless run (InputScript=<file>).
#pragma once

#include <string>

#include "platform/input/InputScriptedSource.h"

namespace qorvtest {

class ScriptedInput {
public:
    ScriptedInput& Pads(int count);
    // A key held from the frame on (down) or released (up).
    ScriptedInput& Key(int frame, int scanCode, bool down);
    // Pressed at the frame, released the next.
    ScriptedInput& Tap(int frame, int scanCode);
    ScriptedInput& PadButton(int frame, int pad, int button, bool down);
    ScriptedInput& PadAxis(int frame, int pad, const char* axis, int value);
    ScriptedInput& Line(const std::string& line);

    const std::string& GetText() const { return m_text; }
    // False with the source's message when the text is refused.
    bool LoadInto(InputScriptedSource& source, std::string& error) const;

private:
    std::string m_text;
};

} // namespace qorvtest
