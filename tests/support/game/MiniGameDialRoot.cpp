#include "tests/support/game/MiniGameDialRoot.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/TemplateScene.h"

namespace qorvtest {
namespace {

constexpr char kStandard[] = "CrossPlatform/Common/Standard/";
constexpr char kTableHeader[] = "Id\tMaxScore\tTime\tLead\tOrder\tType\tF1\tF2\tCounted\tText\r\n";
constexpr char kDialRow[] = "MG_Dial\t100\t\t\t1\tMgiNormal\t\t\t1\t\r\n";

// A handler that prints the event's name and then runs the extra code;
// its parameters are two strings (context events) or one (mode events).
std::string Handler(const std::string& label, const std::string& event, int parameters,
                    const std::string& extra = "")
{
    std::string code = label + ":\n  open\n";
    for (int i = 0; i < parameters; ++i)
        code += "  local string p" + std::to_string(i) + "\n  store p" + std::to_string(i) + "\n";
    code += "  this\n  load console\n  str \"" + event + "\"\n  call 1 Print\n";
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

// "Dial": the root with the level-design camera, 10 units in front, the
// knob "Dial" a rotation controller may turn, and the grid "DialGrid" of
// three cells in a row ("DialCell0" to "DialCell2") for a focus.
std::string DialScene()
{
    const bool started = Zaviz::isInitialised();
    if (!started) {
        Zaviz::PRenderEngine::addHooks();
        KdMediaEngine::addHooks();
        if (Zaviz::initialise() != Zaviz::P_OK)
            return {};
    }
    std::string bytes;
    {
        TemplateScene scene("Dial.ZAVZ");
        Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0.0f, 0.0f, 10.0f);
        Zaviz::PNode* knob = scene.AddNode(kMiniGameDialKnob);
        Zaviz::PNode* grid = scene.AddNode(kMiniGameDialGrid);
        bool made =
            camera && knob && grid && SetColladaNodeName(camera, kMiniGameDialCamera) &&
            SetColladaNodeName(knob, kMiniGameDialKnob) && SetColladaNodeName(grid, kMiniGameDialGrid) &&
            scene.AddTemplate("LDGrid", kMiniGameDialGrid, {TemplateValue::T("GridName", kMiniGameDialGrid)});
        for (int x = 0; made && x < 3; ++x) {
            const std::string name = "DialCell" + std::to_string(x);
            Zaviz::PNode* cell = scene.AddNode(name.c_str(), grid);
            made = cell && SetColladaNodeName(cell, name.c_str()) &&
                   scene.AddTemplate("LDGridCell", name.c_str(),
                                     {TemplateValue::T("GridName", kMiniGameDialGrid),
                                      TemplateValue::I("CoordX", x), TemplateValue::I("CoordY", 0)});
        }
        if (made)
            bytes = scene.Save();
    }
    if (!started)
        Zaviz::terminate();
    return bytes;
}

} // namespace

std::string MiniGameDialPackSource(const MiniGameDialScript& script)
{
    std::string source = R"(
extern class AreaGame
  method PlayShortcut
  method Exit
end
extern class MiniGameInteraction
  method Play
  method SetNextMode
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
)" + script.triggers + R"(end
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
    source += script.viaShortcut ? "  this\n  load area\n  call 0 PlayShortcut\n"
                                 : "  this\n  load mgi\n  str \"MG_Dial\"\n  call 1 Play\n";
    source += "  close\n  return\n";
    // Arguments are pushed last first: mode id, camera, mode.
    const std::string chooseObservation = std::string("  this\n  load mgi\n  str \"Observe\"\n  str \"") +
                                          kMiniGameDialCamera +
                                          "\"\n  str \"Observation\"\n  call 3 SetNextMode\n";
    source += Handler("loaded", "OnLoad", 2);
    source += Handler("begin", "OnBegin", 2, chooseObservation + script.onBegin);
    source += Handler("intro", "OnIntro", 2);
    source += Handler("enterObservation", "OnEnterObservation", 1, script.onEnterObservation);
    source += Handler("exitObservation", "OnExitObservation", 1);
    source += Handler("ended", "OnEnd", 2);
    source += Handler("unloaded", "OnUnload", 2);
    source += Handler("next", "OnNextContext", 2, "  this\n  load area\n  call 0 Exit\n");
    return source + script.code;
}

bool WriteMiniGameDialRoot(const std::string& demoRoot, const std::string& root,
                           const MiniGameDialScript& script, std::string& error)
{
    std::error_code code;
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
    std::string rows = kTableHeader;
    if (std::ifstream in{table, std::ios::binary}) {
        std::ostringstream existing;
        existing << in.rdbuf();
        rows = existing.str();
        if (!rows.empty() && rows.back() != '\n')
            rows += "\r\n";
    }
    if (!WriteFile(table, rows + kDialRow, error))
        return false;
    const std::string scene = DialScene();
    if (scene.empty()) {
        error = "the scene \"Dial\" could not be made";
        return false;
    }
    return WriteFile(standard / "MiniGame/Dial/Dial.ZAVZ", scene, error);
}

std::vector<std::string> MiniGameDialArguments()
{
    return {"Shortcut_AreaGame_Context=MiniGameInteraction", "Shortcut_MiniGameInteraction_SceneId=MG_Dial"};
}

} // namespace qorvtest
