// The pause screen of a test root, for runs of the program where the player
// pauses the game: the application's "Menu" pack with the pause scripts and
// the pause menu's screen "UI/HPause/HPause.ZAVZ".
//
// The pause area's script ("aeaPause") prints "Pause: shown" when the pause
// screen stands and plays the pause menu; it prints "Pause: gone" as the
// screen leaves. The pause menu's script ("mnuHPause") offers the entries
// whose modes the pause area handed over, in the order Continue, GiveUp
// (the cancel-game mode), Replay, Save, ExitAreaGame and Quit, and prints
// "Pause menu: offers <entry>" for each. The arrow keys Down and Up move
// between the offered entries ("Pause menu: on <entry>") and show the
// entry's text (the "Menu" table's "HPause_<entry>") in the screen's line
// "PauseEntry"; Enter chooses it ("Pause menu: chose <entry>"). Continue
// closes the menu and the pause; GiveUp hands the cancel to the context
// that paused ("AreaPause::CancelGame") and closes them; Replay asks for
// the replay ("AreaPause::Replay") and closes them; Quit asks the program
// to exit; the others print "Pause menu: <entry> is not played here" and
// leave the menu standing.
#pragma once

#include <string>

namespace qorvtest {

constexpr const char* kPauseEntryLine = "PauseEntry";

// The "Menu" pack's source.
std::string PauseMenuPackSource();

// Writes the "Menu" pack, the pause menu's screen and the entries' texts
// (added to the root's "Dictionary/UI/Menu.txt") below an existing data
// root (the engine is started for the screen when it is not running).
// False, with the reason in error, when something could not be written.
bool WritePauseMenu(const std::string& root, std::string& error);

} // namespace qorvtest
