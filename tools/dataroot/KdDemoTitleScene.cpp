/*
 * Builds the demo's title, screens, cutscene, world and character as engine objects in a database
 * the caller hands in, and works out the pixel boxes at which a 1280 by 720 picture shows them.
 * The public functions check the database and run one method of a Writer, which makes a scene
 * root, nodes below it, templates attached as user data, and then quads and text lines. Names tie
 * these together, so a node, its template and its clips must agree on them. The writer keeps the
 * first failure's reason and reuses its shader groups. ScreenWriter offers the same building steps
 * to other writers, and the layout functions turn the boxes into text and back.
 */
#include "tools/dataroot/KdDemoTitleScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationChannel.h"
#include "engine/animation/data/PAnimationChannelDataBlock.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/geometry/extras/PSkyBoxNode.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightNode.h"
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
#include "engine/render/text/PFont.h"
#include "engine/render/text/PTextKadris.h"
#include "tools/dataroot/KdDemoMiniGameScene.h"

using namespace Zaviz;

namespace KdDemoTitleScene {

namespace {

// The program kinds of the code handlers: vertex 1, pixel 2.
constexpr int32_t kVertexProgram = 1;
constexpr int32_t kPixelProgram = 2;

// Cg programs: the inputs are named after the streams they read (clip-space
// "ScreenVertex" positions pass through), the pixel takes texture 0
// ("texBase").
const char kVertexSource[] = "void main(float4 ScreenVertex : POSITION, float2 ST : TEXCOORD0,\n"
                             "          out float4 oPosition : POSITION, out float2 oST : TEXCOORD0)\n"
                             "{ oPosition = ScreenVertex; oST = ST; }\n";
// The world-space quads' vertex program: their "Vertex" positions through
// the node's world-view-projection.
const char kWorldVertexSource[] =
    "void main(float4 Vertex : POSITION, float2 ST : TEXCOORD0, uniform float4x4 worldViewProj,\n"
    "          out float4 oPosition : POSITION, out float2 oST : TEXCOORD0)\n"
    "{ oPosition = mul(worldViewProj, Vertex); oST = ST; }\n";
const char kPixelSource[] = "float4 main(float2 ST : TEXCOORD0, uniform sampler2D texBase) : COLOR\n"
                            "{ return tex2D(texBase, ST); }\n";

// Names of the scene's objects.
constexpr char kRootName[] = "Root";
constexpr char kBackgroundName[] = "Background";
constexpr char kTitleName[] = "Title";
constexpr char kTextureName[] = "IBackTexture";
// A line left unscaled, measured in clip units: the subtitle screen's, whose
// layout may set its height from a font size (the credits do, in clip units).
constexpr float kUnscaledLine = -1.0f;
// The default font's face, which the demo root's "Default" font names.
constexpr char kTypeFace[] = "DejaVuSans.ttf";
// A line's height when the font cannot tell its own: the engine's default
// unscaled line (0.1 of the clip space's height of 2), in virtual units.
constexpr float kFallbackLineHeight = 36.0f;

// The height, in pixels, of the part of a text texture that a line of the
// default font at this size fills: a line drawn that many virtual units high
// on the 1280 by 720 screen puts one texel on one pixel.
float NaturalLineHeight(int32_t fontSize)
{
    // The font is made in a database of its own, so that measuring leaves no object in the scene
    // that is being written. AddPlacedLine and the cells of the facts page come here for their
    // line height, which means one such database is made and destroyed per line.
    PResult result = P_OK;
    const uint32_t id = PDatabase::createDatabase("LineHeightMeasure", "", &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    if (!database)
        return kFallbackLineHeight;
    database->setLoaded();
    // The height starts at the fallback, so a step that fails in the chain below needs no branch
    // of its own: control still reaches destroyDatabase and 36 is returned.
    float height = kFallbackLineHeight;
    auto* font = static_cast<PFont*>(database->createObject(PFont::classDescriptor(), "Measure", &result));
    // The steps depend on their order: the face and size must be set before "Hg" is rasterised,
    // and the heights are read only after that. getHeight gives the texture's rows and
    // getUsedHeight is applied as the share of them that the line fills, so a texture 64 high with
    // 0.75 in use gives 48 virtual units.
    if (font && database->addObject(font) == P_OK && font->setTypeFace(kTypeFace, fontSize) == P_OK &&
        font->rasterize("Hg") == P_OK && font->getHeight() > 0)
        height = float(font->getHeight()) * font->getUsedHeight();
    // The result is already a plain float here, so nothing returned points into the database that
    // goes away.
    PDatabase::destroyDatabase(id);
    return height;
}

// Fills one database. It owns neither the database nor the error string, and both must outlive it.
// The Fill methods are the whole jobs and the private methods are their building steps; a step
// that fails leaves a reason through Fail and answers null or false, and the caller stops there.
// Nothing made before a failure is taken back, so a database whose fill failed holds part of a
// scene and should not be written out.
class Writer {
    // ScreenWriter calls MakeScreen, AddRectangle, AddPlacedLine and Fail, which are private here.
    friend class KdDemoTitleScene::ScreenWriter;

public:
    // The error is kept by reference and not cleared here, while the folder's text is copied. Fail
    // writes only into an empty string, so the caller has to hand in an empty one for its reasons
    // to show; FillScreen and the free function Fill clear it first.
    Writer(PDatabase* database, std::string& error, const char* folder)
        : m_database(database), m_error(error), m_folder(folder)
    {
    }

    bool Fill();
    bool FillSubtitleScreen(Layout& layout);
    bool FillQuickTimeEventHud(Layout& layout);
    bool FillCutsceneScene(Layout& layout);
    bool FillCharacter();
    bool FillDialogBox(Layout& layout);
    bool FillQuestionScreen(Layout& layout);
    bool FillChoiceScreen(Layout& layout);
    bool FillWorldScene(Layout& layout);
    bool FillSelectorScreen();
    bool FillNotepadBook(Layout& layout);
    bool FillBookBackPage(const char* name);
    bool FillNotepadFactScreen(Layout& layout);
    bool FillPlainScreen(const char* sceneName, const std::vector<ScreenRectangle>& rectangles,
                         const std::vector<ScreenLine>& lines, Layout& layout);

private:
    // The object joins the database under its name at once, which is what lets ColourLine and
    // FillNotepadFactScreen find lines and templates again with findObject. A null result has
    // already been reported, so callers may return without a reason of their own.
    template <class T> T* Make(const char* name)
    {
        T* object = createAndAddObject<T>(m_database, name);
        if (!object)
            Fail(std::string("cannot make ") + name);
        return object;
    }
    // It answers false in every case, so that "return Fail(...)" and "step || Fail(...)" both work
    // as a failing result.
    bool Fail(const std::string& reason)
    {
        // Only the first reason is kept. The innermost step fails first and knows the most, and
        // the callers then report in broader words that are dropped: when MakeClip stores "cannot
        // size the keys of Root_Intro", the later "cannot add the clip Intro" from AddAnimations
        // changes nothing.
        if (m_error.empty())
            m_error = m_folder + ": " + reason;
        return false;
    }
    // The count fixes how many attributes the list has, and SetText, SetInt and SetFloat use what
    // getAttribute returns without a check. Whoever adds an attribute to a template must raise the
    // count given here along with it.
    PUserAttributeList* MakeList(const char* name, uint32_t count)
    {
        PUserAttributeList* list = Make<PUserAttributeList>(name);
        if (list && list->resize(count) != P_OK) {
            Fail(std::string("cannot size ") + name);
            return nullptr;
        }
        return list;
    }
    // The index must lie below the count that MakeList was given. The semantic is the attribute's
    // key, looked up by name and created at its first use. Of the three setters only this one can
    // report a failure, so its result belongs in the caller's condition, while SetInt and SetFloat
    // stand as plain statements.
    static bool SetText(PUserAttributeList* list, uint32_t index, const char* key, const char* text)
    {
        PUserAttribute* attribute = list->getAttribute(index);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(key));
        return attribute->setString(text) == P_OK;
    }
    static void SetInt(PUserAttributeList* list, uint32_t index, const char* key, int32_t value)
    {
        PUserAttribute* attribute = list->getAttribute(index);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(key));
        attribute->setInt(value);
    }
    static void SetFloat(PUserAttributeList* list, uint32_t index, const char* key, float value)
    {
        PUserAttribute* attribute = list->getAttribute(index);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(key));
        attribute->setFloat(value);
    }

    bool SetColladaName(PNode* node);
    bool AddTemplates(PNode* sceneRoot);
    // A texture size of 0 leaves the text texture's size to the font size.
    bool AddTextTemplate(PNode* sceneRoot, const char* listName, const char* objectName, const char* textId,
                         int32_t fontSize, float width, int32_t textureWidth = 0, int32_t textureHeight = 0);
    // A clip of one translation channel of the target node from one place
    // to another over the seconds (by default, still at the origin for 1 s).
    PAnimation* MakeClip(const std::string& name, const char* target = kRootName,
                         const Vector3& from = Vector3::constructXYZ(0.0f, 0.0f, 0.0f),
                         const Vector3& to = Vector3::constructXYZ(0.0f, 0.0f, 0.0f), float seconds = 1.0f);
    // "Root_Intro", "Root_Wait" and "Root_Extro"; the intro and the extro
    // (the screen's appearance and disappearance) last the seconds.
    bool AddAnimations(PNode* root, float turnSeconds = 1.0f);
    PShaderProgram* MakeProgram(const char* name, const char* source, int32_t kind);
    // The pixel program is the text one for a text line's group, the given
    // source when there is one, else the texture's texels.
    PShaderGroup* MakeGroup(const char* name, bool blended, const std::vector<const char*>& extraParameters,
                            bool worldSpace = false, const char* pixelSource = nullptr);
    // A rectangle in the x/z plane about the origin (a kQuadSize square by default).
    PSegmentSet* MakeWorldQuad(const char* name, float halfWidth = kQuadSize * 0.5f,
                               float halfHeight = kQuadSize * 0.5f);
    PRenderNode* AddWorldQuad(PNode* parent, PShaderGroup* group, PSegmentSet* set, const char* name,
                              const uint8_t colour[3]);
    bool AddWorldQuads(PNode* sceneRoot, PNode* root);
    PTexture* MakeTexture();
    PTexture* MakeSolidTexture(const char* name, const uint8_t colour[3]);
    bool AddBackground(PNode* root);
    PSegmentSet* MakeNamedQuad(const float box[4], const std::string& prefix);
    bool AddLamp(PNode* root);
    bool AddTitle(PNode* root);
    bool AddSkyBox(PNode* root);
    // A line height of 0 keeps the line in screen units.
    bool AddTextLine(PNode* root, const char* nodeName, const std::string& prefix, float lineHeight = 0.0f,
                     PRenderNode** made = nullptr);
    // The line's text colour (red, green, blue; opaque).
    bool ColourLine(const char* lineName, const uint8_t colour[3]);

    // A screen's scene root and its "Root" with the "Animation_Root"
    // template and the three clips.
    PNode* MakeScreen(const char* sceneName, PNode*& sceneRoot, float turnSeconds = 1.0f);
    // The page's animated object "PointRoot" below the node, with its slides.
    PNode* AddPointRoot(PNode* sceneRoot, PNode* parent);
    // An opaque rectangle of the colour about (x, z) below the parent.
    // Over: drawn blended, after the opaque ones, farther first.
    PRenderNode* AddRectangle(PNode* parent, const char* name, float x, float z, float halfWidth,
                              float halfHeight, const uint8_t colour[3], float y = 0.0f, bool over = false);
    // A "TextNode" line of the "Default" font centred at (x, z) below the
    // parent, of that width and font size, in the colour.
    PRenderNode* AddPlacedLine(PNode* sceneRoot, PNode* parent, const char* name, int32_t fontSize,
                               float width, float x, float z, const uint8_t colour[3],
                               const char* textId = "NONE");
    // The box of a named node, from its place at rest, its half width and half height.
    void AddBox(Layout& layout, PNode* node, float halfWidth, float halfHeight) const;
    // A world item: its node at (x, y, z) with its "LDItem" template and
    // COLLADA name, its drawn face and its undrawn pick quad.
    PNode* AddWorldItem(PNode* sceneRoot, const char* name, const float place[3], float halfWidth,
                        float halfHeight, const uint8_t colour[3]);

    // Borrowed from the caller. The objects made by this class are added to it and are not deleted
    // here.
    PDatabase* m_database;
    std::string& m_error;
    std::string m_folder;
    // The four quads are made by Fill before its other geometry and picked up later by AddLamp,
    // AddSkyBox and AddWorldQuads. The other Fill methods leave them null.
    PSegmentSet* m_lampQuad = nullptr;
    PSegmentSet* m_skyBoxQuad = nullptr;
    PSegmentSet* m_markerQuad = nullptr;
    PSegmentSet* m_standQuad = nullptr;
    // The three groups are made at their first use and then shared by the later lines or
    // rectangles of this writer, so a screen holds one text group however many lines it has. They
    // belong to m_database, so a writer cannot be turned to another database halfway.
    PShaderGroup* m_textGroup = nullptr;
    PShaderGroup* m_rectangleGroup = nullptr;
    PShaderGroup* m_overGroup = nullptr;
};

// Stores the node's own name once more as its "COLLADANodeName" attribute, in a list called
// "<node>Attributes". The cameras of the cutscene and the views of the world do not come through
// here, because their stored name differs from the node's: the node "CamWide" carries "Cam_Wide".
bool Writer::SetColladaName(PNode* node)
{
    PUserAttributeList* list = MakeList((std::string(node->getName()) + "Attributes").c_str(), 1);
    if (!list || !SetText(list, 0, "COLLADANodeName", node->getName()))
        return Fail(std::string("cannot name ") + node->getName());
    return node->addUserData(list, nullptr) == P_OK || Fail("cannot attach a node's name");
}

// Attaches the templates of "Root", the title and the lamp to the scene root. The title's and the
// lamp's nodes do not exist yet when Fill calls this; the templates only hold their names, and
// AddTitle and AddLamp must later create nodes of exactly those names.
bool Writer::AddTemplates(PNode* sceneRoot)
{
    PUserAttributeList* animation = MakeList("AnimationRootTemplate", 2);
    if (!animation || !SetText(animation, 0, "Template", "Animation_Root") ||
        !SetText(animation, 1, "ObjectName", kRootName) || sceneRoot->addUserData(animation, nullptr) != P_OK)
        return Fail("cannot make the \"Animation_Root\" template");
    bool made = AddTextTemplate(sceneRoot, "TitleTemplate", kTitleName, kTitleTextId, kTitleFontSize,
                                kTitleWidth, kTitleTextureWidth, kTitleTextureHeight);
    PUserAttributeList* lamp = MakeList("LampTemplate", 2);
    made = made && lamp && SetText(lamp, 0, "Template", "LDItem") &&
           SetText(lamp, 1, "ObjectName", kLampName) && sceneRoot->addUserData(lamp, nullptr) == P_OK;
    return made || Fail("cannot make the \"TextNode\" and \"LDItem\" templates");
}

// A "TextNode" template: one centred line of the "Default" font.
bool Writer::AddTextTemplate(PNode* sceneRoot, const char* listName, const char* objectName,
                             const char* textId, int32_t fontSize, float width, int32_t textureWidth,
                             int32_t textureHeight)
{
    // Both texture sizes must be positive to count. With only one of them given the template is
    // made as if there were none, with 10 attributes, and the indices 10 and 11 used below then do
    // not exist.
    const bool sized = textureWidth > 0 && textureHeight > 0;
    PUserAttributeList* text = MakeList(listName, sized ? 12 : 10);
    if (!text)
        return false;
    bool made = SetText(text, 0, "Template", "TextNode") && SetText(text, 1, "ObjectName", objectName) &&
                SetText(text, 2, "TextID", textId) && SetText(text, 3, "AlignH", "Center") &&
                SetText(text, 4, "AlignV", "Middle") && SetText(text, 5, "FontName", "Default");
    SetInt(text, 6, "FontSize", fontSize);
    SetInt(text, 7, "LineCount", 1);
    SetFloat(text, 8, "Width", width);
    // The template's height is the font size itself, not the measured line height that
    // AddPlacedLine gives to the drawn line. A line of font size 32 therefore has "Height" 32
    // whatever the font's texture uses.
    SetFloat(text, 9, "Height", float(fontSize));
    if (sized) {
        SetInt(text, 10, "TextureWidth", textureWidth);
        SetInt(text, 11, "TextureHeight", textureHeight);
    }
    return (made && sceneRoot->addUserData(text, nullptr) == P_OK) ||
           Fail(std::string("cannot make the \"TextNode\" template of ") + objectName);
}

// A clip of one channel that holds the root's translation at the origin
// from 0 to 1 s: enough for the screen's phases to run their time.
PAnimation* Writer::MakeClip(const std::string& name, const char* target, const Vector3& from,
                             const Vector3& to, float seconds)
{
    // Builds one channel with two keys, at 0 and at the given seconds, holding the two places. The
    // clip "View0ToView1" of the world, for example, gets the times {0, 1} and the values {0, 0,
    // 0, 6, 8, 0}. Equal places give a clip that moves nothing and only has a length.
    PAnimationKeyType* timeType = findAnimationKeyType("Time");
    PAnimationKeyType* valueType = findAnimationKeyType("Translation");
    if (!timeType || !valueType) {
        Fail("the engine has no animation key types");
        return nullptr;
    }
    auto* times = Make<PAnimationChannelDataBlock>((name + "Time").c_str());
    auto* values = Make<PAnimationChannelDataBlock>((name + "Values").c_str());
    auto* channel = Make<PAnimationChannel>((name + "Move").c_str());
    auto* clip = Make<PAnimation>(name.c_str());
    if (!times || !values || !channel || !clip)
        return nullptr;
    const float timeKeys[2] = {0.0f, seconds};
    const float valueKeys[6] = {from.x, from.y, from.z, to.x, to.y, to.z};
    // setKeyType comes before the copies because it gives the blocks room for two keys, and
    // getKeys is written to right after.
    if (times->setKeyType(timeType, 2) != P_OK || values->setKeyType(valueType, 2) != P_OK) {
        Fail("cannot size the keys of " + name);
        return nullptr;
    }
    // The copies rely on the layout of the key types: one float for a time and three for a
    // translation, which makes 8 and 24 bytes for the two keys. A third key would need the count
    // above and both arrays changed together.
    std::memcpy(times->getKeys(), timeKeys, sizeof timeKeys);
    std::memcpy(values->getKeys(), valueKeys, sizeof valueKeys);
    // The channel is bound to its target by the node's name alone, so the clip can be made before
    // the node is. FillCutsceneScene does so with "Lid".
    if (channel->setTimeBlock(times, nullptr) != P_OK || channel->setValueBlock(values, nullptr) != P_OK ||
        clip->addChannel(channel, target) != P_OK) {
        Fail("cannot make the channel of " + name);
        return nullptr;
    }
    return clip;
}

// The clips are named from the node and the phase, and they are the three that the
// "Animation_Root" template of "Root" goes with. The set is rebuilt once the last clip is in it
// and only then attached to the node.
bool Writer::AddAnimations(PNode* root, float turnSeconds)
{
    auto* set = Make<PAnimationSet>("RootAnimations");
    if (!set)
        return false;
    const Vector3 origin = Vector3::constructXYZ(0.0f, 0.0f, 0.0f);
    for (const char* phase : {"Intro", "Wait", "Extro"}) {
        // Only the intro and the extro follow turnSeconds. A value of 0.5 gives 0.5 s, 1 s and 0.5
        // s for "Root_Intro", "Root_Wait" and "Root_Extro".
        const float seconds = std::strcmp(phase, "Wait") == 0 ? 1.0f : turnSeconds;
        PAnimation* clip = MakeClip(std::string(kRootName) + "_" + phase, kRootName, origin, origin, seconds);
        if (!clip || set->addAnimation(clip) != P_OK)
            return Fail(std::string("cannot add the clip ") + phase);
    }
    set->rebuild();
    return root->addUserData(set, nullptr) == P_OK || Fail("cannot attach the animation set");
}

// Makes a program of one piece of Cg source. The entry point is fixed to "main", so any source
// handed in, including the ones given to MakeGroup by its callers, must name its function that
// way.
PShaderProgram* Writer::MakeProgram(const char* name, const char* source, int32_t kind)
{
    auto* program = Make<PShaderProgram>(name);
    if (!program)
        return nullptr;
    PResult result = P_OK;
    PShaderProgramCode* code = program->addCode(&result);
    // The length passed includes the string's closing zero, hence the one added to strlen.
    if (!code ||
        code->setCode(source, uint32_t(std::strlen(source) + 1), findShaderCodeType("CgSource"), kind, 0) !=
            P_OK ||
        code->setCodeEntry("main") != P_OK) {
        Fail(std::string("cannot give ") + name + " its code");
        return nullptr;
    }
    return program;
}

// A group drawing screen positions with texture coordinates; "texBase" is
// its first parameter, then the named float4 colours and floats of a text
// line when asked for.
PShaderGroup* Writer::MakeGroup(const char* name, bool blended,
                                const std::vector<const char*>& extraParameters, bool worldSpace,
                                const char* pixelSource)
{
    // Lays out a group with its two streams, its parameters and one pass. Its stream names must
    // equal the input names of the vertex program that is chosen further down: "ScreenVertex" goes
    // with clip-space quads and text lines, "Vertex" with world-space quads. The same flag,
    // worldSpace, picks both, which keeps them in step.
    PResult result = P_OK;
    PShaderGroup* group = createShaderGroup(m_database, name, &result);
    if (!group) {
        Fail(std::string("cannot make the shader group ") + name);
        return nullptr;
    }
    const int32_t float1 = int32_t(getDataTypeIndex("float"));
    const int32_t float4 = int32_t(getDataTypeIndex("float4"));
    // The counts are set before the entries they make room for, and the chain stops at the first
    // step that fails. The parameter count is one more than the extra names, because "texBase"
    // takes index 0.
    bool made =
        group->setParameterStreamCount(2) == P_OK &&
        (worldSpace
             ? group->setParameterStream(0, "Vertex", PRenderDataType::vertex())
             : group->setParameterStream(0, "ScreenVertex", PRenderDataType::screenVertex())) == P_OK &&
        group->setParameterStream(1, "ST", PRenderDataType::st()) == P_OK &&
        group->setParameterCount(uint32_t(1 + extraParameters.size())) == P_OK &&
        group->setParameterDefinition(0, "texBase", PShaderParameterType::kTexture, int32_t(kNoDataType)) ==
            P_OK;
    // The type is read off the name: one that begins with "col" becomes a float4 colour and any
    // other a single float. The text group's five names thus give two colours at indices 1 and 2
    // and three floats at 3 to 5. A new colour parameter without that prefix would be laid out as
    // one float.
    for (size_t i = 0; made && i < extraParameters.size(); ++i) {
        const bool colour = std::strncmp(extraParameters[i], "col", 3) == 0;
        made = group->setParameterDefinition(uint32_t(i + 1), extraParameters[i],
                                             colour ? PShaderParameterType::kColor : 0,
                                             colour ? float4 : float1) == P_OK;
    }
    made = made && group->setPassCount(1) == P_OK;
    if (!made) {
        Fail(std::string("cannot lay out the shader group ") + name);
        return nullptr;
    }
    // Pass 0 exists only because the pass count was set to 1 above.
    PShaderGroupPass* pass = group->getPass(0);
    PShaderProgram* vertex = MakeProgram((std::string(name) + "Vertex").c_str(),
                                         worldSpace ? kWorldVertexSource : kVertexSource, kVertexProgram);
    // A text line's group draws its colour through the glyphs' coverage.
    const bool text = !extraParameters.empty() && std::strcmp(extraParameters[0], "colTextColor") == 0;
    // The text program wins over a source given by the caller, and it is chosen by the first extra
    // name alone. The character's group begins with "colDiffuseLightColor0" and so gets the source
    // it passes in.
    PShaderProgram* pixel =
        MakeProgram((std::string(name) + "Pixel").c_str(),
                    text ? kTextPixelSource : (pixelSource ? pixelSource : kPixelSource), kPixelProgram);
    // Depth is neither tested nor written, so what covers what is decided by the order of drawing
    // and not by distance. That is why overlapping parts are split between opaque and blended
    // groups.
    if (!vertex || !pixel || pass->setVertexProgram(group, vertex, nullptr) != P_OK ||
        pass->setFragmentProgram(group, pixel, nullptr) != P_OK ||
        pass->setDepthTest(false, PShaderGroupPass::LESS) != P_OK || pass->setDepthMask(false) != P_OK ||
        (blended &&
         pass->setBlend(true, PShaderGroupPass::SRC_ALPHA, PShaderGroupPass::ONE_MINUS_SRC_ALPHA) != P_OK)) {
        Fail(std::string("cannot set up the pass of ") + name);
        return nullptr;
    }
    // Blended groups ask for their instances to be sorted, while opaque ones do not. Two
    // rectangles that overlap should therefore go through the blended group, at different depths,
    // when one has to lie over the other.
    group->setInstancesRequireSorting(blended);
    group->updatePassMask();
    return group;
}

// Fills the background's texture with a checker of two opaque colours, kTextureSize texels wide
// and high.
PTexture* Writer::MakeTexture()
{
    auto* texture = Make<PTexture>(kTextureName);
    if (!texture)
        return nullptr;
    texture->setAutomipmap(false);
    // Nearest texels: the checker keeps its two colours on the screen.
    texture->setMinFilter(0);
    texture->setMagFilter(0);
    if (texture->initialize2D(kTextureSize, kTextureSize, PTexelFormat::kU8x4, 1) != P_OK) {
        Fail("cannot size the texture");
        return nullptr;
    }
    auto* texels = static_cast<uint8_t*>(texture->getImageData(0, 0));
    if (!texels) {
        Fail("the texture holds no texels");
        return nullptr;
    }
    for (uint32_t y = 0; y < kTextureSize; ++y) {
        for (uint32_t x = 0; x < kTextureSize; ++x) {
            // The sum of the two cell numbers is even on one colour's cells and odd on the
            // other's. With cells of 8 texels, for instance, the texel (9, 3) lies in cell (1, 0),
            // whose sum is 1, so it takes the second colour, and (9, 10) in cell (1, 1) takes the
            // first again.
            const uint8_t* colour = kBackgroundColours[((x / kCheckerSize) + (y / kCheckerSize)) % 2];
            // Rows follow each other without padding, four bytes to a texel. The product is taken
            // in size_t so that it is not bound to 32 bits.
            uint8_t* texel = texels + (size_t(y) * kTextureSize + x) * 4;
            texel[0] = colour[0];
            texel[1] = colour[1];
            texel[2] = colour[2];
            texel[3] = 255;
        }
    }
    return texture;
}

// The background goes through an unblended group, unlike the lamp, the title and the sky box, and
// is thus drawn under them although none of them tests depth.
bool Writer::AddBackground(PNode* root)
{
    PShaderGroup* group = MakeGroup("ScreenSpaceTextured", false, {});
    PTexture* texture = MakeTexture();
    if (!group || !texture)
        return false;
    // Left, right, bottom and top in clip space: the whole screen, whatever its size in pixels.
    constexpr float kScreen[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
    PSegmentSet* set = MakeNamedQuad(kScreen, "Background");
    if (!set)
        return false;
    PResult result = P_OK;
    auto* node = createChild<PRenderNode>(root, kBackgroundName, &result);
    auto* instance = Make<PRenderStreamInstance>("BackgroundInstance");
    PShaderInstance* shader = createShaderInstance(m_database, "BackgroundShader", group, &result);
    if (!node || !instance || !shader || !SetColladaName(node))
        return Fail("cannot make the background");
    // This is the binding sequence of the drawn quads in this code. The source count makes room
    // for the source, and the stream count of 2 matches the two streams that MakeGroup declares.
    // The streams are resolved only when both the data source and the shader instance are in
    // place, and the instance joins its node last, complete.
    if (shader->setTextureParameter("texBase", texture, 0, nullptr) != P_OK ||
        instance->setSourceCount(1) != P_OK || instance->setSource(0, set->getSegment(0), nullptr) != P_OK ||
        instance->setIndices(set->getSegment(0), nullptr) != P_OK ||
        instance->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) != P_OK ||
        instance->setStreamCount(2) != P_OK || instance->resolveStreamSources(true) != P_OK ||
        node->addRenderInstance(instance) != P_OK)
        return Fail("cannot bind the background");
    return true;
}

// The quads, each renamed at once (<prefix>Quad, Source, Stream<i>,
// Block<i>): the unique names the engine gives follow a counter that other
// objects made first (in this database or another, in this build or the one
// before) would move on, from one build to the next.
PSegmentSet* Writer::MakeNamedQuad(const float box[4], const std::string& prefix)
{
    // The box is given as left, right, bottom, top in clip units, the order in which
    // FillQuickTimeEventHud reads kPromptBox for its pixels too. The prefix "TitleLamp" yields
    // "TitleLampQuad", "TitleLampSource", "TitleLampStream0" and so on, so two quads of one
    // database need different prefixes to stay apart by name.
    PResult result = P_OK;
    PSegmentSet* set =
        Extra::createCameraSpaceSegmentSet(m_database, box[0], box[1], box[2], box[3], &result);
    if (!set) {
        Fail("cannot make the quad " + prefix);
        return nullptr;
    }
    PRenderDataSource* source = set->getSegment(0);
    bool named = source && set->setName((prefix + "Quad").c_str()) == P_OK &&
                 source->setName((prefix + "Source").c_str()) == P_OK;
    for (uint32_t i = 0; named && i < source->getStreamCount(); ++i) {
        PRenderStream* stream = source->getStream(i);
        const std::string index = std::to_string(i);
        // A stream without a data block is accepted, whereas a missing stream or a refused name
        // counts as a failure.
        named = stream && stream->setName((prefix + "Stream" + index).c_str()) == P_OK &&
                (!stream->getDataBlock() ||
                 stream->getDataBlock()->setName((prefix + "Block" + index).c_str()) == P_OK);
    }
    if (!named) {
        Fail("cannot name the quad " + prefix);
        return nullptr;
    }
    return set;
}

// A small texture of one opaque colour, with nearest texels.
PTexture* Writer::MakeSolidTexture(const char* name, const uint8_t colour[3])
{
    // Since its 16 texels are alike, the texture coordinates of the quad that shows it do not
    // matter. It is used for quads tinted by their texture and, in FillBookBackPage, as an object
    // of its own.
    auto* texture = Make<PTexture>(name);
    if (!texture)
        return nullptr;
    texture->setAutomipmap(false);
    texture->setMinFilter(0);
    texture->setMagFilter(0);
    constexpr uint32_t kSize = 4;
    // The texels are asked for once here as part of the test, so that the loop below never writes
    // through a null pointer.
    if (texture->initialize2D(kSize, kSize, PTexelFormat::kU8x4, 1) != P_OK || !texture->getImageData(0, 0)) {
        Fail(std::string("cannot size ") + name);
        return nullptr;
    }
    auto* texels = static_cast<uint8_t*>(texture->getImageData(0, 0));
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        texels[i * 4] = colour[0];
        texels[i * 4 + 1] = colour[1];
        texels[i * 4 + 2] = colour[2];
        texels[i * 4 + 3] = 255;
    }
    return texture;
}

// A quad of the lamp's colour (a texture of its own of one opaque colour),
// drawn through a blended group so that it comes after the background.
bool Writer::AddLamp(PNode* root)
{
    // Needs m_lampQuad, which Fill makes beforehand. The quad is in clip space, so the lamp keeps
    // its place on the screen whatever the camera does.
    PShaderGroup* group = MakeGroup("ScreenSpaceTexturedOver", true, {});
    PTexture* texture = MakeSolidTexture("TitleLampTexture", kLampColour);
    if (!group || !texture)
        return Fail("cannot make the lamp's texture");
    PSegmentSet* set = m_lampQuad;
    if (!set)
        return Fail("the lamp has no quad");
    PResult result = P_OK;
    auto* node = createChild<PRenderNode>(root, kLampName, &result);
    auto* instance = Make<PRenderStreamInstance>("TitleLampInstance");
    PShaderInstance* shader = createShaderInstance(m_database, "TitleLampShader", group, &result);
    if (!node || !instance || !shader || !SetColladaName(node))
        return Fail("cannot make the lamp");
    if (shader->setTextureParameter("texBase", texture, 0, nullptr) != P_OK ||
        instance->setSourceCount(1) != P_OK || instance->setSource(0, set->getSegment(0), nullptr) != P_OK ||
        instance->setIndices(set->getSegment(0), nullptr) != P_OK ||
        instance->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) != P_OK ||
        instance->setStreamCount(2) != P_OK || instance->resolveStreamSources(true) != P_OK ||
        node->addRenderInstance(instance) != P_OK)
        return Fail("cannot bind the lamp");
    return true;
}

bool Writer::AddTitle(PNode* root)
{
    // The order matters: AddTextLine creates the object "TitleLine" from the prefix "Title", and
    // ColourLine then looks it up by that name.
    return AddTextLine(root, kTitleName, "Title", kTitleLineHeight) && ColourLine("TitleLine", kTitleColour);
}

// A render node with one text instance ("<prefix>Line") drawn through the
// blended text group.
bool Writer::AddTextLine(PNode* root, const char* nodeName, const std::string& prefix, float lineHeight,
                         PRenderNode** made)
{
    // The group is made for the first line and kept for the later ones. "colTextColor" has to stay
    // first in the list, because MakeGroup recognises a text group by it and would otherwise give
    // the lines the plain texture program.
    if (!m_textGroup)
        m_textGroup = MakeGroup("ScreenSpaceText", true,
                                {"colTextColor", "colShadowColor", "fOffsetX", "fOffsetY", "bShadowVisible"});
    PShaderGroup* group = m_textGroup;
    if (!group)
        return false;
    PResult result = P_OK;
    auto* node = createChild<PRenderNode>(root, nodeName, &result);
    PShaderInstance* shader =
        createShaderInstance(m_database, (prefix + "LineShader").c_str(), group, &result);
    auto* line = Make<PTextKadris>((prefix + "Line").c_str());
    if (!node || !shader || !line || !SetColladaName(node))
        return Fail(std::string("cannot make ") + nodeName);
    // The line's height is in virtual units: the camera's projection scales it
    // and the width the string's aspect gives it alike, so the glyphs keep
    // their shape. (An unscaled line is measured in clip units, whose x and y
    // differ on a wide screen: its text came out stretched across.)
    if (lineHeight != kUnscaledLine) {
        line->setScale(true);
        line->setLineHeight(lineHeight > 0.0f ? lineHeight : kFallbackLineHeight);
    }
    if (line->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) != P_OK ||
        line->postClone() != P_OK || node->addRenderInstance(line) != P_OK)
        return Fail(std::string("cannot bind the line of ") + nodeName);
    // The node is handed out only once the line is bound, so after a failure the caller's pointer
    // keeps the value it had.
    if (made)
        *made = node;
    return true;
}

// A sky box node under "Root" carrying a quad of kSkyBoxColour (its own
// blended group, so that it comes after the background).
bool Writer::AddSkyBox(PNode* root)
{
    // The steps are those of AddLamp, with a PSkyBoxNode in place of a plain render node. The quad
    // made by Fill is checked further down, together with the new objects.
    PShaderGroup* group = MakeGroup("SkyBoxOver", true, {});
    PTexture* texture = MakeSolidTexture("SkyBoxTexture", kSkyBoxColour);
    if (!group || !texture)
        return Fail("cannot make the sky box's texture");
    PSegmentSet* set = m_skyBoxQuad;
    PResult result = P_OK;
    auto* node = createChild<Extra::PSkyBoxNode>(root, kSkyBoxName, &result);
    auto* instance = Make<PRenderStreamInstance>("SkyBoxInstance");
    PShaderInstance* shader = createShaderInstance(m_database, "SkyBoxShader", group, &result);
    if (!set || !node || !instance || !shader || !SetColladaName(node))
        return Fail("cannot make the sky box");
    if (shader->setTextureParameter("texBase", texture, 0, nullptr) != P_OK ||
        instance->setSourceCount(1) != P_OK || instance->setSource(0, set->getSegment(0), nullptr) != P_OK ||
        instance->setIndices(set->getSegment(0), nullptr) != P_OK ||
        instance->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) != P_OK ||
        instance->setStreamCount(2) != P_OK || instance->resolveStreamSources(true) != P_OK ||
        node->addRenderInstance(instance) != P_OK)
        return Fail("cannot bind the sky box");
    return true;
}

// A square of kQuadSize in the x/z plane, made with the lamp's quad before
// any other geometry and named at once (see MakeNamedQuad).
PSegmentSet* Writer::MakeWorldQuad(const char* name, float halfWidth, float halfHeight)
{
    // Makes four corners and two triangles in the plane y = 0, where x runs to the right and z
    // upwards. The half sizes are built into the vertices, so the node that draws the quad needs
    // only a translation.
    const std::string prefix = name;
    // Two streams, as the lamp's quad has: the engine's unique names for
    // them never move its name counter on.
    const PDataBlock::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float2"), PRenderDataType::st()},
    };
    PResult result = P_OK;
    // Room for 4 vertices, 6 indices and 2 streams in one segment. The unsigned short format has
    // to match the type of the triangles array, which is copied in byte by byte below.
    PSegmentSet* set = Extra::createSegmentSet(m_database, (prefix + "Quad").c_str(), 4, 6,
                                               PRenderIndexSource::kFormatUShort, PPrimitiveType::kTriangles,
                                               2, streams, &result);
    PRenderDataSource* source = set ? set->getSegment(0) : nullptr;
    PRenderIndexSource* indices = source ? source->getIndexSource() : nullptr;
    if (!indices || !source->getStream(0) || !source->getStream(1)) {
        Fail("cannot make the quad of " + prefix);
        return nullptr;
    }
    const float w = halfWidth;
    const float h = halfHeight;
    // The corners go lower left, upper left, upper right, lower right, and the two triangles share
    // the diagonal from the first to the third. For half sizes 1 and 0.6 they are (-1, 0, -0.6),
    // (-1, 0, 0.6), (1, 0, 0.6) and (1, 0, -0.6). The texture coordinates follow the same order,
    // with the second one rising with z.
    const float positions[12] = {-w, 0.0f, -h, -w, 0.0f, h, w, 0.0f, h, w, 0.0f, -h};
    const float coordinates[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
    // The copies rely on the order of the streams array: stream 0 holds three floats a vertex, 48
    // bytes in all, and stream 1 two floats, 32 bytes. Swapping the entries there without swapping
    // these lines would mix positions and coordinates.
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), positions, sizeof positions);
    std::memcpy(source->getStream(1)->getDataBlock()->getData(), coordinates, sizeof coordinates);
    std::memcpy(indices->getIndices(), triangles, sizeof triangles);
    // The range is worked out from the indices themselves, so it has to wait until they are copied
    // in; here it spans 0 to 3.
    indices->computeIndexRange();
    bool named = source->setName((prefix + "Source").c_str()) == P_OK &&
                 (!source->getIndexSource() ||
                  source->getIndexSource()->setName((prefix + "Indices").c_str()) == P_OK);
    for (uint32_t i = 0; named && i < source->getStreamCount(); ++i) {
        PRenderStream* stream = source->getStream(i);
        const std::string index = std::to_string(i);
        named = stream && stream->setName((prefix + "Stream" + index).c_str()) == P_OK &&
                (!stream->getDataBlock() ||
                 stream->getDataBlock()->setName((prefix + "Block" + index).c_str()) == P_OK);
    }
    if (!named) {
        Fail("cannot make the quad of " + prefix);
        return nullptr;
    }
    return set;
}

// A render node drawing the quad in the colour, with its COLLADA name.
PRenderNode* Writer::AddWorldQuad(PNode* parent, PShaderGroup* group, PSegmentSet* set, const char* name,
                                  const uint8_t colour[3])
{
    // The group is shared between quads, but the texture and the shader instance are the quad's
    // own, named after it. This is how two quads of one group can differ in colour.
    const std::string prefix = name;
    PTexture* texture = MakeSolidTexture((prefix + "Texture").c_str(), colour);
    // A null set is turned away without a reason because the step that should have made it has
    // given one.
    if (!texture || !set)
        return nullptr;
    PResult result = P_OK;
    auto* node = createChild<PRenderNode>(parent, name, &result);
    auto* instance = Make<PRenderStreamInstance>((prefix + "Instance").c_str());
    PShaderInstance* shader = createShaderInstance(m_database, (prefix + "Shader").c_str(), group, &result);
    if (!node || !instance || !shader || !SetColladaName(node)) {
        Fail("cannot make " + prefix);
        return nullptr;
    }
    PRenderDataSource* source = set->getSegment(0);
    if (shader->setTextureParameter("texBase", texture, 0, nullptr) != P_OK ||
        instance->setSourceCount(1) != P_OK || instance->setSource(0, source, nullptr) != P_OK ||
        instance->setIndices(source, nullptr) != P_OK ||
        instance->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) != P_OK ||
        instance->setStreamCount(2) != P_OK || instance->resolveStreamSources(true) != P_OK ||
        node->addRenderInstance(instance) != P_OK) {
        Fail("cannot bind " + prefix);
        return nullptr;
    }
    return node;
}

// The marker below "Root" at its start, and the stand below the scene root
// at the origin with the "ControlledNodes" template that puts it under
// "Root" at its place (the matrix's rows are the transform's columns: the
// translation is floats 12-14).
bool Writer::AddWorldQuads(PNode* sceneRoot, PNode* root)
{
    // This group is not stored in m_overGroup, although AddRectangle uses the same name for its
    // blended group. Fill draws no rectangles, so the two do not meet; a scene that needs both
    // kinds should share one group.
    PShaderGroup* group = MakeGroup("WorldTexturedOver", true, {}, true);
    if (!group)
        return false;
    PRenderNode* marker = AddWorldQuad(root, group, m_markerQuad, kMarkerName, kMarkerColour);
    PRenderNode* stand = AddWorldQuad(sceneRoot, group, m_standQuad, kStandName, kStandColour);
    if (!marker || !stand)
        return false;
    // The marker is placed by its own transform, below "Root". The stand is left without one,
    // since its place travels in the template made next.
    Matrix4 start = Matrix4::constructIdentity();
    start.setTranslation(Vector3::constructXYZ(kMarkerStart[0], kMarkerStart[1], kMarkerStart[2]));
    marker->setLocalTransform(start);
    PUserAttributeList* controlled = MakeList("StandTemplate", 4);
    if (!controlled || !SetText(controlled, 0, "Template", "ControlledNodes") ||
        !SetText(controlled, 1, "ObjectName", kStandName) ||
        !SetText(controlled, 2, "ControlledNodeParent", kRootName))
        return Fail("cannot make the \"ControlledNodes\" template");
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, kStandPlace[0], kStandPlace[1], kStandPlace[2],
                        1};
    PUserAttribute* placement = controlled->getAttribute(3);
    placement->setSemantic(PUserAttributeSemantic::findOrCreate("ControlledNodeMatrix"));
    if (placement->setMatrix(matrix) != P_OK || sceneRoot->addUserData(controlled, nullptr) != P_OK)
        return Fail("cannot store the stand's placement");
    return true;
}

// Writes the title screen. The templates and the clips come first, then the four quads, then the
// nodes that draw them.
bool Writer::Fill()
{
    auto* sceneRoot = Make<PRootNode>("IBack");
    if (!sceneRoot || m_database->addRootNode(sceneRoot) != P_OK)
        return Fail("cannot make the scene root");
    PResult result = P_OK;
    PNode* root = createChild<PNode>(sceneRoot, kRootName, &result);
    if (!root)
        return Fail("cannot make \"Root\"");
    if (!SetColladaName(root) || !AddTemplates(sceneRoot) || !AddAnimations(root))
        return false;
    // Each quad is made only if the one before it was, so a last pointer that is not null vouches
    // for all four.
    m_lampQuad = MakeNamedQuad(kLampBox, "TitleLamp");
    m_skyBoxQuad = m_lampQuad ? MakeNamedQuad(kSkyBoxBox, "SkyBox") : nullptr;
    m_markerQuad = m_skyBoxQuad ? MakeWorldQuad(kMarkerName) : nullptr;
    m_standQuad = m_markerQuad ? MakeWorldQuad(kStandName) : nullptr;
    // The background is added first, which also means that the title's text node is not the first
    // child of "Root", a place from which a text node does not load back.
    return m_standQuad && AddBackground(root) && AddLamp(root) && AddTitle(root) && AddSkyBox(root) &&
           AddWorldQuads(sceneRoot, root);
}

// Finds the line by its object name, "<prefix>Line", and not by its node's name. It can only run
// after AddTextLine has put the line into the database. An object of another type under that name
// is reported as missing too.
bool Writer::ColourLine(const char* lineName, const uint8_t colour[3])
{
    PObject* object = m_database->findObject(lineName);
    PTextKadris* line = object ? asTextKadris(object) : nullptr;
    if (!line)
        return Fail(std::string("no line ") + lineName);
    line->setColor(colour[0], colour[1], colour[2], 255);
    return true;
}

// Writes the subtitle screen step by step instead of through MakeScreen, because the empty
// "SubtitleFrame" is put below "Root" before the rest and the line is made unscaled.
bool Writer::FillSubtitleScreen(Layout& layout)
{
    auto* sceneRoot = Make<PRootNode>("HCut");
    if (!sceneRoot || m_database->addRootNode(sceneRoot) != P_OK)
        return Fail("cannot make the scene root");
    PResult result = P_OK;
    PNode* root = createChild<PNode>(sceneRoot, kRootName, &result);
    if (!root)
        return Fail("cannot make \"Root\"");
    PUserAttributeList* animation = MakeList("AnimationRootTemplate", 2);
    if (!animation || !SetText(animation, 0, "Template", "Animation_Root") ||
        !SetText(animation, 1, "ObjectName", kRootName) || sceneRoot->addUserData(animation, nullptr) != P_OK)
        return Fail("cannot make the \"Animation_Root\" template");
    // A node before the line: a scene whose text node is the first child
    // of its parent does not load back (the engine's loader answers 6).
    if (!createChild<PNode>(root, "SubtitleFrame", &result))
        return Fail("cannot make \"SubtitleFrame\"");
    // Set by AddTextLine inside the chain below. The "&&" order guarantees that AddBox is reached
    // only when the line exists.
    PRenderNode* line = nullptr;
    // AddBox returns nothing, so the comma and the true after it let it stand as the last link of
    // the chain. Its half height is the font size, which makes the box twice the font size high,
    // as for the other text lines of this code.
    return SetColladaName(root) &&
           AddTextTemplate(sceneRoot, "SubtitleTemplate", kSubtitleZone, "NONE", kSubtitleFontSize,
                           kSubtitleWidth) &&
           AddAnimations(root) && AddTextLine(root, kSubtitleZone, "Subtitle", kUnscaledLine, &line) &&
           ColourLine("SubtitleLine", kSubtitleColour) &&
           (AddBox(layout, line, kSubtitleWidth * 0.5f, float(kSubtitleFontSize)), true);
}

// Gives back two nodes: the scene root through the reference, where the screen's templates are
// attached, and "Root" as the result, below which its nodes go. The reference is written even when
// the call fails, so only the returned pointer tells success.
PNode* Writer::MakeScreen(const char* sceneName, PNode*& sceneRoot, float turnSeconds)
{
    sceneRoot = Make<PRootNode>(sceneName);
    // The reference is of the base type PNode, while addRootNode takes the root type; the cast is
    // sound because a PRootNode was stored in it just above.
    if (!sceneRoot || m_database->addRootNode(static_cast<PRootNode*>(sceneRoot)) != P_OK) {
        Fail("cannot make the scene root");
        return nullptr;
    }
    PResult result = P_OK;
    PNode* root = createChild<PNode>(sceneRoot, kRootName, &result);
    PUserAttributeList* animation = MakeList("AnimationRootTemplate", 2);
    if (!root || !animation || !SetText(animation, 0, "Template", "Animation_Root") ||
        !SetText(animation, 1, "ObjectName", kRootName) ||
        sceneRoot->addUserData(animation, nullptr) != P_OK || !SetColladaName(root) ||
        !AddAnimations(root, turnSeconds)) {
        Fail("cannot make \"Root\"");
        return nullptr;
    }
    return root;
}

// Makes the node that the question and the answers hang from, with four clips named
// "PointRoot_RightToCenter" and the like, so that the whole page slides as one. The template goes
// to the scene root but the clips to the node itself, as with "Root".
PNode* Writer::AddPointRoot(PNode* sceneRoot, PNode* parent)
{
    constexpr char kPointRoot[] = "PointRoot";
    PResult result = P_OK;
    PNode* point = createChild<PNode>(parent, kPointRoot, &result);
    PUserAttributeList* animation = MakeList("PointRootTemplate", 2);
    auto* set = Make<PAnimationSet>("PointRootAnimations");
    if (!point || !animation || !set || !SetText(animation, 0, "Template", "Animation_Root") ||
        !SetText(animation, 1, "ObjectName", kPointRoot) ||
        sceneRoot->addUserData(animation, nullptr) != P_OK || !SetColladaName(point)) {
        Fail("cannot make \"PointRoot\"");
        return nullptr;
    }
    // Right is +x. The node has no transform of its own, so at rest it stands at the centre, where
    // the two slides inward end and the two outward begin. The boxes that AddBox takes for its
    // children are therefore those of the page standing still.
    const Vector3 centre = Vector3::constructXYZ(0.0f, 0.0f, 0.0f);
    const Vector3 right = Vector3::constructXYZ(kSlideDistance, 0.0f, 0.0f);
    const Vector3 left = Vector3::constructXYZ(-kSlideDistance, 0.0f, 0.0f);
    const struct {
        const char* name;
        Vector3 from, to;
    } slides[] = {{"RightToCenter", right, centre},
                  {"CenterToRight", centre, right},
                  {"LeftToCenter", left, centre},
                  {"CenterToLeft", centre, left}};
    for (const auto& slide : slides) {
        PAnimation* clip = MakeClip(std::string(kPointRoot) + "_" + slide.name, kPointRoot, slide.from,
                                    slide.to, kSlideSeconds);
        if (!clip || set->addAnimation(clip) != P_OK) {
            Fail(std::string("cannot add the slide ") + slide.name);
            return nullptr;
        }
    }
    set->rebuild();
    if (point->addUserData(set, nullptr) != P_OK) {
        Fail("cannot attach the slides");
        return nullptr;
    }
    return point;
}

// Makes a quad of the wanted size about its own centre and then moves its node to (x, y, z),
// measured from the parent. Since the quad lies in the x/z plane, y is its depth, and in the
// blended group it also decides the order of drawing.
PRenderNode* Writer::AddRectangle(PNode* parent, const char* name, float x, float z, float halfWidth,
                                  float halfHeight, const uint8_t colour[3], float y, bool over)
{
    // Opaque: drawn before the blended text lines over it.
    PShaderGroup*& group = over ? m_overGroup : m_rectangleGroup;
    // The group is a reference to the member, so the new group is remembered by this assignment.
    // If making it fails the member stays null, and the next call tries again.
    if (!group)
        group = MakeGroup(over ? "WorldTexturedOver" : "WorldTextured", over, {}, true);
    PSegmentSet* set = group ? MakeWorldQuad(name, halfWidth, halfHeight) : nullptr;
    PRenderNode* node = set ? AddWorldQuad(parent, group, set, name, colour) : nullptr;
    if (!node)
        return nullptr;
    Matrix4 place = Matrix4::constructIdentity();
    place.setTranslation(Vector3::constructXYZ(x, y, z));
    node->setLocalTransform(place);
    return node;
}

// Makes a text line in one go under a single name: the template "<name>Template" that points to
// the node, the node "<name>", and the line object "<name>Line", which is then coloured. The
// line's height is measured from the font at this size, and the template is made without a texture
// size.
PRenderNode* Writer::AddPlacedLine(PNode* sceneRoot, PNode* parent, const char* name, int32_t fontSize,
                                   float width, float x, float z, const uint8_t colour[3], const char* textId)
{
    const std::string prefix = name;
    PRenderNode* node = nullptr;
    if (!AddTextTemplate(sceneRoot, (prefix + "Template").c_str(), name, textId, fontSize, width) ||
        !AddTextLine(parent, name, prefix, NaturalLineHeight(fontSize), &node) ||
        !ColourLine((prefix + "Line").c_str(), colour))
        return nullptr;
    // The move comes after the line is made, and AddBox must be called after this function, since
    // it reads the place set here.
    Matrix4 place = Matrix4::constructIdentity();
    place.setTranslation(Vector3::constructXYZ(x, 0.0f, z));
    node->setLocalTransform(place);
    return node;
}

// Turns a place in virtual units into pixels. One unit is one pixel of the 1280 by 720 picture,
// the origin is its centre, and z points up while pixel rows count down. The dialogue box at (0,
// -250) with half sizes 480 and 80 has its centre at pixel (640, 610) and covers 160 to 1120
// across and 530 to 690 down.
void Writer::AddBox(Layout& layout, PNode* node, float halfWidth, float halfHeight) const
{
    // The transform was only just set, so the world matrix is brought up to date before it is
    // read; without this the box could be that of an earlier place.
    node->updateWorldMatrix();
    const Vector3 place = node->getWorldMatrix().getTranslation();
    const float x = 640.0f + place.x;
    const float y = 360.0f - place.z;
    // Edges are rounded to the nearest pixel and not cut to the picture, unlike those of the
    // world's boxes. A rectangle that reaches over the edge yields negative numbers or numbers
    // above 1280 or 720.
    layout.push_back(LayoutBox{node->getName(), int32_t(std::lround(x - halfWidth)),
                               int32_t(std::lround(y - halfHeight)), int32_t(std::lround(x + halfWidth)),
                               int32_t(std::lround(y + halfHeight))});
}

// The dialogue box low on the screen, its line over it.
constexpr float kDialogBoxPlace[2] = {0.0f, -250.0f};
constexpr float kDialogBoxHalf[2] = {480.0f, 80.0f};
constexpr int32_t kDialogFontSize = 32;
// Narrower than the box of 960 behind it, which leaves 30 units free on either side.
constexpr float kDialogLineWidth = 900.0f;
// The page at the centre: the question at its top, the answers below.
constexpr float kPageHalf[2] = {400.0f, 250.0f};
constexpr float kQuestionPlace = 180.0f;
constexpr int32_t kQuestionFontSize = 32;
// Also narrower than the page, whose full width is 800; the question and the answers share it.
constexpr float kLineWidth = 720.0f;
constexpr float kFirstAnswerPlace = 80.0f;
constexpr float kAnswerStep = 80.0f;
constexpr int32_t kAnswerFontSize = 28;
constexpr uint8_t kAnswerColour[3] = {255, 255, 255};

// Writes the box and one line at the same place. The line's layout box, 900 wide and twice 32
// high, covers 190 to 1090 across and 578 to 642 down, inside that of the dialogue box.
bool Writer::FillDialogBox(Layout& layout)
{
    PNode* sceneRoot = nullptr;
    PNode* root = MakeScreen("HDialog", sceneRoot);
    if (!root)
        return false;
    // The box first: a text node that is its parent's first child does not load back.
    PRenderNode* box = AddRectangle(root, "DialogBox", kDialogBoxPlace[0], kDialogBoxPlace[1],
                                    kDialogBoxHalf[0], kDialogBoxHalf[1], kDialogBoxColour);
    PRenderNode* line = box ? AddPlacedLine(sceneRoot, root, "TextField", kDialogFontSize, kDialogLineWidth,
                                            kDialogBoxPlace[0], kDialogBoxPlace[1], kDialogTextColour)
                            : nullptr;
    if (!line)
        return false;
    AddBox(layout, box, kDialogBoxHalf[0], kDialogBoxHalf[1]);
    AddBox(layout, line, kDialogLineWidth * 0.5f, float(kDialogFontSize));
    return true;
}

// The rectangles first: a text node that is its parent's first child does
// not load back.
bool Writer::FillPlainScreen(const char* sceneName, const std::vector<ScreenRectangle>& rectangles,
                             const std::vector<ScreenLine>& lines, Layout& layout)
{
    PNode* sceneRoot = nullptr;
    PNode* root = MakeScreen(sceneName, sceneRoot);
    // Both causes return false, but the message is only stored when the screen itself was made. A
    // screen without rectangles is refused because its first line would become the first child of
    // "Root".
    if (!root || rectangles.empty())
        return root && Fail("a screen needs a rectangle before its lines");
    // The layout gets the rectangles in the order given and then the lines in theirs. Rectangles
    // marked "over" go to the blended group and the others to the opaque one; here they all have
    // depth 0.
    for (const ScreenRectangle& rectangle : rectangles) {
        PRenderNode* node = AddRectangle(root, rectangle.name, rectangle.x, rectangle.z, rectangle.halfWidth,
                                         rectangle.halfHeight, rectangle.colour, 0.0f, rectangle.over);
        if (!node)
            return false;
        AddBox(layout, node, rectangle.halfWidth, rectangle.halfHeight);
    }
    for (const ScreenLine& line : lines) {
        PRenderNode* node =
            AddPlacedLine(sceneRoot, root, line.name, line.fontSize, line.width, line.x, line.z, line.colour);
        if (!node)
            return false;
        AddBox(layout, node, line.width * 0.5f, float(line.fontSize));
    }
    return true;
}

// The page's node gets an empty node, "QuestionFrame", before the text, for no other purpose than
// to keep the text from being its parent's first child. The line then stands at z = 180, so its
// box covers 280 to 1000 across and 148 to 212 down.
bool Writer::FillQuestionScreen(Layout& layout)
{
    PNode* sceneRoot = nullptr;
    PNode* root = MakeScreen("HQuestion", sceneRoot);
    PNode* point = root ? AddPointRoot(sceneRoot, root) : nullptr;
    PResult result = P_OK;
    PRenderNode* line = point && createChild<PNode>(point, "QuestionFrame", &result)
                            ? AddPlacedLine(sceneRoot, point, "Question_Text", kQuestionFontSize, kLineWidth,
                                            0.0f, kQuestionPlace, kQuestionColour)
                            : nullptr;
    if (!line)
        return false;
    AddBox(layout, line, kLineWidth * 0.5f, float(kQuestionFontSize));
    return true;
}

bool Writer::FillChoiceScreen(Layout& layout)
{
    PNode* sceneRoot = nullptr;
    PNode* root = MakeScreen("HMultipleChoice", sceneRoot);
    PNode* point = root ? AddPointRoot(sceneRoot, root) : nullptr;
    // The page doubles as the first child that the text lines after it need, so no empty frame
    // node is required here.
    PRenderNode* page =
        point ? AddRectangle(point, "Page", 0.0f, 0.0f, kPageHalf[0], kPageHalf[1], kPageColour) : nullptr;
    if (!page)
        return false;
    AddBox(layout, page, kPageHalf[0], kPageHalf[1]);
    // The answers stand at z = 80, 0, -80 and -160, that is at the pixel rows 280, 360, 440 and
    // 520. With a font size of 28 the first box runs from 252 to 308 and the second from 332 to
    // 388, so neighbours stay apart, and the last one ends at 548, inside the page's bottom edge
    // at 610.
    for (int32_t answer = 0; answer < 4; ++answer) {
        const std::string name = "Answer" + std::to_string(answer) + "_Text";
        PRenderNode* line = AddPlacedLine(sceneRoot, point, name.c_str(), kAnswerFontSize, kLineWidth, 0.0f,
                                          kFirstAnswerPlace - kAnswerStep * float(answer), kAnswerColour);
        if (!line)
            return false;
        AddBox(layout, line, kLineWidth * 0.5f, float(kAnswerFontSize));
    }
    return true;
}

// Writes one prompt as a quad in clip space. As its corners lie in the vertices and its node stays
// at the origin, AddBox could not tell its place; the layout is worked out from kPromptBox
// instead.
bool Writer::FillQuickTimeEventHud(Layout& layout)
{
    PNode* sceneRoot = nullptr;
    PNode* root = MakeScreen("HQuickTimeEvent", sceneRoot);
    if (!root)
        return false;
    PShaderGroup* group = MakeGroup("ScreenSpaceTexturedOver", true, {});
    PTexture* texture = group ? MakeSolidTexture("QteButton1Texture", kPromptColour) : nullptr;
    PSegmentSet* set = texture ? MakeNamedQuad(kPromptBox, kPromptName) : nullptr;
    if (!set)
        return Fail("cannot make the prompt's quad");
    PResult result = P_OK;
    auto* node = createChild<PRenderNode>(root, kPromptName, &result);
    auto* instance = Make<PRenderStreamInstance>("QteButton1Instance");
    PShaderInstance* shader = createShaderInstance(m_database, "QteButton1Shader", group, &result);
    if (!node || !instance || !shader || !SetColladaName(node))
        return Fail("cannot make the prompt");
    if (shader->setTextureParameter("texBase", texture, 0, nullptr) != P_OK ||
        instance->setSourceCount(1) != P_OK || instance->setSource(0, set->getSegment(0), nullptr) != P_OK ||
        instance->setIndices(set->getSegment(0), nullptr) != P_OK ||
        instance->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) != P_OK ||
        instance->setStreamCount(2) != P_OK || instance->resolveStreamSources(true) != P_OK ||
        node->addRenderInstance(instance) != P_OK)
        return Fail("cannot bind the prompt");
    // Clip x from -1 to 1 becomes 0 to 1280 and clip y, which points up, becomes 720 to 0, so the
    // box's last number, its top, gives the smaller row. A box of {-0.1, 0.1, -0.2, 0.2} would
    // give left 576, top 288, right 704 and bottom 432.
    layout.push_back(LayoutBox{kPromptName, int32_t(std::lround((kPromptBox[0] + 1.0f) * 640.0f)),
                               int32_t(std::lround((1.0f - kPromptBox[3]) * 360.0f)),
                               int32_t(std::lround((kPromptBox[1] + 1.0f) * 640.0f)),
                               int32_t(std::lround((1.0f - kPromptBox[2]) * 360.0f))});
    return true;
}

// The room's places: the cameras at y = -kCameraWide and -kCameraClose
// looking along +y; the wall and the floor far behind, the box before them.
constexpr float kCameraWide = 9.0f;
constexpr float kCameraClose = 6.0f;
constexpr float kRoomDepth = 12.0f;
// Inside both cameras' views: the rasteriser draws no triangle that reaches
// behind the screen's edges far.
constexpr float kRoomHalfWidth = 13.0f;
// The height of the wall and of the floor alike: the wall takes z from 0 to 7 and the floor from
// -7 to 0, both upright at the room's depth.
constexpr float kRoomHeight = 7.0f;
constexpr float kBoxHalf[2] = {1.0f, 0.6f};
constexpr float kBoxPlace[2] = {2.0f, -1.0f};
constexpr float kLidHalfHeight = 0.2f;

// Writes two cameras, the backdrop and a box with a lid, then computes by projection where the lid
// and a character would appear. The character is no object of this scene; her outline is taken
// from the same kAnnaQuad that FillCharacter builds her mesh from, so the two stay in agreement.
bool Writer::FillCutsceneScene(Layout& layout)
{
    auto* sceneRoot = Make<PRootNode>("Cut_Demo");
    if (!sceneRoot || m_database->addRootNode(sceneRoot) != P_OK)
        return Fail("cannot make the scene root");
    PResult result = P_OK;
    // A turn of 90 degrees about x: the camera's view (-z) along +y, its up along +z.
    Matrix4 turn = Matrix4::constructIdentity();
    // The columns are where the camera's own axes point. Its view is along minus its z axis, so
    // minus column 2, (0, 1, 0), is the direction it looks in, and column 1, (0, 0, 1), is its up.
    turn.setCol1(Vector4::constructXYZW(0.0f, 0.0f, 1.0f, 0.0f));
    turn.setCol2(Vector4::constructXYZW(0.0f, -1.0f, 0.0f, 0.0f));
    PCameraNode* cameras[2] = {};
    const struct {
        const char* node;
        const char* name;
        float distance;
    } views[] = {{"CamWide", "Cam_Wide", kCameraWide}, {"CamClose", "Cam_Close", kCameraClose}};
    for (int32_t i = 0; i < 2; ++i) {
        cameras[i] = createChild<PCameraNode>(sceneRoot, views[i].node, &result);
        PUserAttributeList* list =
            cameras[i] ? MakeList((std::string(views[i].node) + "Attributes").c_str(), 1) : nullptr;
        if (!list || !SetText(list, 0, "COLLADANodeName", views[i].name) ||
            cameras[i]->addUserData(list, nullptr) != P_OK)
            return Fail(std::string("cannot make the camera ") + views[i].name);
        // Starts from the turn and replaces only the translation, which puts the cameras at y = -9
        // and -6, looking towards the wall at y = 12.
        Matrix4 place = turn;
        place.setTranslation(Vector3::constructXYZ(0.0f, -views[i].distance, 0.0f));
        cameras[i]->setLocalTransform(place);
    }
    if (!AddRectangle(sceneRoot, "Wall", 0.0f, kRoomHeight * 0.5f, kRoomHalfWidth, kRoomHeight * 0.5f,
                      kWallColour, kRoomDepth) ||
        !AddRectangle(sceneRoot, "Floor", 0.0f, -kRoomHeight * 0.5f, kRoomHalfWidth, kRoomHeight * 0.5f,
                      kFloorColour, kRoomDepth))
        return false;
    // The box: its animated object's node, the body and the lid's node over it.
    PNode* box = createChild<PNode>(sceneRoot, "Box", &result);
    PUserAttributeList* animation = box ? MakeList("BoxTemplate", 2) : nullptr;
    if (!animation || !SetText(animation, 0, "Template", "Animation_Root") ||
        !SetText(animation, 1, "ObjectName", "Box") || sceneRoot->addUserData(animation, nullptr) != P_OK ||
        !SetColladaName(box))
        return Fail("cannot make the box");
    // Everything below "Box" is placed relative to this point, (2, 0, -1), so the lid and the body
    // move along when kBoxPlace changes.
    Matrix4 boxPlace = Matrix4::constructIdentity();
    boxPlace.setTranslation(Vector3::constructXYZ(kBoxPlace[0], 0.0f, kBoxPlace[1]));
    box->setLocalTransform(boxPlace);
    auto* boxSet = Make<PAnimationSet>("BoxAnimations");
    // The clip names "Lid" as its target before that node is made further down. It holds the
    // translation at the origin for 1 s, which equals the lid's place at rest, so playing it
    // leaves the lid where it is.
    PAnimation* rest = boxSet ? MakeClip("Box_Rest", "Lid") : nullptr;
    if (!rest || boxSet->addAnimation(rest) != P_OK)
        return Fail("cannot make the box's clip");
    boxSet->rebuild();
    if (box->addUserData(boxSet, nullptr) != P_OK)
        return Fail("cannot attach the box's clip");
    if (!AddRectangle(box, "BoxBody", 0.0f, 0.0f, kBoxHalf[0], kBoxHalf[1], kBoxColour, 0.0f, true))
        return false;
    PNode* lid = createChild<PNode>(box, "Lid", &result);
    if (!lid || !SetColladaName(lid))
        return Fail("cannot make the lid");
    // The face is centred 0.6 + 0.2 = 0.8 above the box's centre, so it sits on the body's top
    // edge, at (2, -0.1, -0.2) in the world. The depth of -0.1 brings it nearer to the cameras
    // than the body, and the sorted group therefore draws it after the body.
    PRenderNode* face = AddRectangle(lid, "LidFace", 0.0f, kBoxHalf[1] + kLidHalfHeight, kBoxHalf[0],
                                     kLidHalfHeight, kLidColour, -0.1f, true);
    if (!face)
        return false;
    // The lid's boxes through "Cam_Close", closed and lifted.
    PCameraNode* close = cameras[1];
    // The view-projection is built from the aspect and the world matrix, so both come first. The
    // aspect is that of the picture for which the boxes are meant.
    close->setAspect(1280.0f / 720.0f);
    close->updateWorldMatrix();
    close->updateViewProjection();
    face->updateWorldMatrix();
    const Vector3 centre = face->getWorldMatrix().getTranslation();
    // The lift is added to z before projecting, so "Lid_Open" is the box of the same face kLidLift
    // higher. Nothing in the scene is moved for it.
    for (const auto& [name, lift] : {std::pair{"Lid_Closed", 0.0f}, std::pair{"Lid_Open", kLidLift}}) {
        float corners[2][2] = {};
        for (int32_t corner = 0; corner < 2; ++corner) {
            // Corner 0 is the upper left one and corner 1 the lower right: the sign is added to x
            // but subtracted from z, because z points up while pixel rows count down. The corners
            // thus come out as left, top, right, bottom.
            const float sign = corner == 0 ? -1.0f : 1.0f;
            const Vector4 clip = close->getViewProjection().multiplyVector4(Vector4::constructXYZW(
                centre.x + sign * kBoxHalf[0], centre.y, centre.z + lift - sign * kLidHalfHeight, 1.0f));
            // The division by w gives the perspective; the rest maps -1 to 1 onto the pixels. A
            // point with x / w = 0.25 falls on column 800.
            corners[corner][0] = (clip.x / clip.w + 1.0f) * 640.0f;
            corners[corner][1] = (1.0f - clip.y / clip.w) * 360.0f;
        }
        layout.push_back(LayoutBox{name, int32_t(std::lround(corners[0][0])),
                                   int32_t(std::lround(corners[0][1])), int32_t(std::lround(corners[1][0])),
                                   int32_t(std::lround(corners[1][1]))});
    }
    // Anna's body through "Cam_Wide", she standing at the origin.
    PCameraNode* wide = cameras[0];
    wide->setAspect(1280.0f / 720.0f);
    wide->updateWorldMatrix();
    wide->updateViewProjection();
    float corners[2][2] = {};
    for (int32_t corner = 0; corner < 2; ++corner) {
        // kAnnaQuad is read as left, right, bottom, top. Corner 0 takes entries 0 and 3, the upper
        // left, and corner 1 takes entries 1 and 2, the lower right.
        const Vector4 clip = wide->getViewProjection().multiplyVector4(
            Vector4::constructXYZW(kAnnaQuad[corner], 0.0f, kAnnaQuad[3 - corner], 1.0f));
        corners[corner][0] = (clip.x / clip.w + 1.0f) * 640.0f;
        corners[corner][1] = (1.0f - clip.y / clip.w) * 360.0f;
    }
    layout.push_back(LayoutBox{kCharacterName, int32_t(std::lround(corners[0][0])),
                               int32_t(std::lround(corners[0][1])), int32_t(std::lround(corners[1][0])),
                               int32_t(std::lround(corners[1][1]))});
    return true;
}

// The character's pixel program: the texture's texels tinted by the first
// light's colour (the colour the device's stand-in draws with).
const char kCharacterPixelSource[] = "float4 main(float2 ST : TEXCOORD0, uniform sampler2D texBase,\n"
                                     "            uniform float4 colDiffuseLightColor0 : COLOR) : COLOR\n"
                                     "{ return tex2D(texBase, ST) * colDiffuseLightColor0; }\n";

// Writes the character as a flat quad under a scene root that bears her name, with an empty
// animation set, a body node, two point lights and the mesh.
bool Writer::FillCharacter()
{
    auto* sceneRoot = Make<PRootNode>(kCharacterName);
    if (!sceneRoot || m_database->addRootNode(sceneRoot) != P_OK || !SetColladaName(sceneRoot))
        return Fail("cannot make the scene root");
    // The set holds no clip: her scene carries one on its root, but nothing in it moves her.
    auto* set = Make<PAnimationSet>("AnnaSet");
    if (!set)
        return false;
    set->rebuild();
    PResult result = P_OK;
    PNode* body = createChild<PNode>(sceneRoot, "AnnaBody", &result);
    if (sceneRoot->addUserData(set, nullptr) != P_OK || !body || !SetColladaName(body))
        return Fail("cannot make her body");
    // One light is pure red and the other pure blue, so the colour that her body takes on shows
    // which of them was used.
    const struct {
        const char* name;
        float colour[4];
    } lights[] = {{"Anna_Omni01", {1.0f, 0.0f, 0.0f, 1.0f}}, {"Anna_Omni02", {0.0f, 0.0f, 1.0f, 1.0f}}};
    for (const auto& light : lights) {
        auto* node = createChild<PLightNode>(sceneRoot, light.name, &result);
        if (!node || !SetColladaName(node))
            return Fail(std::string("cannot make the light ") + light.name);
        node->setLightType(PLightNode::kPoint);
        node->setColor(
            Vector4::constructXYZW(light.colour[0], light.colour[1], light.colour[2], light.colour[3]));
    }
    // The four extra names make five parameters with "texBase": three colours and one plain float,
    // "bGreyscale", which is laid out but given no value below.
    PShaderGroup* group =
        MakeGroup("AnnaCharacterGroup", true,
                  {"colDiffuseLightColor0", "colDiffuseLightColor1", "colAmbientColor", "bGreyscale"}, true,
                  kCharacterPixelSource);
    // White texels leave the light's colour unchanged in the pixel program's product, so the quad
    // shows exactly that colour; with the red set below it starts out red.
    const uint8_t white[3] = {255, 255, 255};
    PTexture* texture = group ? MakeSolidTexture("AnnaTexture", white) : nullptr;
    const float halfWidth = (kAnnaQuad[1] - kAnnaQuad[0]) * 0.5f;
    const float halfHeight = (kAnnaQuad[3] - kAnnaQuad[2]) * 0.5f;
    PSegmentSet* quad = texture ? MakeWorldQuad("AnnaMesh", halfWidth, halfHeight) : nullptr;
    auto* mesh = quad ? createChild<PRenderNode>(sceneRoot, "AnnaMesh", &result) : nullptr;
    auto* instance = mesh ? Make<PRenderStreamInstance>("AnnaMeshInstance") : nullptr;
    PShaderInstance* shader =
        instance ? createShaderInstance(m_database, "AnnaSkin", group, &result) : nullptr;
    // Each object above is made only if the previous one was, so this one pointer stands for the
    // group, the texture, the quad, the mesh and the instance as well.
    if (!shader || !SetColladaName(mesh))
        return Fail("cannot make her body's mesh");
    const Vector4 red = Vector4::constructXYZW(1.0f, 0.0f, 0.0f, 1.0f);
    PRenderDataSource* source = quad->getSegment(0);
    if (shader->setTextureParameter("texBase", texture, 0, nullptr) != P_OK ||
        shader->setVectorParameter("colDiffuseLightColor0", red, 0) != P_OK ||
        shader->setVectorParameter("colDiffuseLightColor1", red, 0) != P_OK ||
        shader->setVectorParameter("colAmbientColor", red, 0) != P_OK ||
        instance->setSourceCount(1) != P_OK || instance->setSource(0, source, nullptr) != P_OK ||
        instance->setIndices(source, nullptr) != P_OK ||
        instance->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) != P_OK ||
        instance->setStreamCount(2) != P_OK || instance->resolveStreamSources(true) != P_OK ||
        mesh->addRenderInstance(instance) != P_OK)
        return Fail("cannot bind her body's mesh");
    // The quad was made about its own centre, so the node carries it to the middle of kAnnaQuad.
    // Edges of {-1, 1, 0, 4} would give half sizes 1 and 2 and the place (0, 0, 2), with her feet
    // at z = 0.
    Matrix4 place = Matrix4::constructIdentity();
    place.setTranslation(Vector3::constructXYZ((kAnnaQuad[0] + kAnnaQuad[1]) * 0.5f, 0.0f,
                                               (kAnnaQuad[2] + kAnnaQuad[3]) * 0.5f));
    mesh->setLocalTransform(place);
    // The name in this template is that of the shader instance "AnnaSkin", not of a node, so
    // renaming the instance above means renaming it here too.
    PUserAttributeList* normal = MakeList("AnnaSkinTemplate", 2);
    if (!normal || !SetText(normal, 0, "Template", "CharacterNormal") ||
        !SetText(normal, 1, "ObjectName", "AnnaSkin") || sceneRoot->addUserData(normal, nullptr) != P_OK)
        return Fail("cannot make the \"CharacterNormal\" template");
    return true;
}

// The world "W1": the cameras' places (x, y, z; each looking along +y),
// the back wall's depth, its halves' centres and half sizes, and the
// items' places and half sizes; all inside the views, as the cutscene's
// room (the rasteriser drops triangles that reach far behind the edges).
constexpr float kView0Place[3] = {0.0f, -9.0f, 0.0f};
constexpr float kView1Place[3] = {6.0f, -1.0f, 0.0f};
constexpr float kWorldWallDepth = 12.0f;
constexpr float kWorldWallX[2] = {-6.0f, 6.0f};
// With centres at -6 and 6 and a half width of 6, the halves meet at x = 0 without a gap and
// together span -12 to 12.
constexpr float kWorldWallHalf[2] = {6.0f, 5.0f};
constexpr float kClockPlace[3] = {-5.0f, 6.0f, 1.0f};
constexpr float kClockHalf[2] = {1.0f, 1.0f};
constexpr float kDoorPlace[3] = {9.5f, 8.0f, -1.0f};
constexpr float kDoorHalf[2] = {1.2f, 2.5f};
constexpr float kViewClipSeconds = 1.0f;

// An item is three nodes: the one named after it, which holds the place and the "LDItem"
// template's name, and below it the visible "<name>Face" and the invisible "<name>Pick". The pick
// quad is the one listed as interactive. As both children hang from the item, moving it moves what
// is seen and what is picked together.
PNode* Writer::AddWorldItem(PNode* sceneRoot, const char* name, const float place[3], float halfWidth,
                            float halfHeight, const uint8_t colour[3])
{
    const std::string prefix = name;
    PResult result = P_OK;
    PNode* item = createChild<PNode>(sceneRoot, name, &result);
    PUserAttributeList* ldItem = item ? MakeList((prefix + "ItemTemplate").c_str(), 2) : nullptr;
    if (!ldItem || !SetColladaName(item) || !SetText(ldItem, 0, "Template", "LDItem") ||
        !SetText(ldItem, 1, "ObjectName", name) || sceneRoot->addUserData(ldItem, nullptr) != P_OK) {
        Fail("cannot make the item " + prefix);
        return nullptr;
    }
    Matrix4 at = Matrix4::constructIdentity();
    at.setTranslation(Vector3::constructXYZ(place[0], place[1], place[2]));
    item->setLocalTransform(at);
    if (!AddRectangle(item, (prefix + "Face").c_str(), 0.0f, 0.0f, halfWidth, halfHeight, colour, 0.0f, true))
        return nullptr;
    // The pick quad: the face's place, no shader instance (nothing drawn).
    const std::string pickName = prefix + "Pick";
    // A second quad of the same size, since the face's own is named and bound for drawing. Its
    // instance gets a source and indices but no shader instance, so it has no streams to count or
    // resolve either.
    PSegmentSet* set = MakeWorldQuad(pickName.c_str(), halfWidth, halfHeight);
    auto* pick = set ? createChild<PRenderNode>(item, pickName.c_str(), &result) : nullptr;
    auto* instance = pick ? Make<PRenderStreamInstance>((pickName + "Instance").c_str()) : nullptr;
    PUserAttributeList* interactive = instance ? MakeList((pickName + "Template").c_str(), 2) : nullptr;
    PRenderDataSource* source = set ? set->getSegment(0) : nullptr;
    if (!interactive || !SetColladaName(pick) || !SetText(interactive, 0, "Template", "InteractiveNodes") ||
        !SetText(interactive, 1, "ObjectName", pickName.c_str()) ||
        sceneRoot->addUserData(interactive, nullptr) != P_OK || instance->setSourceCount(1) != P_OK ||
        instance->setSource(0, source, nullptr) != P_OK || instance->setIndices(source, nullptr) != P_OK ||
        pick->addRenderInstance(instance) != P_OK) {
        Fail("cannot make the pick quad of " + prefix);
        return nullptr;
    }
    // The bounds are given by hand from the same half sizes as the quad. They have no thickness in
    // y, like the quad itself.
    pick->setBounds(Vector3::constructXYZ(-halfWidth, 0.0f, -halfHeight),
                    Vector3::constructXYZ(halfWidth, 0.0f, halfHeight));
    return item;
}

// Writes the two views, the clip between them, the walls and the three items, and then projects
// those that the tests look for. The boxes come last, since they need the cameras placed.
bool Writer::FillWorldScene(Layout& layout)
{
    auto* sceneRoot = Make<PRootNode>("W1");
    if (!sceneRoot || m_database->addRootNode(sceneRoot) != P_OK)
        return Fail("cannot make the scene root");
    PResult result = P_OK;
    // A turn of 90 degrees about x: the camera's view (-z) along +y, its up along +z.
    Matrix4 turn = Matrix4::constructIdentity();
    turn.setCol1(Vector4::constructXYZW(0.0f, 0.0f, 1.0f, 0.0f));
    turn.setCol2(Vector4::constructXYZW(0.0f, -1.0f, 0.0f, 0.0f));
    // Each view: a rig node (the view's animated object, at the origin),
    // the camera below it at the view's place; both carry the view's name,
    // found as an animated object and as a camera.
    const struct {
        const char* name;
        const float* place;
    } views[] = {{"View0", kView0Place}, {"View1", kView1Place}};
    PCameraNode* cameras[2] = {};
    PNode* rigs[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
        const std::string name = views[i].name;
        // Rig and camera have node names of their own, "View0Rig" and "View0Camera", but the same
        // stored name "View0". The template and the clip refer to the rig by its node name.
        rigs[i] = createChild<PNode>(sceneRoot, (name + "Rig").c_str(), &result);
        cameras[i] =
            rigs[i] ? createChild<PCameraNode>(rigs[i], (name + "Camera").c_str(), &result) : nullptr;
        PUserAttributeList* rigName = cameras[i] ? MakeList((name + "RigAttributes").c_str(), 1) : nullptr;
        PUserAttributeList* cameraName = rigName ? MakeList((name + "CameraAttributes").c_str(), 1) : nullptr;
        PUserAttributeList* animation = cameraName ? MakeList((name + "RigTemplate").c_str(), 2) : nullptr;
        if (!animation || !SetText(rigName, 0, "COLLADANodeName", views[i].name) ||
            !SetText(cameraName, 0, "COLLADANodeName", views[i].name) ||
            rigs[i]->addUserData(rigName, nullptr) != P_OK ||
            cameras[i]->addUserData(cameraName, nullptr) != P_OK ||
            !SetText(animation, 0, "Template", "Animation_Root") ||
            !SetText(animation, 1, "ObjectName", (name + "Rig").c_str()) ||
            sceneRoot->addUserData(animation, nullptr) != P_OK)
            return Fail("cannot make the view " + name);
        Matrix4 place = turn;
        // The rig stays at the origin, so the camera's place below it is its place in the world
        // until a clip moves the rig.
        place.setTranslation(Vector3::constructXYZ(views[i].place[0], views[i].place[1], views[i].place[2]));
        cameras[i]->setLocalTransform(place);
        cameras[i]->setAspect(1280.0f / 720.0f);
    }
    // View1's rig has no clip of its own: an empty set.
    auto* still = Make<PAnimationSet>("View1RigAnimations");
    if (!still)
        return false;
    still->rebuild();
    if (rigs[1]->addUserData(still, nullptr) != P_OK)
        return Fail("cannot attach the set of View1");
    // "View0ToView1": View0's rig carries its camera to View1's place.
    auto* set = Make<PAnimationSet>("View0RigAnimations");
    // The clip moves the rig by the difference of the views and not to the second one's place,
    // because the camera already stands at the first below it. The difference is (6, 8, 0): the
    // camera at (0, -9, 0) ends at (6, -1, 0), which is View1.
    const Vector3 to = Vector3::constructXYZ(kView1Place[0] - kView0Place[0], kView1Place[1] - kView0Place[1],
                                             kView1Place[2] - kView0Place[2]);
    PAnimation* clip = set ? MakeClip("View0ToView1", "View0Rig", Vector3::constructXYZ(0.0f, 0.0f, 0.0f), to,
                                      kViewClipSeconds)
                           : nullptr;
    if (!clip || set->addAnimation(clip) != P_OK)
        return Fail("cannot make the clip View0ToView1");
    set->rebuild();
    if (rigs[0]->addUserData(set, nullptr) != P_OK)
        return Fail("cannot attach the clip View0ToView1");
    const char* const wallNames[2] = {"WallLeft", "WallRight"};
    for (int32_t i = 0; i < 2; ++i)
        if (!AddRectangle(sceneRoot, wallNames[i], kWorldWallX[i], 0.0f, kWorldWallHalf[0], kWorldWallHalf[1],
                          kWorldWallColours[i], kWorldWallDepth))
            return false;
    if (!AddWorldItem(sceneRoot, "Clock", kClockPlace, kClockHalf[0], kClockHalf[1], kClockColour) ||
        !AddWorldItem(sceneRoot, "Door", kDoorPlace, kDoorHalf[0], kDoorHalf[1], kDoorColour))
        return false;
    // The mini-game's safe (KdDemoMiniGameScene.h).
    using KdDemoMiniGameScene::kSafeHalf;
    using KdDemoMiniGameScene::kSafePlace;
    if (!AddWorldItem(sceneRoot, KdDemoMiniGameScene::kSafeName, kSafePlace, kSafeHalf[0], kSafeHalf[1],
                      KdDemoMiniGameScene::kSafeColour))
        return false;
    // The boxes as each camera shows them, cut to the picture.
    const auto project = [&](PCameraNode* camera, const char* name, float x, float y, float z,
                             float halfWidth, float halfHeight) {
        // Refreshed at each call, so the result does not depend on which camera was used before or
        // on whether its matrices were ever worked out.
        camera->updateWorldMatrix();
        camera->updateViewProjection();
        float corners[2][2] = {};
        for (int32_t corner = 0; corner < 2; ++corner) {
            const float sign = corner == 0 ? -1.0f : 1.0f;
            // Upper left first, then lower right, as for the lid's boxes. The rectangle is taken
            // as facing the camera at the single depth y, so two corners are enough to bound it.
            const Vector4 clip = camera->getViewProjection().multiplyVector4(
                Vector4::constructXYZW(x + sign * halfWidth, y, z - sign * halfHeight, 1.0f));
            // An edge outside the view is moved to the picture's border: x / w = -1.2 would be
            // column -128 and becomes 0. A rectangle wholly outside would shrink to a box without
            // width or height, so only what a view really shows should be listed below.
            corners[corner][0] = std::min(std::max((clip.x / clip.w + 1.0f) * 640.0f, 0.0f), 1280.0f);
            corners[corner][1] = std::min(std::max((1.0f - clip.y / clip.w) * 360.0f, 0.0f), 720.0f);
        }
        layout.push_back(LayoutBox{name, int32_t(std::lround(corners[0][0])),
                                   int32_t(std::lround(corners[0][1])), int32_t(std::lround(corners[1][0])),
                                   int32_t(std::lround(corners[1][1]))});
    };
    project(cameras[0], "W1_WallLeft", kWorldWallX[0], kWorldWallDepth, 0.0f, kWorldWallHalf[0],
            kWorldWallHalf[1]);
    project(cameras[0], "W1_WallRight", kWorldWallX[1], kWorldWallDepth, 0.0f, kWorldWallHalf[0],
            kWorldWallHalf[1]);
    project(cameras[0], "W1_Clock", kClockPlace[0], kClockPlace[1], kClockPlace[2], kClockHalf[0],
            kClockHalf[1]);
    project(cameras[0], "W1_Door", kDoorPlace[0], kDoorPlace[1], kDoorPlace[2], kDoorHalf[0], kDoorHalf[1]);
    // View1 stands to the right and nearer to the wall, and only the right wall half and the
    // mini-game's item are listed for it. The names carry the view, so that they differ from those
    // of View0.
    project(cameras[1], "W1_View1_WallRight", kWorldWallX[1], kWorldWallDepth, 0.0f, kWorldWallHalf[0],
            kWorldWallHalf[1]);
    project(cameras[0], "W1_Safe", kSafePlace[0], kSafePlace[1], kSafePlace[2], kSafeHalf[0], kSafeHalf[1]);
    project(cameras[1], "W1_View1_Safe", kSafePlace[0], kSafePlace[1], kSafePlace[2], kSafeHalf[0],
            kSafeHalf[1]);
    return true;
}

// Writes the cursor as a square of kCursorSize units about the screen's centre. It reports no
// layout, for the drawn place of a cursor is not fixed by this scene.
bool Writer::FillSelectorScreen()
{
    PNode* sceneRoot = nullptr;
    PNode* root = MakeScreen("HSelector", sceneRoot);
    const float half = kCursorSize * 0.5f;
    if (!root || !AddRectangle(root, "NormalNode", 0.0f, 0.0f, half, half, kCursorColour, 0.0f, true))
        return false;
    // An object of its own in the database, tied to no node here and known only by its name. It
    // has one byte a texel, and its texels are not written by this code.
    auto* mask = Make<PTexture>("UVLampMask.dds");
    return mask && (mask->initialize2D(4, 4, PTexelFormat::kU8, 0) == P_OK || Fail("cannot size the mask"));
}

bool Writer::FillNotepadBook(Layout& layout)
{
    PNode* sceneRoot = nullptr;
    PNode* root = MakeScreen("HBook", sceneRoot);
    PRenderNode* page =
        root ? AddRectangle(root, "Background", 0.0f, 0.0f, kBookHalf[0], kBookHalf[1], kBookColour)
             : nullptr;
    if (!page)
        return false;
    AddBox(layout, page, kBookHalf[0], kBookHalf[1]);
    // AddBox stored the node's name, "Background", so the entry it has just appended is renamed;
    // this line must directly follow that call.
    layout.back().name = "Book_Background";
    return true;
}

// Adds only a texture, without a scene root or a node, so the database given to it holds the page
// as an image to be found by its name with ".dds" added.
bool Writer::FillBookBackPage(const char* name)
{
    return MakeSolidTexture((std::string(name) + ".dds").c_str(), kBookColour) != nullptr;
}

// The facts page: the list on the left, the fact's texts on the right.
constexpr float kFactListX = -300.0f;
constexpr float kFactListTop = 200.0f;
constexpr float kFactRowStep = 60.0f;
constexpr float kFactTextX = 240.0f;
constexpr float kFactTitleZ = 200.0f;
constexpr float kFactDescriptionZ = 100.0f;
constexpr int32_t kFactFontSize = 32;
// Both columns use this width: the list, centred at -300, covers the pixels 120 to 560 and the
// texts, centred at 240, cover 660 to 1100, so they do not touch.
constexpr float kFactLineWidth = 440.0f;
constexpr uint8_t kFactEntryColour[3] = {72, 40, 16};

// Writes the two texts and then the grid with its rows. The screen's node "List" has no transform,
// so the places of the rows below it are screen places, as AddBox needs them.
bool Writer::FillNotepadFactScreen(Layout& layout)
{
    PNode* sceneRoot = nullptr;
    PNode* root = MakeScreen("HNotepadFact", sceneRoot);
    if (!root)
        return false;
    PRenderNode* title = AddPlacedLine(sceneRoot, root, "HNFact_Title", kFactFontSize, kFactLineWidth,
                                       kFactTextX, kFactTitleZ, kFactTitleColour);
    PRenderNode* description =
        title ? AddPlacedLine(sceneRoot, root, "HNFact_Description", kFactFontSize, kFactLineWidth,
                              kFactTextX, kFactDescriptionZ, kFactTitleColour)
              : nullptr;
    if (!description)
        return false;
    AddBox(layout, title, kFactLineWidth * 0.5f, float(kFactFontSize));
    AddBox(layout, description, kFactLineWidth * 0.5f, float(kFactFontSize));
    // The grid "List": its node, its template, and a text cell a row, each
    // cell's "TextNode" template in the cell's own user data (which makes it
    // a text cell) and among the screen's (which makes the text control the
    // cell finds under its node).
    PResult result = P_OK;
    PNode* list = createChild<PNode>(root, "List", &result);
    PUserAttributeList* grid = list ? MakeList("ListGridTemplate", 4) : nullptr;
    if (!grid || !SetColladaName(list) || !SetText(grid, 0, "Template", "LDGrid") ||
        !SetText(grid, 1, "ObjectName", "List") || !SetText(grid, 2, "GridName", "List"))
        return Fail("cannot make the grid \"List\"");
    // The focused entry in the highlight's colour, the others in their own.
    PUserAttribute* highlight = grid->getAttribute(3);
    highlight->setSemantic(PUserAttributeSemantic::findOrCreate("Highlight"));
    // The attribute holds floats from 0 to 1, hence the division: a byte of 240 becomes about
    // 0.94. The fourth number makes the colour opaque.
    const float highlightColour[4] = {float(kFactHighlightColour[0]) / 255.0f,
                                      float(kFactHighlightColour[1]) / 255.0f,
                                      float(kFactHighlightColour[2]) / 255.0f, 1.0f};
    highlight->setVector(highlightColour);
    if (sceneRoot->addUserData(grid, nullptr) != P_OK)
        return Fail("cannot make the grid \"List\"");
    for (int32_t row = 0; row < kFactRows; ++row) {
        const std::string name = "HNFact_Entry" + std::to_string(row);
        PRenderNode* cell = nullptr;
        // AddPlacedLine is not used for the cells because it would attach the template to the
        // scene root only, while here it goes to the cell first. The steps otherwise match: the
        // same natural line height, and a colour given through the "<name>Line" object.
        if (!AddTextLine(list, name.c_str(), name, NaturalLineHeight(kFactFontSize), &cell) ||
            !ColourLine((name + "Line").c_str(), kFactEntryColour) ||
            !AddTextTemplate(cell, (name + "Template").c_str(), name.c_str(), "NONE", kFactFontSize,
                             kFactLineWidth))
            return false;
        // The list made a moment ago is fetched by its name and attached a second time. It stays a
        // single object with two holders, so the text's settings cannot differ between them.
        PObject* textTemplate = m_database->findObject((name + "Template").c_str());
        if (!textTemplate || sceneRoot->addUserData(textTemplate, nullptr) != P_OK)
            return Fail("cannot list the text of " + name + " among the screen's");
        PUserAttributeList* place = MakeList((name + "CellTemplate").c_str(), 5);
        if (!place || !SetText(place, 0, "Template", "LDGridCell") ||
            !SetText(place, 1, "ObjectName", name.c_str()) || !SetText(place, 2, "GridName", "List"))
            return Fail("cannot make the cell " + name);
        // The grid is one column wide: x is 0 throughout and y is the row, counted from the top.
        SetInt(place, 3, "CoordX", 0);
        SetInt(place, 4, "CoordY", row);
        if (sceneRoot->addUserData(place, nullptr) != P_OK)
            return Fail("cannot attach the cell " + name);
        // Row 0 stands at z = 200, which is pixel row 160, and each further row 60 lower, so row 2
        // is centred on pixel row 280. The transform has to be set before AddBox reads it.
        Matrix4 at = Matrix4::constructIdentity();
        at.setTranslation(Vector3::constructXYZ(kFactListX, 0.0f, kFactListTop - float(row) * kFactRowStep));
        cell->setLocalTransform(at);
        AddBox(layout, cell, kFactLineWidth * 0.5f, float(kFactFontSize));
    }
    return true;
}

} // namespace

// The colour comes from the parameter alone and the texture gives only its alpha, the glyph's
// coverage. With an opaque text colour, a texel of alpha 0.5 at a glyph's edge blends half of that
// colour with what lies behind. MakeGroup uses it for text groups.
const char kTextPixelSource[] =
    "float4 main(float2 ST : TEXCOORD0, uniform sampler2D texBase, uniform float4 colTextColor) : COLOR\n"
    "{ return float4(colTextColor.rgb, colTextColor.a * tex2D(texBase, ST).a); }\n";

// Fills the title screen. The error is cleared before the writer starts, since an old message left
// in it would keep a new one from being stored.
bool Fill(PDatabase* database, std::string& error)
{
    error.clear();
    if (!database) {
        error = "UI/IBack: no database";
        return false;
    }
    Writer writer(database, error, kFolder);
    return writer.Fill();
}

} // namespace KdDemoTitleScene

namespace KdDemoTitleScene {

namespace {

// The frame that the functions below share: it clears the error, refuses a null database and lends
// a writer to the function given. The writer lives for this one call, so its shader groups are not
// carried over to another database. The folder serves only as the prefix of the messages; nothing
// is written to disk here.
template <class Fill> bool FillScreen(PDatabase* database, const char* folder, std::string& error, Fill fill)
{
    error.clear();
    if (!database) {
        error = std::string(folder) + ": no database";
        return false;
    }
    Writer writer(database, error, folder);
    return fill(writer);
}

} // namespace

// As with the other functions that take a layout, boxes are appended and the layout is not
// cleared. Boxes of several screens can be gathered in one list, and after a failure the list may
// hold those that were added before it.
bool FillSubtitleScreen(PDatabase* database, Layout& layout, std::string& error)
{
    return FillScreen(database, kSubtitleFolder, error,
                      [&](Writer& writer) { return writer.FillSubtitleScreen(layout); });
}

// For callers who need the scene only; the boxes are worked out and dropped.
bool FillSubtitleScreen(PDatabase* database, std::string& error)
{
    Layout unused;
    return FillSubtitleScreen(database, unused, error);
}

bool FillQuickTimeEventHud(PDatabase* database, Layout& layout, std::string& error)
{
    return FillScreen(database, kQuickTimeEventFolder, error,
                      [&](Writer& writer) { return writer.FillQuickTimeEventHud(layout); });
}

bool FillCutsceneScene(PDatabase* database, Layout& layout, std::string& error)
{
    return FillScreen(database, kCutSceneFolder, error,
                      [&](Writer& writer) { return writer.FillCutsceneScene(layout); });
}

bool FillCharacter(PDatabase* database, std::string& error)
{
    return FillScreen(database, kCharacterFolder, error,
                      [&](Writer& writer) { return writer.FillCharacter(); });
}

bool FillDialogBox(PDatabase* database, Layout& layout, std::string& error)
{
    return FillScreen(database, kDialogFolder, error,
                      [&](Writer& writer) { return writer.FillDialogBox(layout); });
}

bool FillQuestionScreen(PDatabase* database, Layout& layout, std::string& error)
{
    return FillScreen(database, kQuestionFolder, error,
                      [&](Writer& writer) { return writer.FillQuestionScreen(layout); });
}

bool FillChoiceScreen(PDatabase* database, Layout& layout, std::string& error)
{
    return FillScreen(database, kChoiceFolder, error,
                      [&](Writer& writer) { return writer.FillChoiceScreen(layout); });
}

bool FillWorldScene(PDatabase* database, Layout& layout, std::string& error)
{
    return FillScreen(database, kWorldFolder, error,
                      [&](Writer& writer) { return writer.FillWorldScene(layout); });
}

bool FillSelectorScreen(PDatabase* database, std::string& error)
{
    return FillScreen(database, "UI/HSelector", error,
                      [&](Writer& writer) { return writer.FillSelectorScreen(); });
}

bool FillNotepadBook(PDatabase* database, Layout& layout, std::string& error)
{
    return FillScreen(database, "UI/HBook", error,
                      [&](Writer& writer) { return writer.FillNotepadBook(layout); });
}

// Shares the book screen's folder in its messages, since the page belongs to that screen, though
// it fills a database of its own when the caller gives one.
bool FillBookBackPage(PDatabase* database, const char* name, std::string& error)
{
    return FillScreen(database, "UI/HBook", error,
                      [&](Writer& writer) { return writer.FillBookBackPage(name); });
}

bool FillNotepadFactScreen(PDatabase* database, Layout& layout, std::string& error)
{
    return FillScreen(database, "UI/HNotepadFact", error,
                      [&](Writer& writer) { return writer.FillNotepadFactScreen(layout); });
}

// Takes its content from the caller. At least one rectangle is required, and the names must differ
// within the screen, for the objects of each entry are named after it and lines are found again by
// name.
bool FillPlainScreen(PDatabase* database, const char* folder, const char* sceneName,
                     const std::vector<ScreenRectangle>& rectangles, const std::vector<ScreenLine>& lines,
                     Layout& layout, std::string& error)
{
    return FillScreen(database, folder, error, [&](Writer& writer) {
        return writer.FillPlainScreen(sceneName, rectangles, lines, layout);
    });
}

// Writes a header and one line a box, with tabs between the fields and whole numbers in the order
// left, top, right, bottom. A name must contain neither a tab nor a line break, or ParseLayout
// would split it in the wrong place.
std::string FormatLayout(const Layout& layout)
{
    std::string text = "Name\tLeft\tTop\tRight\tBottom\n";
    for (const LayoutBox& box : layout)
        text += box.name + "\t" + std::to_string(box.left) + "\t" + std::to_string(box.top) + "\t" +
                std::to_string(box.right) + "\t" + std::to_string(box.bottom) + "\n";
    return text;
}

// Reads what FormatLayout writes. The old content is dropped first, and on a bad line the boxes
// read before it remain, so the layout counts only when the result is true. A header with no lines
// after it is valid and gives an empty layout.
bool ParseLayout(const std::string& text, Layout& layout)
{
    layout.clear();
    std::istringstream lines(text);
    std::string line;
    // The header must match to the last character, so a file saved with carriage returns is
    // refused here.
    if (!std::getline(lines, line) || line != "Name\tLeft\tTop\tRight\tBottom")
        return false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        LayoutBox box;
        // The name runs up to the first tab and may contain spaces; the numbers are then read one
        // after another. An empty line has no name and is a failure, but the line break that
        // closes the last box does not make one.
        if (!std::getline(fields, box.name, '\t') || box.name.empty() ||
            !(fields >> box.left >> box.top >> box.right >> box.bottom))
            return false;
        std::string rest;
        // Anything but white space after the fourth number is refused, so a line with an extra
        // column is not taken for a valid one.
        if (fields >> rest)
            return false;
        layout.push_back(box);
    }
    return true;
}

} // namespace KdDemoTitleScene

namespace KdDemoTitleScene {

// Holds the Writer by value. That class lives in this source's unnamed namespace and cannot be
// named elsewhere, so users of ScreenWriter only ever see a pointer to this struct.
struct ScreenWriter::Impl {
    Impl(PDatabase* database, std::string& error, const char* folder) : writer(database, error, folder) {}
    Writer writer;
};

// One writer serves all calls on this object, so its rectangles and lines share their shader
// groups. The database and the error must outlive it, and the error should be empty at the start,
// for it is not cleared here and a message already in it would hide later ones.
ScreenWriter::ScreenWriter(PDatabase* database, std::string& error, const char* folder)
    : m_impl(new Impl(database, error, folder))
{
}

ScreenWriter::~ScreenWriter()
{
    // Only the writer goes; the objects it made stay in the database.
    delete m_impl;
}

PNode* ScreenWriter::MakeScreen(const char* sceneName, PNode*& sceneRoot, float turnSeconds)
{
    return m_impl->writer.MakeScreen(sceneName, sceneRoot, turnSeconds);
}

PRenderNode* ScreenWriter::AddRectangle(PNode* parent, const char* name, float x, float z, float halfWidth,
                                        float halfHeight, const uint8_t colour[3], bool over)
{
    // The depth is fixed to 0, so rectangles made this way are told apart only by the over flag:
    // opaque ones lie below blended ones.
    return m_impl->writer.AddRectangle(parent, name, x, z, halfWidth, halfHeight, colour, 0.0f, over);
}

PRenderNode* ScreenWriter::AddLine(PNode* sceneRoot, PNode* parent, const char* name, const char* textId,
                                   int32_t fontSize, float width, float x, float z, const uint8_t colour[3])
{
    // The text's id moves from fourth place here to last place there, where it has a default. The
    // new node is returned, or null with the reason in the error string.
    return m_impl->writer.AddPlacedLine(sceneRoot, parent, name, fontSize, width, x, z, colour, textId);
}

bool ScreenWriter::Fail(const std::string& reason)
{
    // Lets the code that uses this class report its own failures by the same rules: the folder's
    // name goes in front and an earlier reason is kept.
    return m_impl->writer.Fail(reason);
}

} // namespace KdDemoTitleScene
