// The script side of the game's data managers: fills their entries of the
// game machine's registrar table, and the argument and result helpers their
// natives share.
#pragma once

#include <cstdint>

#include "framework/core/KdString.h"

class KdLSValueStack;

namespace CManagerNatives {

// Fills the "InfoManager", "ConclusionManager" and "MiniGameManager"
// entries; called once when the program starts, before any game machine
// binds its natives.
void Register();

// The text of a "string" argument copied out, so that it outlives the
// arguments' release; "" when the argument is no string.
void CopyText(KdLSValueStack* stack, int32_t depth, KdString& out);
// Ends a native with a new "string" holding the text, which must stay alive
// after the arguments are released (a table cell or a copy).
void ReturnString(KdLSValueStack* stack, const char* text);

} // namespace CManagerNatives
