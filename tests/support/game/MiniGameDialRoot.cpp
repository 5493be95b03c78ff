/*
 * Builds a data root for mini-game runs in layers: the demo root is copied, then the "Game" pack,
 * the table row and the scene are written into the copy. The pack's source is put together as
 * text, fixed declarations with the caller's fragments between them and then one labelled handler
 * after another. The copy has to come first, because the table's rows are read from it. The first
 * step that fails ends the work, and what was written before it stays.
 */
#include "tests/support/game/MiniGameDialRoot.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/game/GamePacks.h"
#include "tools/dataroot/KdDemoMiniGameScene.h"

namespace qorvtest {
namespace {

constexpr char kStandard[] = "CrossPlatform/Common/Standard/";
constexpr char kTableHeader[] = "Id\tMaxScore\tTime\tLead\tOrder\tType\tF1\tF2\tCounted\tText\r\n";
// Ten fields to match the header: Id MG_Dial, MaxScore 100, Time and Lead empty, Order 1, Type
// MgiNormal, F1 and F2 empty, Counted 1, Text empty. A tab too many or too few would shift the
// later values under other columns.
constexpr char kDialRow[] = "MG_Dial\t100\t\t\t1\tMgiNormal\t\t\t1\t\r\n";

// A handler that prints the event's name and then runs the extra code;
// its parameters are two strings (context events) or one (mode events).
std::string Handler(const std::string& label, const std::string& event, int parameters,
                    const std::string& extra = "")
{
    // With two parameters the handler starts by storing into p0 and p1, with one into p0 alone.
    // The count has to agree with the trigger's condition, two beside @take2 and one beside
    // @take1.
    std::string code = label + ":\n  open\n";
    for (int i = 0; i < parameters; ++i)
        code += "  local string p" + std::to_string(i) + "\n  store p" + std::to_string(i) + "\n";
    code += "  this\n  load console\n  str \"" + event + "\"\n  call 1 Print\n";
    // The extra code runs straight into "close", so it must end with a newline; it can use p0 and
    // p1.
    return code + extra + "  close\n  return\n";
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace

std::string MiniGameDialPackSource(const MiniGameDialScript& script)
{
    // The template breaks the line after the externs and the globals, but the triggers run
    // straight into "end", so that fragment must bring its own last newline.
    std::string source = R"(
extern class AreaGame
  method PlayShortcut
  method Exit
end
extern class MiniGameInteraction
  method Play
  method SetNextMode
  method SetManipulationBackAvailable
  method SetFinishedWanted
end
extern class DebugConsole
  method Print
end
)" + script.externs + R"(
machine AeaGame
  trigger OnStart @always @started
end
machine LowListener
  trigger OnNextContext @take2 @next
end
machine MiniGameDial
  trigger OnLoad @take2 @loaded
  trigger OnBegin @take2 @begin
  trigger OnIntro @take2 @intro
  trigger OnEnterObservation @take1 @enterObservation
  trigger OnExitObservation @take1 @exitObservation
  trigger OnEnd @take2 @ended
  trigger OnUnload @take2 @unloaded
)" +
                         (script.manipulation ? "  trigger OnEnterManipulation @take1 @enterManipulation\n"
                                                "  trigger OnExitManipulation @take1 @exitManipulation\n"
                                              : "") +
                         script.triggers + R"(end
global AreaGame area autonew
global MiniGameInteraction mgi autonew
global DebugConsole console autonew
global AeaGame aeaGame autonew
global LowListener lowListener autonew
global MiniGameDial MG_Dial autonew
)" + script.globals + R"(
code
always:
  open
  bool true
  close
  return
take1:
  open
  local string a
  store a
  bool true
  close
  return
take2:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
started:
  open
  this
  load lowListener
  bool true
  call 1 setActive
)";
    // The shortcut names no mini-game here, so such a run needs the arguments of
    // MiniGameDialArguments; Play is given the id on the spot.
    source += script.viaShortcut ? "  this\n  load area\n  call 0 PlayShortcut\n"
                                 : "  this\n  load mgi\n  str \"MG_Dial\"\n  call 1 Play\n";
    source += "  close\n  return\n";
    // Arguments are pushed last first: mode id, camera, mode.
    const std::string chooseMode =
        std::string("  this\n  load mgi\n  str \"") + (script.manipulation ? "Dial" : "Observe") +
        "\"\n  str \"" + kMiniGameDialCamera + "\"\n  str \"" +
        (script.manipulation ? "Manipulation" : "Observation") + "\"\n  call 3 SetNextMode\n";
    source += Handler("loaded", "OnLoad", 2);
    // The mode is asked for before the caller's instructions, which therefore run with SetNextMode
    // already called.
    source += Handler("begin", "OnBegin", 2, chooseMode + script.onBegin);
    source += Handler("intro", "OnIntro", 2);
    source += Handler("enterObservation", "OnEnterObservation", 1, script.onEnterObservation);
    source += Handler("exitObservation", "OnExitObservation", 1);
    // The same flag adds the two triggers above, so the triggers and the labels they name come and
    // go together.
    if (script.manipulation) {
        source += Handler("enterManipulation", "OnEnterManipulation", 1,
                          "  this\n  load mgi\n  bool false\n  call 1 SetManipulationBackAvailable\n" +
                              script.onEnterManipulation);
        source += Handler("exitManipulation", "OnExitManipulation", 1);
    }
    source += Handler("ended", "OnEnd", 2);
    source += Handler("unloaded", "OnUnload", 2);
    // This label belongs to LowListener's trigger, not to the mini-game's machine; "started" makes
    // that listener active.
    source += Handler("next", "OnNextContext", 2, "  this\n  load area\n  call 0 Exit\n");
    // The handlers before it end in "return", so control enters the caller's code only through its
    // labels.
    return source + script.code;
}

bool WriteMiniGameDialRoot(const std::string& demoRoot, const std::string& root,
                           const MiniGameDialScript& script, std::string& error)
{
    std::error_code code;
    // No overwrite option is given, so a file that already stands in root makes the copy fail;
    // root should be new or empty.
    std::filesystem::copy(demoRoot, root, std::filesystem::copy_options::recursive, code);
    if (code) {
        error = "cannot copy " + demoRoot + ": " + code.message();
        return false;
    }
    if (!WriteGamePack(root, "Game", MiniGameDialPackSource(script), error))
        return false;
    const std::filesystem::path standard = std::filesystem::path(root) / kStandard;
    // The row joins a table the root may already have.
    const std::filesystem::path table = standard / "Dictionary/Feature/MiniGame.txt";
    // The bare header serves only when no table can be opened. An existing last row without a line
    // end gets one, or the new row would run on in it.
    std::string rows = kTableHeader;
    if (std::ifstream in{table, std::ios::binary}) {
        std::ostringstream existing;
        existing << in.rdbuf();
        rows = existing.str();
        if (!rows.empty() && rows.back() != '\n')
            rows += "\r\n";
    }
    // The demo root's own row, when it has one, stands.
    if (rows.find(std::string("\n") + kMiniGameDialName + "\t") == std::string::npos &&
        !WriteFile(table, rows + kDialRow, error))
        return false;
    // The demo's scene without its lever and the camera's range, the grid
    // three buttons wide.
    KdDemoMiniGameScene::Options options;
    options.gridCells = 3;
    options.marker = script.dialMarker;
    options.lever = false;
    options.cameraRange = false;
    if (!KdDemoMiniGameScene::Write((standard / KdDemoMiniGameScene::kFolder).string(), options, error)) {
        error = "the scene \"Dial\" could not be made: " + error;
        return false;
    }
    return true;
}

std::vector<std::string> MiniGameDialArguments()
{
    // The scene id is the Id in kDialRow and the one pushed for Play, so both ways of starting
    // reach the same mini-game.
    return {"Shortcut_AreaGame_Context=MiniGameInteraction", "Shortcut_MiniGameInteraction_SceneId=MG_Dial"};
}

} // namespace qorvtest
