/*
 * Builds a small dial scene in an engine database and saves it to a file, and also lays out a flat
 * result screen. Fill hangs a camera, a knob, a grid and an optional lever below one root; what is
 * drawn is made of single-coloured squares that share one shader group, which has to exist before
 * the first of them. Templates on the root or the camera refer to their nodes by name. Write wraps
 * Fill between starting and stopping the engine, while FillRewardScreen stands apart and hands
 * plain tables to KdDemoTitleScene.
 */
#include "tools/dataroot/KdDemoMiniGameScene.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/geometry/PGeometryEngine.h"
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

namespace KdDemoMiniGameScene {
namespace {

using namespace Zaviz;

// The camera's z in Fill and the distance from which Box computes pixels; the squares lie at z 0,
// so both uses must share this value.
constexpr float kCameraDistance = 10.0f;

// One typed value of a level-design template.
struct Value {
    const char* name;
    // Tells AddTemplate which of the two values to read; the other is ignored. Integer entries
    // carry a null text, so a wrong kind would hand that null to setString.
    enum Kind { kInt, kText } kind;
    int32_t integer;
    const char* text;
};

// The template list ("Template", "ObjectName", then the values) in the
// owner's user data; the lists are numbered so that their names differ.
bool AddTemplate(PDatabase* database, PObject* owner, int32_t& count, const char* kind,
                 const char* objectName, const std::vector<Value>& values)
{
    // The counter belongs to the caller and runs over all kinds, so a camera template followed by
    // the grid's gives LDCamera_1 and LDGrid_2. Fill starts it at 0, which keeps the names equal
    // from build to build.
    const std::string listName = std::string(kind) + "_" + std::to_string(++count);
    auto* list = createAndAddObject<PUserAttributeList>(database, listName.c_str());
    if (!list || list->resize(uint32_t(values.size() + 2)) != P_OK)
        return false;
    list->getAttribute(0)->setSemantic(PUserAttributeSemantic::findOrCreate("Template"));
    list->getAttribute(1)->setSemantic(PUserAttributeSemantic::findOrCreate("ObjectName"));
    if (list->getAttribute(0)->setString(kind) != P_OK ||
        list->getAttribute(1)->setString(objectName) != P_OK)
        return false;
    for (size_t i = 0; i < values.size(); ++i) {
        PUserAttribute* attribute = list->getAttribute(uint32_t(i + 2));
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(values[i].name));
        if (values[i].kind == Value::kInt)
            attribute->setInt(values[i].integer);
        else if (attribute->setString(values[i].text) != P_OK)
            return false;
    }
    return owner->addUserData(list, nullptr) == P_OK;
}

// The node's COLLADA name, its own: a list named after the node, so that the
// objects' names do not depend on what the process made before.
bool SetColladaName(PDatabase* database, PNode* node)
{
    // The list's name follows from the node's, so two nodes passed here need different names:
    // DialCell0 and its square DialCell0Face give DialCell0Attributes and DialCell0FaceAttributes.
    auto* list = createAndAddObject<PUserAttributeList>(
        database, (std::string(node->getName()) + "Attributes").c_str());
    if (!list || list->resize(1) != P_OK)
        return false;
    list->getAttribute(0)->setSemantic(PUserAttributeSemantic::findOrCreate("COLLADANodeName"));
    return list->getAttribute(0)->setString(node->getName()) == P_OK &&
           node->addUserData(list, nullptr) == P_OK;
}

// Makes a Cg program from its source text, or returns null when a step fails. The length passed
// includes the string's closing zero, and the entry point is fixed as "main", so each source must
// define it. The callers pass kind 1 for the vertex program and 2 for the pixel program.
PShaderProgram* Program(PDatabase* database, const char* name, const char* source, int32_t kind)
{
    auto* program = createAndAddObject<PShaderProgram>(database, name);
    PResult result = P_OK;
    PShaderProgramCode* code = program ? program->addCode(&result) : nullptr;
    const bool made = code &&
                      code->setCode(source, uint32_t(std::strlen(source) + 1), findShaderCodeType("CgSource"),
                                    kind, 0) == P_OK &&
                      code->setCodeEntry("main") == P_OK;
    return made ? program : nullptr;
}

// The scene's one shader group: a texture of one colour through the node's
// world-view-projection, without depth test.
PShaderGroup* FlatGroup(PDatabase* database)
{
    PResult result = P_OK;
    PShaderGroup* group = createShaderGroup(database, "DialFlatGroup", &result);
    // Counts are set before the entries they make room for. The names must match elsewhere:
    // "Vertex" and "ST" are the vertex program's inputs and the streams AddSquare fills, and
    // "texBase" is both the pixel program's sampler and the parameter AddSquare binds.
    if (!group || !(group->setParameterStreamCount(2) == P_OK &&
                    group->setParameterStream(0, "Vertex", PRenderDataType::vertex()) == P_OK &&
                    group->setParameterStream(1, "ST", PRenderDataType::st()) == P_OK &&
                    group->setParameterCount(1) == P_OK &&
                    group->setParameterDefinition(0, "texBase", PShaderParameterType::kTexture,
                                                  int32_t(kNoDataType)) == P_OK &&
                    group->setPassCount(1) == P_OK))
        return nullptr;
    // The node's matrix carries the corners, so a square follows its parent: turning the knob
    // takes the marker round without touching the vertices.
    PShaderProgram* vertex =
        Program(database, "DialFlatVertex",
                "void main(float4 Vertex : POSITION, float2 ST : TEXCOORD0, uniform float4x4 worldViewProj,\n"
                "          out float4 oPosition : POSITION, out float2 oST : TEXCOORD0)\n"
                "{ oPosition = mul(worldViewProj, Vertex); oST = ST; }\n",
                1);
    PShaderProgram* pixel = Program(database, "DialFlatPixel",
                                    "float4 main(float2 ST : TEXCOORD0, uniform sampler2D texBase) : COLOR\n"
                                    "{ return tex2D(texBase, ST); }\n",
                                    2);
    PShaderGroupPass* pass = group->getPass(0);
    // With depth test and depth writes both off, overlapping squares are settled by the order of
    // drawing, not by their distance.
    if (!vertex || !pixel || !pass || pass->setVertexProgram(group, vertex, nullptr) != P_OK ||
        pass->setFragmentProgram(group, pixel, nullptr) != P_OK ||
        pass->setDepthTest(false, PShaderGroupPass::LESS) != P_OK || pass->setDepthMask(false) != P_OK)
        return nullptr;
    group->updatePassMask();
    return group;
}

// A render node "name" below the parent drawing the square (x0, y0)..(x1,
// y1) in the plane z = 0 in one colour, on both faces; its objects are
// named after it.
PRenderNode* AddSquare(PDatabase* database, PShaderGroup* group, PNode* parent, const std::string& name,
                       const uint8_t colour[3], float x0, float y0, float x1, float y1)
{
    auto* texture = createAndAddObject<PTexture>(database, (name + "Texture").c_str());
    if (!texture)
        return nullptr;
    texture->setAutomipmap(false);
    if (texture->initialize2D(4, 4, PTexelFormat::kU8x4, 1) != P_OK)
        return nullptr;
    auto* texels = static_cast<uint8_t*>(texture->getImageData(0, 0));
    if (!texels)
        return nullptr;
    // Sixteen texels of four bytes: three from the colour, then an alpha of 255. As all are equal,
    // filtering cannot change the colour.
    for (int i = 0; i < 16; ++i) {
        std::memcpy(texels + i * 4, colour, 3);
        texels[i * 4 + 3] = 255;
    }
    const PDataBlock::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float2"), PRenderDataType::st()},
    };
    PResult result = P_OK;
    PSegmentSet* set =
        Extra::createSegmentSet(database, (name + "Quad").c_str(), 4, 12, PRenderIndexSource::kFormatUShort,
                                PPrimitiveType::kTriangles, 2, streams, &result);
    PRenderDataSource* source = set ? set->getSegment(0) : nullptr;
    if (!source || !source->getIndexSource() || !source->getStream(0) || !source->getStream(1))
        return nullptr;
    // The corners run round the square from lower left over upper left and upper right to lower
    // right, and the texture coordinates keep that order. The arrays are copied whole, so they
    // must match the four vertices and twelve indices asked for above.
    const float positions[12] = {x0, y0, 0, x0, y1, 0, x1, y1, 0, x1, y0, 0};
    const float coordinates[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    // Both faces: the square is seen whichever way its triangles wind.
    const uint16_t triangles[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), positions, sizeof positions);
    std::memcpy(source->getStream(1)->getDataBlock()->getData(), coordinates, sizeof coordinates);
    std::memcpy(source->getIndexSource()->getIndices(), triangles, sizeof triangles);
    // Comes after the copy, because the range is worked out from the indices themselves, here 0 to
    // 3.
    source->getIndexSource()->computeIndexRange();
    // The engine names the parts uniquely through a counter of the process:
    // they are named after the square, so that every build writes the same.
    bool named = source->setName((name + "Source").c_str()) == P_OK &&
                 source->getIndexSource()->setName((name + "Indices").c_str()) == P_OK;
    for (uint32_t i = 0; named && i < source->getStreamCount(); ++i) {
        PRenderStream* stream = source->getStream(i);
        const std::string index = std::to_string(i);
        named = stream && stream->setName((name + "Stream" + index).c_str()) == P_OK &&
                (!stream->getDataBlock() ||
                 stream->getDataBlock()->setName((name + "Block" + index).c_str()) == P_OK);
    }
    if (!named)
        return nullptr;

    auto* node = createChild<PRenderNode>(parent, name.c_str(), &result);
    auto* instance = createAndAddObject<PRenderStreamInstance>(database, (name + "Instance").c_str());
    PShaderInstance* shader = createShaderInstance(database, (name + "Shader").c_str(), group, &result);
    if (!node || !instance || !shader || !SetColladaName(database, node))
        return nullptr;
    // The order matters: the source count comes before the source, and the streams are resolved
    // once source, shader and stream count are in place. The node receives the instance last, so a
    // failure on the way leaves it with nothing to draw.
    if (shader->setTextureParameter("texBase", texture, 0, nullptr) != P_OK ||
        instance->setSourceCount(1) != P_OK || instance->setSource(0, source, nullptr) != P_OK ||
        instance->setIndices(source, nullptr) != P_OK ||
        instance->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) != P_OK ||
        instance->setStreamCount(2) != P_OK || instance->resolveStreamSources(true) != P_OK ||
        node->addRenderInstance(instance) != P_OK)
        return nullptr;
    // The bounds repeat the corners by hand, so they must change with the positions. x0 and y0
    // have to be the smaller values for minimum and maximum to be right.
    node->setBounds(Vector3::constructXYZ(x0, y0, 0.0f), Vector3::constructXYZ(x1, y1, 0.0f));
    return node;
}

// A plain node below the parent, named (node and COLLADA name) as given.
PNode* AddNode(PNode* parent, const char* name)
{
    PResult result = P_OK;
    PNode* node = createChild<PNode>(parent, name, &result);
    return node && SetColladaName(parent->getDatabase(), node) ? node : nullptr;
}

// The pixel box of the square (x0, y0)..(x1, y1) of the plane z = 0 as the
// camera, distance units in front of it on its axis, shows it.
KdDemoTitleScene::LayoutBox Box(const char* name, const PCameraNode* camera, float distance, float x0,
                                float y0, float x1, float y1)
{
    // The camera's angle is in degrees; times pi over 360 it becomes half the angle in radians.
    // Its tangent times the distance is half the visible height, which fills 360 pixels. At 90
    // degrees and distance 10 that makes 36 pixels a unit, so the square (1.5, -0.5) to (2.5, 0.5)
    // becomes 694, 342, 730, 378.
    const float pixelsPerUnit = 360.0f / (distance * std::tan(camera->getFOV() * 3.14159265f / 360.0f));
    return {name, int32_t(std::lround(640.0f + x0 * pixelsPerUnit)),
            int32_t(std::lround(360.0f - y1 * pixelsPerUnit)),
            int32_t(std::lround(640.0f + x1 * pixelsPerUnit)),
            int32_t(std::lround(360.0f - y0 * pixelsPerUnit))};
}

} // namespace

bool Fill(PDatabase* database, const Options& options, std::string& error, KdDemoTitleScene::Layout* layout)
{
    auto* root = createAndAddObject<PRootNode>(database, "root");
    if (!root || (getFirstSceneRoot(database) != root && database->addRootNode(root) != P_OK)) {
        error = "no scene root";
        return false;
    }
    int32_t templates = 0;
    PCameraNode* camera = Extra::createSimpleCamera(root, 0.0f, 0.0f, kCameraDistance);
    // The camera does not go through SetColladaName, which would repeat the node's own name: the
    // COLLADA name given here is kCamera, while the "LDCamera" template below refers to the node
    // by getName.
    auto* cameraName = createAndAddObject<PUserAttributeList>(database, "CamDialAttributes");
    if (!camera || !cameraName || cameraName->resize(1) != P_OK) {
        error = "no camera";
        return false;
    }
    cameraName->getAttribute(0)->setSemantic(PUserAttributeSemantic::findOrCreate("COLLADANodeName"));
    if (cameraName->getAttribute(0)->setString(kCamera) != P_OK ||
        camera->addUserData(cameraName, nullptr) != P_OK) {
        error = "no camera";
        return false;
    }
    if (options.cameraRange && !AddTemplate(database, camera, templates, "LDCamera", camera->getName(),
                                            {{"LongitudeMin", Value::kInt, -kLongitudeRange, nullptr},
                                             {"LongitudeMax", Value::kInt, kLongitudeRange, nullptr},
                                             {"LatitudeMin", Value::kInt, 0, nullptr},
                                             {"LatitudeMax", Value::kInt, 0, nullptr}})) {
        error = "no \"LDCamera\" template";
        return false;
    }
    // Knob and grid get no transform here; the squares carry their places in their corners. A turn
    // of the knob therefore swings the marker round the centre of the picture.
    PNode* knob = AddNode(root, kKnob);
    PNode* grid = AddNode(root, kGrid);
    if (!knob || !grid ||
        !AddTemplate(database, root, templates, "LDGrid", kGrid, {{"GridName", Value::kText, 0, kGrid}})) {
        error = "no knob or grid";
        return false;
    }
    PShaderGroup* group = nullptr;
    // Made once and shared, and left out when nothing is drawn. The AddSquare calls below run
    // under one of these three conditions, so none gets a null group.
    if (options.marker || options.lever || options.gridCells > 0) {
        group = FlatGroup(database);
        if (!group) {
            error = "no shader group";
            return false;
        }
    }
    if (options.marker &&
        !AddSquare(database, group, knob, kMarker, kMarkerColour, 1.5f, -0.5f, 2.5f, 0.5f)) {
        error = "no marker";
        return false;
    }
    for (int32_t x = 0; x < options.gridCells; ++x) {
        const std::string name = std::string("DialCell") + std::to_string(x);
        PNode* cell = AddNode(grid, name.c_str());
        // Cells are 1 wide with 0.5 between them, and the row is centred on x 0. Three cells start
        // at -2, -0.5 and 1 and so reach from -2 to 2; a single one spans -0.5 to 0.5. A count of
        // zero or less leaves the grid empty.
        const float left = -0.5f + 1.5f * float(x) - 0.75f * float(options.gridCells - 1);
        if (!cell ||
            !AddTemplate(database, root, templates, "LDGridCell", name.c_str(),
                         {{"GridName", Value::kText, 0, kGrid},
                          {"CoordX", Value::kInt, x, nullptr},
                          {"CoordY", Value::kInt, 0, nullptr}}) ||
            !AddSquare(database, group, cell, name + "Face", kButtonColour, left, -3.5f, left + 1.0f,
                       -2.5f)) {
            error = "no grid cell " + name;
            return false;
        }
    }
    if (options.lever) {
        PNode* lever = AddNode(root, kLever);
        const float half = kLeverSide / 2.0f;
        PRenderNode* face = lever ? AddSquare(database, group, lever, std::string(kLever) + "Face",
                                              kLeverColour, kLeverPlace[0] - half, kLeverPlace[1] - half,
                                              kLeverPlace[0] + half, kLeverPlace[1] + half)
                                  : nullptr;
        if (!face || !AddTemplate(database, root, templates, "LDItem", lever->getName(), {}) ||
            !AddTemplate(database, root, templates, "InteractiveNodes", face->getName(), {}) ||
            !AddTemplate(database, root, templates, "PickableNode", face->getName(), {})) {
            error = "no lever";
            return false;
        }
    }
    // Reached after the parts have been made, so a failed call adds no boxes. The corners repeat
    // those passed to AddSquare and must follow them. The marker has two boxes: as built, and
    // after half a turn of the knob, which takes x 1.5 to 2.5 over to -2.5 to -1.5.
    if (layout) {
        const float half = kLeverSide / 2.0f;
        layout->push_back(Box(kLever, camera, kCameraDistance, kLeverPlace[0] - half, kLeverPlace[1] - half,
                              kLeverPlace[0] + half, kLeverPlace[1] + half));
        layout->push_back(Box("DialMarker0", camera, kCameraDistance, 1.5f, -0.5f, 2.5f, 0.5f));
        layout->push_back(Box("DialMarker180", camera, kCameraDistance, -2.5f, -0.5f, -1.5f, 0.5f));
    }
    return true;
}

bool FillRewardScreen(PDatabase* database, KdDemoTitleScene::Layout& layout, std::string& error)
{
    using KdDemoTitleScene::ScreenLine;
    using KdDemoTitleScene::ScreenRectangle;
    constexpr uint8_t kWin[3] = {72, 150, 88};
    constexpr uint8_t kLoss[3] = {160, 64, 56};
    constexpr uint8_t kCircle[3] = {240, 200, 64};
    // The back comes first and, with half sizes of 640 and 360, covers the whole picture. The win
    // and loose bars take the same place, so one hides the other if both show. Colours are listed
    // by component because an array member cannot be initialised from another array.
    const std::vector<ScreenRectangle> rectangles = {
        {"HReward_Back",
         0.0f,
         0.0f,
         640.0f,
         360.0f,
         {kRewardBackColour[0], kRewardBackColour[1], kRewardBackColour[2]}},
        {"HReward_popup_win", 0.0f, 270.0f, 300.0f, 40.0f, {kWin[0], kWin[1], kWin[2]}, true},
        {"HReward_popup_loose", 0.0f, 270.0f, 300.0f, 40.0f, {kLoss[0], kLoss[1], kLoss[2]}, true},
        {"HReward_circle", -420.0f, 270.0f, 40.0f, 40.0f, {kCircle[0], kCircle[1], kCircle[2]}, true},
    };
    const auto line = [](const char* name, float width, float x, float z) {
        return ScreenLine{name,  kRewardFontSize,
                          width, x,
                          z,     {kRewardTextColour[0], kRewardTextColour[1], kRewardTextColour[2]}};
    };
    const std::vector<ScreenLine> lines = {
        line("ResultTextField", 600.0f, 0.0f, 160.0f), line("TryText", 320.0f, -180.0f, 80.0f),
        line("TriesTextField", 200.0f, 160.0f, 80.0f), line("ChronoTextField", 400.0f, 0.0f, 0.0f),
        line("ScoreTextField", 400.0f, 0.0f, -80.0f),  line("GameScoreTextField", 400.0f, 0.0f, -160.0f),
        line("NoteTextField", 400.0f, 0.0f, -240.0f),
    };
    return KdDemoTitleScene::FillPlainScreen(database, kRewardFolder, "HRewardMiniGame", rectangles, lines,
                                             layout, error);
}

bool Write(const std::string& folder, const Options& options, std::string& error)
{
    // Remembers whether the engine was already running. The hooks are added before initialise, and
    // terminate at the end runs just for an engine started here, so a caller with a running engine
    // keeps it.
    const bool start = !isInitialised();
    if (start && (PRenderEngine::addHooks() != P_OK || PAnimationEngine::addHooks() != P_OK ||
                  PGeometryEngine::addHooks() != P_OK || initialise() != P_OK)) {
        error = "the engine does not start";
        return false;
    }
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    PResult result = P_OK;
    const uint32_t id = PDatabase::createDatabase(kFileName, ("file:" + folder).c_str(), &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    bool written = false;
    if (!database) {
        error = "cannot make the database";
    } else {
        // Fixed creation fields, so that every build writes the same bytes.
        database->setCreationInfo("qorv", "dataroot", "fixed");
        const bool filled = Fill(database, options, error);
        database->setLoaded();
        // Saved after a complete Fill alone, so that no partial scene is written. The message is
        // set just for a failed save, which keeps the reason Fill gave. The database is released
        // on both paths, and before terminate, while the engine is still up.
        written = filled && Extra::saveDatabaseToFile(id, true) == P_OK;
        if (filled && !written)
            error = "cannot write " + folder + "/" + kFileName;
        Extra::releaseDatabase(id);
    }
    if (start)
        terminate();
    return written;
}

} // namespace KdDemoMiniGameScene
