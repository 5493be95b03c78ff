#include "tests/support/game/MiniGameDialRoot.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSegmentSet.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderGroupPass.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "engine/render/shader/PShaderProgram.h"
#include "engine/render/shader/PShaderProgramCode.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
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

Zaviz::PShaderProgram* MarkerProgram(Zaviz::PDatabase* database, const char* name, const char* source,
                                     int32_t kind)
{
    auto* program = Zaviz::createAndAddObject<Zaviz::PShaderProgram>(database, name);
    Zaviz::PResult result = Zaviz::P_OK;
    Zaviz::PShaderProgramCode* code = program ? program->addCode(&result) : nullptr;
    const bool made = code &&
                      code->setCode(source, uint32_t(std::strlen(source) + 1),
                                    Zaviz::findShaderCodeType("CgSource"), kind, 0) == Zaviz::P_OK &&
                      code->setCodeEntry("main") == Zaviz::P_OK;
    return made ? program : nullptr;
}

// The marker below the knob: a square of side 1 in the knob's plane z = 0,
// centred at (2, 0), drawn in its colour (a texture of that one colour) on
// both faces, without depth test.
bool AddMarker(TemplateScene& scene, Zaviz::PNode* knob)
{
    using namespace Zaviz;
    PDatabase* database = scene.GetDatabase();
    PResult result = P_OK;
    PShaderGroup* group = createShaderGroup(database, "DialMarkerGroup", &result);
    if (!group || !(group->setParameterStreamCount(2) == P_OK &&
                    group->setParameterStream(0, "Vertex", PRenderDataType::vertex()) == P_OK &&
                    group->setParameterStream(1, "ST", PRenderDataType::st()) == P_OK &&
                    group->setParameterCount(1) == P_OK &&
                    group->setParameterDefinition(0, "texBase", PShaderParameterType::kTexture,
                                                  int32_t(kNoDataType)) == P_OK &&
                    group->setPassCount(1) == P_OK))
        return false;
    PShaderProgram* vertex = MarkerProgram(
        database, "DialMarkerVertex",
        "void main(float4 Vertex : POSITION, float2 ST : TEXCOORD0, uniform float4x4 worldViewProj,\n"
        "          out float4 oPosition : POSITION, out float2 oST : TEXCOORD0)\n"
        "{ oPosition = mul(worldViewProj, Vertex); oST = ST; }\n",
        1);
    PShaderProgram* pixel =
        MarkerProgram(database, "DialMarkerPixel",
                      "float4 main(float2 ST : TEXCOORD0, uniform sampler2D texBase) : COLOR\n"
                      "{ return tex2D(texBase, ST); }\n",
                      2);
    PShaderGroupPass* pass = group->getPass(0);
    if (!vertex || !pixel || !pass || pass->setVertexProgram(group, vertex, nullptr) != P_OK ||
        pass->setFragmentProgram(group, pixel, nullptr) != P_OK ||
        pass->setDepthTest(false, PShaderGroupPass::LESS) != P_OK || pass->setDepthMask(false) != P_OK)
        return false;
    group->updatePassMask();

    auto* texture = createAndAddObject<PTexture>(database, "DialMarkerTexture");
    if (!texture)
        return false;
    texture->setAutomipmap(false);
    if (texture->initialize2D(4, 4, PTexelFormat::kU8x4, 1) != P_OK)
        return false;
    auto* texels = static_cast<uint8_t*>(texture->getImageData(0, 0));
    if (!texels)
        return false;
    for (int i = 0; i < 16; ++i) {
        std::memcpy(texels + i * 4, kMiniGameDialMarkerColour, 3);
        texels[i * 4 + 3] = 255;
    }

    const PDataBlock::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float2"), PRenderDataType::st()},
    };
    PSegmentSet* set =
        Extra::createSegmentSet(database, "DialMarkerQuad", 4, 12, PRenderIndexSource::kFormatUShort,
                                PPrimitiveType::kTriangles, 2, streams, &result);
    PRenderDataSource* source = set ? set->getSegment(0) : nullptr;
    if (!source || !source->getIndexSource() || !source->getStream(0) || !source->getStream(1))
        return false;
    const float positions[12] = {1.5f, -0.5f, 0, 1.5f, 0.5f, 0, 2.5f, 0.5f, 0, 2.5f, -0.5f, 0};
    const float coordinates[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    // Both faces: the square is seen whichever way its triangles wind.
    const uint16_t triangles[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), positions, sizeof positions);
    std::memcpy(source->getStream(1)->getDataBlock()->getData(), coordinates, sizeof coordinates);
    std::memcpy(source->getIndexSource()->getIndices(), triangles, sizeof triangles);
    source->getIndexSource()->computeIndexRange();

    auto* node = createChild<PRenderNode>(knob, kMiniGameDialMarker, &result);
    auto* instance = createAndAddObject<PRenderStreamInstance>(database, "DialMarkerInstance");
    PShaderInstance* shader = createShaderInstance(database, "DialMarkerShader", group, &result);
    if (!node || !instance || !shader || !SetColladaNodeName(node, kMiniGameDialMarker))
        return false;
    if (shader->setTextureParameter("texBase", texture, 0, nullptr) != P_OK ||
        instance->setSourceCount(1) != P_OK || instance->setSource(0, source, nullptr) != P_OK ||
        instance->setIndices(source, nullptr) != P_OK ||
        instance->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) != P_OK ||
        instance->setStreamCount(2) != P_OK || instance->resolveStreamSources(true) != P_OK ||
        node->addRenderInstance(instance) != P_OK)
        return false;
    node->setBounds(Vector3::constructXYZ(1.5f, -0.5f, 0.0f), Vector3::constructXYZ(2.5f, 0.5f, 0.0f));
    return true;
}

// "Dial": the root with the level-design camera, 10 units in front, the
// knob "Dial" a rotation controller may turn (with its marker when asked),
// and the grid "DialGrid" of three cells in a row ("DialCell0" to
// "DialCell2") for a focus.
std::string DialScene(bool marker)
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
        bool made = camera && knob && grid && SetColladaNodeName(camera, kMiniGameDialCamera) &&
                    SetColladaNodeName(knob, kMiniGameDialKnob) &&
                    SetColladaNodeName(grid, kMiniGameDialGrid) &&
                    scene.AddTemplate("LDGrid", kMiniGameDialGrid,
                                      {TemplateValue::T("GridName", kMiniGameDialGrid)}) &&
                    (!marker || AddMarker(scene, knob));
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
    source += script.viaShortcut ? "  this\n  load area\n  call 0 PlayShortcut\n"
                                 : "  this\n  load mgi\n  str \"MG_Dial\"\n  call 1 Play\n";
    source += "  close\n  return\n";
    // Arguments are pushed last first: mode id, camera, mode.
    const std::string chooseMode =
        std::string("  this\n  load mgi\n  str \"") + (script.manipulation ? "Dial" : "Observe") +
        "\"\n  str \"" + kMiniGameDialCamera + "\"\n  str \"" +
        (script.manipulation ? "Manipulation" : "Observation") + "\"\n  call 3 SetNextMode\n";
    source += Handler("loaded", "OnLoad", 2);
    source += Handler("begin", "OnBegin", 2, chooseMode + script.onBegin);
    source += Handler("intro", "OnIntro", 2);
    source += Handler("enterObservation", "OnEnterObservation", 1, script.onEnterObservation);
    source += Handler("exitObservation", "OnExitObservation", 1);
    if (script.manipulation) {
        source += Handler("enterManipulation", "OnEnterManipulation", 1,
                          "  this\n  load mgi\n  bool false\n  call 1 SetManipulationBackAvailable\n" +
                              script.onEnterManipulation);
        source += Handler("exitManipulation", "OnExitManipulation", 1);
    }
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
    const std::string scene = DialScene(script.dialMarker);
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
