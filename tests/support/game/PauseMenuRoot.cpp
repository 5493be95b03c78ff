/*
 * Writes the pause menu below a data root in three parts: the generated "Menu" pack, the entries'
 * texts and the screen's database. kEntries feeds both the script and the texts, and an entry's
 * place in it is the number the script keeps in the property "entry". The script is composed from
 * small generators: Offered asks for an entry's mode, ForEntry branches on the entry's number,
 * Move uses both to step along the offered entries, and Choose gives an entry's action. Generators
 * that write labels take a suffix, which must differ for each use in the pack.
 */
#include "tests/support/game/PauseMenuRoot.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/render/PRenderEngine.h"
#include "tests/support/game/GamePacks.h"
#include "tools/dataroot/KdDemoTitleScene.h"

namespace qorvtest {
namespace {

constexpr char kStandard[] = "CrossPlatform/Common/Standard/";

// The entries in their order, the native that says whether the pause area
// offers each, and the text the screen shows for it.
struct Entry {
    // Goes into the printed lines and the text key "HPause_<name>", and Choose compares it to pick
    // the action, so a renamed entry may need its case there changed too.
    const char* name;
    // Called on pauseMenu, so kDeclarations must list it as a method of MenuInteractionPause.
    const char* mode;
    const char* text;
};
constexpr Entry kEntries[] = {
    {"Continue", "GetModeContinue", "Continue"},
    {"GiveUp", "GetModeCancelGame", "Give up"},
    {"Replay", "GetModeReplay", "Replay"},
    {"Save", "GetModeSave", "Save"},
    {"ExitAreaGame", "GetModeExitAreaGame", "Leave the game"},
    {"Quit", "GetModeExitApplication", "Quit"},
};
// Six entries, numbered 0 to 5; the generators write their code out once for each.
constexpr int kEntryCount = int(sizeof kEntries / sizeof kEntries[0]);

// The text is put between quotes as it is, so it must hold no quote of its own.
std::string Print(const std::string& text)
{
    return "  this\n  load console\n  str \"" + text + "\"\n  call 1 Print\n";
}

// Leaves whether the entry numbered by the local "next" is offered on the
// stack; labels end in the suffix.
std::string Offered(const std::string& suffix)
{
    // The code is a chain of comparisons that leaves one answer on the stack. With "next" at 2,
    // the tests for 0 and 1 jump on to "offered1" and "offered2", then GetModeReplay is called and
    // the code jumps to "offeredDone".
    std::string code;
    for (int i = 0; i < kEntryCount; ++i) {
        const std::string next = "offered" + std::to_string(i + 1) + suffix;
        // The last entry is the chain's else branch and has no comparison, so a number outside 0
        // to 5 would get its answer. Move therefore checks the range before it comes here.
        if (i + 1 < kEntryCount)
            code += "  this\n  load next\n  int " + std::to_string(i) + "\n  eq\n  jumpifnot @" + next + "\n";
        code += "  this\n  load pauseMenu\n  call 0 " + std::string(kEntries[i].mode) + "\n";
        if (i + 1 < kEntryCount)
            code += "  jump @offeredDone" + suffix + "\n" + next + ":\n";
    }
    return code + "offeredDone" + suffix + ":\n";
}

// Runs the code made for each entry of the property "entry"; nothing when
// it numbers none.
template <typename Make> std::string ForEntry(const std::string& suffix, Make make)
{
    // Unlike in Offered, the last entry is compared too, so an "entry" of -1 runs down to
    // "entryDone" without doing anything.
    std::string code;
    for (int i = 0; i < kEntryCount; ++i) {
        const std::string next = "entry" + std::to_string(i + 1) + suffix;
        code += "  this\n  load entry\n  int " + std::to_string(i) + "\n  eq\n  jumpifnot @" + next + "\n";
        // make is called while the source is built, once for each entry, and returns script text;
        // that text has to run on to the jump after it.
        code += make(kEntries[i]);
        code += "  jump @entryDone" + suffix + "\n" + next + ":\n";
    }
    return code + "entryDone" + suffix + ":\n";
}

// From the entry, the next offered one in the step's direction becomes the
// entry and shows; none further leaves it. Uses the local "next".
std::string Move(int step, const std::string& suffix)
{
    // The step comes before the test, so the entry itself is not tried again. With only 0, 2 and 5
    // offered, a step of 1 from entry 0 refuses 1 and settles on 2; a step of -1 from 0 gives -1
    // and leaves by "moveDone" with entry and screen unchanged. The start uses entry -1, so that 0
    // is the first one tried.
    const std::string loop = "move" + suffix;
    const std::string done = "moveDone" + suffix;
    std::string code = "  this\n  load entry\n  store next\n" + loop + ":\n";
    code += "  this\n  load next\n  int " + std::to_string(step) + "\n  add\n  store next\n";
    code += "  this\n  load next\n  int 0\n  lt\n  jumpifnot @inLow" + suffix + "\n  jump @" + done + "\n";
    code += "inLow" + suffix + ":\n";
    // Together with the test for less than 0 this ends the loop: each refused entry moves "next"
    // on until it passes 0 or 5. The step must not be 0, or a refused entry would be tried
    // forever.
    code += "  this\n  load next\n  int " + std::to_string(kEntryCount - 1) + "\n  gt\n  jumpifnot @inRange" +
            suffix + "\n  jump @" + done + "\n";
    code += "inRange" + suffix + ":\n";
    code += Offered(suffix) + "  jumpifnot @" + loop + "\n";
    code += "  this\n  load next\n  this\n  storeto entry\n";
    // ForEntry reads the property, not the local "next", so the new entry had to be stored first.
    // The line's name is pushed after the text key, which makes it the first argument of
    // SetUIText.
    code += ForEntry("Show" + suffix, [](const Entry& entry) {
        return Print(std::string("Pause menu: on ") + entry.name) +
               "  this\n  load pauseMenu\n  str HPause_" + entry.name + "\n  str " + kPauseEntryLine +
               "\n  call 2 SetUIText\n";
    });
    return code + done + ":\n";
}

// The menu's input is given back and both the menu and the pause leave.
const char kClose[] = R"(  this
  load ControllerInput
  str ""
  str Down
  str SelectionMenu
  call 3 Remove
  this
  load ControllerInput
  str ""
  str Up
  str SelectionMenu
  call 3 Remove
  this
  load ControllerInput
  str Validation
  str ""
  str ValidationMenu
  call 3 Remove
  this
  load ControllerInput
  call 0 Stop
  this
  load pauseMenu
  bool true
  call 1 SetFinishedWanted
  this
  load pauseArea
  bool true
  call 1 SetFinishedWanted
)";

// Passed to ForEntry as its make, so the comparisons of names happen while the pack is built and
// the script holds only the chosen actions.
std::string Choose(const Entry& entry)
{
    const std::string name = entry.name;
    std::string code = Print("Pause menu: chose " + name);
    if (name == "Continue")
        return code + kClose;
    // The cancel is asked of the pause area before kClose tells that area to finish; Replay keeps
    // the same order.
    if (name == "GiveUp")
        return code + "  this\n  load pauseArea\n  call 0 CancelGame\n" + kClose;
    if (name == "Replay")
        return code + "  this\n  load pauseArea\n  call 0 Replay\n" + kClose;
    // Quit leaves out kClose, so the menu and its input stay as they are once the exit has been
    // asked for.
    if (name == "Quit")
        return code + "  this\n  load pauseMenu\n  call 0 ExitApplication\n";
    // Save and ExitAreaGame end here; without kClose the menu goes on taking input.
    return code + Print("Pause menu: " + name + " is not played here");
}

// Arguments are pushed last first.
const char kDeclarations[] = R"(extern class MenuInteractionPause
  method Play
  method GetModeContinue
  method GetModeCancelGame
  method GetModeReplay
  method GetModeSave
  method GetModeExitAreaGame
  method GetModeExitApplication
  method SetUIText
  method SetFinishedWanted
  method ExitApplication
end
extern class AreaPause
  method SetFinishedWanted
  method CancelGame
  method Replay
end
extern class ControllerInput
  method Add
  method Remove
  method Start
  method Stop
end
extern class DebugConsole
  method Print
end
machine AeaPause
  trigger OnBeginPlay @takeTwo @pauseShown
  trigger OnEndPlay @takeTwo @pauseGone
end
machine MnuHPause
  property int entry
  trigger OnBeginPlay @takeTwo @menuPlayed
  trigger OnInputMatched @takeThree @inputMatched
end
global MenuInteractionPause pauseMenu autonew
global AreaPause pauseArea autonew
global ControllerInput ControllerInput autonew
global DebugConsole console autonew
global AeaPause aeaPause autonew
global MnuHPause mnuHPause autonew
code
takeTwo:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
takeThree:
  open
  local string a
  store a
  local string b
  store b
  local string c
  store c
  bool true
  close
  return
pauseShown:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Pause: shown"
  call 1 Print
  this
  load pauseMenu
  call 0 Play
  close
  return
pauseGone:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Pause: gone"
  call 1 Print
  close
  return
)";

} // namespace

std::string PauseMenuPackSource()
{
    // The declarations end inside the "code" section, so only labelled code can follow. Their
    // triggers name "menuPlayed" and "inputMatched", which are added below.
    std::string code = kDeclarations;
    // Move and Offered work on the local "next", so each handler that uses them has to declare it,
    // here and in "inputMatched".
    code +=
        "menuPlayed:\n  open\n  local string a\n  store a\n  local string b\n  store b\n  local int next\n";
    // These tests are independent, not a chain: a mode that is off skips only its own print, and
    // the next entry is still asked.
    for (int i = 0; i < kEntryCount; ++i) {
        code += "  this\n  load pauseMenu\n  call 0 " + std::string(kEntries[i].mode) + "\n";
        code += "  jumpifnot @notOffered" + std::to_string(i) + "\n";
        code += Print(std::string("Pause menu: offers ") + kEntries[i].name);
        code += "notOffered" + std::to_string(i) + ":\n";
    }
    // The first offered entry stands at the start.
    code += "  int -1\n  this\n  storeto entry\n" + Move(1, "First");
    // Each Add has a Remove with the same three arguments in kClose, so the two lists must change
    // together. The value pushed last, SelectionMenu or ValidationMenu, is the first argument, as
    // "kind" is the first parameter of "inputMatched".
    code += R"(  this
  load ControllerInput
  str ""
  str Down
  str SelectionMenu
  call 3 Add
  this
  load ControllerInput
  str ""
  str Up
  str SelectionMenu
  call 3 Add
  this
  load ControllerInput
  str Validation
  str ""
  str ValidationMenu
  call 3 Add
  this
  load ControllerInput
  call 0 Start
  close
  return
inputMatched:
  open
  local string kind
  store kind
  local string direction
  store direction
  local string command
  store command
  local int next
  this
  load kind
  str ValidationMenu
  eq
  jumpifnot @notChosen
)";
    // When no entry was offered, "entry" is still -1 and a validation does nothing.
    code += ForEntry("Choose", Choose);
    code += "  jump @inputDone\nnotChosen:\n";
    code += "  this\n  load direction\n  str Down\n  eq\n  jumpifnot @notDown\n" + Move(1, "Down") +
            "  jump @inputDone\nnotDown:\n";
    // A direction that is neither Down nor Up goes straight to "inputDone", the exit shared by all
    // branches.
    code += "  this\n  load direction\n  str Up\n  eq\n  jumpifnot @inputDone\n" + Move(-1, "Up");
    return code + "inputDone:\n  close\n  return\n";
}

bool WritePauseMenu(const std::string& root, std::string& error)
{
    // The pack comes first, so a refused script leaves the text table untouched.
    if (!WriteGamePack(root, "Menu", PauseMenuPackSource(), error))
        return false;
    // The entries' texts join the root's text table.
    const std::filesystem::path table = std::filesystem::path(root) / kStandard / "Dictionary/UI/Menu.txt";
    std::string rows = "Key\tText\r\n";
    if (std::ifstream in{table, std::ios::binary}) {
        std::ostringstream existing;
        existing << in.rdbuf();
        rows = existing.str();
        if (!rows.empty() && rows.back() != '\n')
            rows += "\r\n";
    }
    // The rows are added without a look for earlier ones, so a root should be given the pause menu
    // once.
    for (const Entry& entry : kEntries)
        rows += std::string("HPause_") + entry.name + "\t" + entry.text + "\r\n";
    std::error_code code;
    std::filesystem::create_directories(table.parent_path(), code);
    std::ofstream out(table, std::ios::binary);
    out << rows;
    if (!out) {
        error = "cannot write " + table.string();
        return false;
    }
    out.close();

    // The screen: the subtitle screen, its line renamed.
    const bool start = !Zaviz::isInitialised();
    // An engine that already runs is used as it stands. Otherwise the three hooks are added before
    // initialise, and the first refusal ends the chain.
    if (start && (Zaviz::PRenderEngine::addHooks() != Zaviz::P_OK ||
                  Zaviz::PAnimationEngine::addHooks() != Zaviz::P_OK ||
                  Zaviz::PGeometryEngine::addHooks() != Zaviz::P_OK || Zaviz::initialise() != Zaviz::P_OK)) {
        error = "the engine does not start";
        return false;
    }
    const std::string folder = root + "/" + kStandard + "UI/HPause";
    std::filesystem::create_directories(folder, code);
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t id = Zaviz::PDatabase::createDatabase("HPause.ZAVZ", ("file:" + folder).c_str(), &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    // A null database makes this false at once, and the steps that need it are skipped.
    bool written = database && KdDemoTitleScene::FillSubtitleScreen(database, error);
    if (written) {
        // The cast gives null when the object is absent or of another type, which the next test
        // turns into a failure.
        auto* name = dynamic_cast<Zaviz::PUserAttributeList*>(
            database->findObject((std::string(KdDemoTitleScene::kSubtitleZone) + "Attributes").c_str()));
        // The script addresses the line by this name in SetUIText, so both sides take it from
        // kPauseEntryLine.
        written = name && name->getAttribute(0)->setString(kPauseEntryLine) == Zaviz::P_OK;
        if (!written)
            error = "the line's name is not where the subtitle screen puts it";
    }
    if (database) {
        database->setLoaded();
        // The file is saved only when the screen was filled and its line renamed. The release
        // follows in either case, so a failed screen does not stay behind in an engine that goes
        // on running.
        written = written && Zaviz::Extra::saveDatabaseToFile(id, true) == Zaviz::P_OK;
        Zaviz::Extra::releaseDatabase(id);
    }
    // Only an engine started here is ended; one the caller had running is left to the caller.
    if (start)
        Zaviz::terminate();
    return written;
}

} // namespace qorvtest
