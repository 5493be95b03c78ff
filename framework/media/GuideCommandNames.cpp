/*
 * Keeps one array in which a command's position is its code, and a linear search that turns a name
 * back into that position, so inserting or moving an entry changes the codes after it.
 */
#include "framework/media/GuideCommandNames.h"

#include <cstring>

const char* const GuideCommandNames[kGuideCommandCount] = {
    "Validation",
    "ValidationConclusion",
    "ValidationMenuTitle",
    "SelectorMagnify",
    "SelectorUV",
    "Cancel",
    "Pause",
    "Quit",
    "ChangeView",
    "Cheatcode1",
    "Cheatcode2",
    "Cheatcode3",
    "Cheatcode4",
    "NotepadLaunch",
    "BookTabPrev",
    "BookTabNext",
    "ConclusionStepPrev",
    "ConclusionStepNext",
    "QteButton1",
    "QteButton2",
    "QteButton3",
    "QteButton4",
    "OptionReset",
    "OptionSaveQuit",
    "InformerHelp",
    "", // reserved: names no command
    "INVALID",
    "ExtendedValidation",
    "SelectionControl",
    "SelectorControl",
    "ActionControl",
    "SelectionOrActionControl",
    "CameraControl",
    "ContinuousRotationActionControl",
    "ContinuousTranslationSelectionControl",
    "ContinuousTranslationActionControl",
    "ContinuousTranslationSelectorControl",
    "Sensor",
    "ValidationManipulation",
};

int32_t FindGuideCommand(const char* name)
{
    // Null must not reach strcmp; null and empty names both give -1 without a search.
    if (!name || !*name)
        return -1;
    // The comparison is case-sensitive: "Quit" gives 7, "quit" gives -1.
    for (int32_t index = 0; index < kGuideCommandCount; ++index)
        if (std::strcmp(GuideCommandNames[index], name) == 0)
            return index;
    return -1;
}
