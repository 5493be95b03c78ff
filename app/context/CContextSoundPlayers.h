// The game sound manager's players as the game contexts use them: each
// context player stands for one player of the manager's mix (1 the music,
// 2 the ambience, 3 the ambience effects, 5 the menus' music) and reaches it
// through the live manager, so that it does nothing while there is none.
// The owner of a player is kept by the player itself.
#pragma once

#include <cstdint>

class CContextQORV;
class CContextSoundPlayer;

namespace CContextSoundPlayers {

// The context player of that slot of the mix; null for a slot no context
// takes.
CContextSoundPlayer* Get(int32_t slot);
// A loaded context: the music, the ambience and the ambience effects, when
// the sound manager exists.
void GiveStandard(CContextQORV& context);
// The menus' contexts: the menus' music only, when the sound manager exists.
void GiveMenu(CContextQORV& context);

} // namespace CContextSoundPlayers
