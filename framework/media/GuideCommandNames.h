// The button guide's command names: 0-24 are the user commands in their index
// order, so that a guide slot's command can be handed to the user-command
// manager as it is; 25 is reserved; the rest name the special commands and
// control kinds whose inputs have display names. These indices are also the
// input codes of KdUserCommandManagerQORV::GetInputName.
#pragma once

#include <cstdint>

constexpr int32_t kGuideCommandCount = 39;

extern const char* const GuideCommandNames[kGuideCommandCount];

// The index of the command of that exact name, -1 when none has it.
int32_t FindGuideCommand(const char* name);
