/*
 * Collects scripted input as text, one line for each change, in the order of the calls and not
 * sorted by frame; the writers end in Line, which returns the object so that calls can be chained.
 */
#include "tests/support/game/ScriptedInput.h"

namespace qorvtest {

ScriptedInput& ScriptedInput::Pads(int count)
{
    return Line("pads " + std::to_string(count));
}

ScriptedInput& ScriptedInput::Key(int frame, int scanCode, bool down)
{
    return Line(std::to_string(frame) + " key " + std::to_string(scanCode) + (down ? " down" : " up"));
}

ScriptedInput& ScriptedInput::Tap(int frame, int scanCode)
{
    // The key is held for one frame: Tap(10, 28) writes "10 key 28 down" and "11 key 28 up".
    return Key(frame, scanCode, true).Key(frame + 1, scanCode, false);
}

ScriptedInput& ScriptedInput::PadButton(int frame, int pad, int button, bool down)
{
    return Line(std::to_string(frame) + " pad" + std::to_string(pad) + " button " + std::to_string(button) +
                (down ? " down" : " up"));
}

ScriptedInput& ScriptedInput::PadAxis(int frame, int pad, const char* axis, int value)
{
    return Line(std::to_string(frame) + " pad" + std::to_string(pad) + " axis " + axis + " " +
                std::to_string(value));
}

ScriptedInput& ScriptedInput::Line(const std::string& line)
{
    m_text += line + "\n";
    return *this;
}

bool ScriptedInput::LoadInto(InputScriptedSource& source, std::string& error) const
{
    // The text is kept, so one script can be loaded into several sources.
    return source.LoadText(m_text, error);
}

} // namespace qorvtest
