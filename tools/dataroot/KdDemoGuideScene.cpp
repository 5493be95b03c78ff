/*
 * Fills a caller's database with a small UI scene: a root node, hint templates made of two quads
 * and a text line, optional bare templates and optional anchor nodes. Fill clears the error string
 * and hands over to Writer, which makes the root, the two shader groups and the shared quad
 * geometry before the templates that link to them. A step that fails returns false or null, the
 * first reason stays in the error string, and objects made up to then remain in the database.
 * FillIcon stands apart and makes a single one-colour texture under the same error convention.
 */
#include "tools/dataroot/KdDemoGuideScene.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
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
#include "engine/render/text/PTextKadris.h"
#include "game/common/guide/GuideTables.h"
#include "tools/dataroot/KdDemoTitleScene.h"

using namespace Zaviz;

namespace KdDemoGuideScene {

namespace {

// The program kinds of the code handlers: vertex 1, pixel 2.
constexpr int32_t kVertexProgram = 1;
constexpr int32_t kPixelProgram = 2;

// Cg programs, their inputs named after the streams they read. The quads'
// corners are carried by the world-view-projection matrix; the text line
// gives its corners in clip space ("ScreenVertex"), which pass through.
const char kQuadVertexSource[] = "float4x4 worldViewProj : WORLDVIEWPROJECTION;\n"
                                 "void main(float4 Vertex : POSITION, float2 ST : TEXCOORD0,\n"
                                 "          out float4 oPosition : POSITION, out float2 oST : TEXCOORD0)\n"
                                 "{ oPosition = mul(worldViewProj, Vertex); oST = ST; }\n";
const char kTextVertexSource[] = "void main(float4 ScreenVertex : POSITION, float2 ST : TEXCOORD0,\n"
                                 "          out float4 oPosition : POSITION, out float2 oST : TEXCOORD0)\n"
                                 "{ oPosition = ScreenVertex; oST = ST; }\n";
// Returns the texel with its own alpha, which the pass's blend then uses. Only the quad group
// takes this source; the text group gets its pixel program from KdDemoTitleScene.
const char kPixelSource[] = "float4 main(float2 ST : TEXCOORD0, uniform sampler2D texBase) : COLOR\n"
                            "{ return tex2D(texBase, ST); }\n";

// The offset goes into the fourth column, whose w keeps the identity's 1, so a node is moved but
// neither turned nor scaled.
Matrix4 Translation(const Vector3& at)
{
    Matrix4 matrix = Matrix4::constructIdentity();
    matrix.col[3].x = at.x;
    matrix.col[3].y = at.y;
    matrix.col[3].z = at.z;
    return matrix;
}

// Holds what one fill shares between its steps. The group, quad and root pointers are null until
// Fill sets them, and the Add functions use them without a check, so they may run only after those
// steps of Fill have succeeded.
class Writer {
public:
    Writer(PDatabase* database, const Options& options, std::string& error)
        : m_database(database), m_options(options), m_error(error)
    {
    }

    bool Fill();

private:
    // Makes a named object in the database. On null the reason is already recorded, so a caller
    // only has to stop.
    template <class T> T* Make(const std::string& name)
    {
        T* object = createAndAddObject<T>(m_database, name.c_str());
        if (!object)
            Fail("cannot make " + name);
        return object;
    }
    // Returns false in every case, so that a caller can fail and return in one statement.
    bool Fail(const std::string& reason)
    {
        // Only the first reason is kept, as it is the closest to the cause. If an attribute list
        // cannot be sized inside AddNode, "cannot size ..." stays and the later "cannot make the
        // node ..." is dropped. This needs the string to be empty at the start, which the free
        // Fill sees to.
        if (m_error.empty())
            m_error = std::string(kFolder) + ": " + reason;
        return false;
    }
    // A list of attributes in the owner's user data: strings, then ints,
    // then floats.
    bool AddAttributes(PObject* owner, const std::string& listName,
                       const std::vector<std::pair<const char*, const char*>>& strings,
                       const std::vector<std::pair<const char*, int32_t>>& ints = {},
                       const std::vector<std::pair<const char*, float>>& floats = {});
    PNode* AddNode(PNode* parent, const std::string& name, const char* colladaName, const Vector3& at);
    PShaderProgram* MakeProgram(const std::string& name, const char* source, int32_t kind);
    PShaderGroup* MakeGroup(const char* name, const char* positionStream, PRenderDataType* positionType,
                            const char* vertexSource, const std::vector<const char*>& extraParameters);
    bool MakeQuad();
    bool AddQuad(PNode* parent, const std::string& name, const char* colladaName, const Vector3& at);
    bool AddText(PNode* parent, const std::string& name, const Vector3& at);
    bool AddHintTemplate(int32_t slotLayout);
    bool AddExtraTemplate(int32_t index);

    PDatabase* m_database;
    // Options and error are references to the caller's objects, so a Writer must not outlive them.
    const Options& m_options;
    std::string& m_error;
    // Parent of the templates and anchors, and also the owner of the text templates' attribute
    // lists.
    PRootNode* m_sceneRoot = nullptr;
    PShaderGroup* m_quadGroup = nullptr;
    PShaderGroup* m_textGroup = nullptr;
    // One geometry for every icon and gesture; AddQuad links to its first segment instead of
    // copying it.
    PSegmentSet* m_quad = nullptr;
};

bool Writer::AddAttributes(PObject* owner, const std::string& listName,
                           const std::vector<std::pair<const char*, const char*>>& strings,
                           const std::vector<std::pair<const char*, int32_t>>& ints,
                           const std::vector<std::pair<const char*, float>>& floats)
{
    // If Make fails, its own message is recorded first and the "cannot size" one below has no
    // effect.
    auto* list = Make<PUserAttributeList>(listName);
    if (!list || list->resize(uint32_t(strings.size() + ints.size() + floats.size())) != P_OK)
        return Fail("cannot size " + listName);
    // One index runs on through the three loops, so their order must match the order of the sum
    // given to resize. The text template has 6 strings, 4 ints and 2 floats: 12 entries, with
    // strings at 0 to 5, ints at 6 to 9 and floats at 10 and 11.
    uint32_t index = 0;
    for (const auto& [key, text] : strings) {
        PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(key));
        if (attribute->setString(text) != P_OK)
            return Fail("cannot fill " + listName);
    }
    for (const auto& [key, value] : ints) {
        PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(key));
        attribute->setInt(value);
    }
    for (const auto& [key, value] : floats) {
        PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(key));
        attribute->setFloat(value);
    }
    // Attached last, so the owner never gets a list that was only partly filled.
    return owner->addUserData(list, nullptr) == P_OK || Fail("cannot attach " + listName);
}

// A node carries two names. The object name is built to differ from node to node, while the
// COLLADANodeName attribute may repeat, as "Icon" does under each hint template. The place is
// relative to the parent, since it is set as the local transform.
PNode* Writer::AddNode(PNode* parent, const std::string& name, const char* colladaName, const Vector3& at)
{
    PResult result = P_OK;
    auto* node = createChild<PNode>(parent, name.c_str(), &result);
    if (!node || !AddAttributes(node, name + "Attributes", {{"COLLADANodeName", colladaName}})) {
        Fail("cannot make the node " + name);
        return nullptr;
    }
    node->setLocalTransform(Translation(at));
    return node;
}

PShaderProgram* Writer::MakeProgram(const std::string& name, const char* source, int32_t kind)
{
    auto* program = Make<PShaderProgram>(name);
    if (!program)
        return nullptr;
    PResult result = P_OK;
    PShaderProgramCode* code = program->addCode(&result);
    // The length counts the closing zero of the source as well. The entry is "main" for both
    // kinds, so a new Cg source has to name its function so.
    if (!code ||
        code->setCode(source, uint32_t(std::strlen(source) + 1), findShaderCodeType("CgSource"), kind, 0) !=
            P_OK ||
        code->setCodeEntry("main") != P_OK) {
        Fail("cannot give " + name + " its code");
        return nullptr;
    }
    return program;
}

// A blended group of one pass drawing a position stream with texture
// coordinates; "texBase" is its first parameter, then the named float4
// colours ("col...") and floats.
PShaderGroup* Writer::MakeGroup(const char* name, const char* positionStream, PRenderDataType* positionType,
                                const char* vertexSource, const std::vector<const char*>& extraParameters)
{
    PResult result = P_OK;
    PShaderGroup* group = createShaderGroup(m_database, name, &result);
    if (!group) {
        Fail(std::string("cannot make the shader group ") + name);
        return nullptr;
    }
    const int32_t float1 = int32_t(getDataTypeIndex("float"));
    const int32_t float4 = int32_t(getDataTypeIndex("float4"));
    // The counts are set before the entries they make room for, and the chain stops at the first
    // call that fails. The two streams here are the ones AddQuad later asks its instance to have.
    bool made = group->setParameterStreamCount(2) == P_OK &&
                group->setParameterStream(0, positionStream, positionType) == P_OK &&
                group->setParameterStream(1, "ST", PRenderDataType::st()) == P_OK &&
                group->setParameterCount(uint32_t(1 + extraParameters.size())) == P_OK &&
                group->setParameterDefinition(0, "texBase", PShaderParameterType::kTexture,
                                              int32_t(kNoDataType)) == P_OK;
    // Extra parameters start at 1, after texBase. For the text group that gives colTextColor 1,
    // colShadowColor 2, fOffsetX 3, fOffsetY 4 and bShadowVisible 5.
    for (size_t i = 0; made && i < extraParameters.size(); ++i) {
        // The type is read from the name alone: "colShadowColor" becomes a float4 colour, while
        // "fAlpha" and "bShadowVisible" both become a plain float. A colour whose name starts
        // otherwise would be laid out as one float.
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
    PShaderGroupPass* pass = group->getPass(0);
    PShaderProgram* vertex = MakeProgram(std::string(name) + "Vertex", vertexSource, kVertexProgram);
    // The text's group draws the line's colour through the glyphs' coverage.
    const bool text = !extraParameters.empty() && std::strcmp(extraParameters[0], "colTextColor") == 0;
    // The choice rests on colTextColor being the first extra parameter. With another name put
    // before it, the text group would get the plain texture program.
    PShaderProgram* pixel = MakeProgram(
        std::string(name) + "Pixel", text ? KdDemoTitleScene::kTextPixelSource : kPixelSource, kPixelProgram);
    // Depth is neither tested nor written, so the scene's depth does not hide these shapes. The
    // blend weighs the source by its alpha: at alpha 0.25 a pixel is a quarter of the new colour
    // and three quarters of what was there.
    if (!vertex || !pixel || pass->setVertexProgram(group, vertex, nullptr) != P_OK ||
        pass->setFragmentProgram(group, pixel, nullptr) != P_OK ||
        pass->setDepthTest(false, PShaderGroupPass::LESS) != P_OK || pass->setDepthMask(false) != P_OK ||
        pass->setBlend(true, PShaderGroupPass::SRC_ALPHA, PShaderGroupPass::ONE_MINUS_SRC_ALPHA) != P_OK) {
        Fail(std::string("cannot set up the pass of ") + name);
        return nullptr;
    }
    // As depth does not settle overlaps, the drawing order does, and blended shapes give another
    // result in another order.
    group->setInstancesRequireSorting(true);
    group->updatePassMask();
    return group;
}

// The icon and gesture quads' geometry, shared by every quad: a square of
// kIconSize from the node's origin to the right and down, as a triangle
// strip, the texture's row 0 at its upper edge.
bool Writer::MakeQuad()
{
    // Positions are stream 0 and texture coordinates stream 1. The values and components arrays
    // below follow the same order and must change with it.
    const PDataBlock::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float2"), PRenderDataType::st()},
    };
    PResult result = P_OK;
    m_quad = Extra::createSegmentSet(m_database, "GuideQuadGeometry", 4, 0, 0, PPrimitiveType::kTriangleStrip,
                                     2, streams, &result);
    PRenderDataSource* source = m_quad ? m_quad->getSegment(0) : nullptr;
    if (!source)
        return Fail("cannot make the quad");
    // Named at once: the unique names the engine gives follow a counter that
    // objects made before (in another database too) move on.
    if (source->setName("GuideQuadSource") != P_OK)
        return Fail("cannot name the quad");
    // AddQuad's bounds use the same kIconSize; if the shape changes here, the box there has to
    // follow.
    const float s = kIconSize;
    // The quad lies in the plane y = 0, with z upwards. Its corners in x and z are (0, 0), (0,
    // -s), (s, 0) and (s, -s), so the strip's two triangles are corners 0, 1, 2 and 1, 2, 3.
    const float positions[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -s, s, 0.0f, 0.0f, s, 0.0f, -s};
    // Paired with the corners above: the upper left has (0, 0), the lower left (0, 1), the upper
    // right (1, 0) and the lower right (1, 1).
    const float coordinates[] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    const float* values[] = {positions, coordinates};
    const uint32_t components[] = {3, 2};
    for (uint32_t index = 0; index < 2; ++index) {
        PRenderStream* stream = source->getStream(index);
        PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
        const PDataBlock::Stream* layout =
            block ? block->getStream(uint32_t(stream->getSubStream())) : nullptr;
        const std::string suffix = std::to_string(index);
        if (!layout || !block->getData() || stream->setName(("GuideQuadStream" + suffix).c_str()) != P_OK ||
            block->setName(("GuideQuadBlock" + suffix).c_str()) != P_OK)
            return Fail("the quad has no data");
        // Offset and stride come from the block's own layout, so the copy does not assume tightly
        // packed vertices. Corner 2 of the positions is read from float 6 on and written at two
        // strides past the offset.
        auto* data = static_cast<uint8_t*>(block->getData()) + layout->offset;
        for (uint32_t vertex = 0; vertex < 4; ++vertex)
            std::memcpy(data + size_t(vertex) * layout->stride, values[index] + vertex * components[index],
                        components[index] * sizeof(float));
    }
    return true;
}

// Each quad has its own node, render instance and shader instance, and shares only the geometry
// and the shader group. No texture is bound here.
bool Writer::AddQuad(PNode* parent, const std::string& name, const char* colladaName, const Vector3& at)
{
    PResult result = P_OK;
    auto* node = createChild<PRenderNode>(parent, name.c_str(), &result);
    auto* instance = Make<PRenderStreamInstance>(name + "Instance");
    PShaderInstance* shader =
        createShaderInstance(m_database, (name + "Shader").c_str(), m_quadGroup, &result);
    if (!node || !instance || !shader ||
        !AddAttributes(node, name + "Attributes", {{"COLLADANodeName", colladaName}}))
        return Fail("cannot make " + name);
    node->setLocalTransform(Translation(at));
    // Its box, so that the node is drawn wherever the quad shows.
    node->setBounds(Vector3::constructXYZ(0.0f, 0.0f, -kIconSize),
                    Vector3::constructXYZ(kIconSize, 0.0f, 0.0f));
    // The one segment serves as both the vertex source and the index source. The streams are
    // resolved only once the source, the shader instance and the stream count are set.
    PRenderDataSource* source = m_quad->getSegment(0);
    if (instance->setSourceCount(1) != P_OK || instance->setSource(0, source, nullptr) != P_OK ||
        instance->setIndices(source, nullptr) != P_OK ||
        instance->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) != P_OK ||
        instance->setStreamCount(2) != P_OK || instance->resolveStreamSources(true) != P_OK ||
        node->addRenderInstance(instance) != P_OK)
        return Fail("cannot bind " + name);
    return true;
}

// The hint's text line: its left edge at the node, its middle on the node's
// height, its height in virtual units scaled by the camera.
bool Writer::AddText(PNode* parent, const std::string& name, const Vector3& at)
{
    PResult result = P_OK;
    auto* node = createChild<PRenderNode>(parent, name.c_str(), &result);
    PShaderInstance* shader =
        createShaderInstance(m_database, (name + "Shader").c_str(), m_textGroup, &result);
    auto* line = Make<PTextKadris>(name + "Line");
    if (!node || !shader || !line || !AddAttributes(node, name + "Attributes", {{"COLLADANodeName", "Text"}}))
        return Fail("cannot make " + name);
    node->setLocalTransform(Translation(at));
    // The box runs from the text's left edge to the slot's right edge, and half a line above and
    // below the node, which agrees with the centre set below: 0 across and 0.5 in height.
    node->setBounds(Vector3::constructXYZ(0.0f, 0.0f, -kTextLineHeight / 2.0f),
                    Vector3::constructXYZ(kSlotWidth - kTextLeft, 0.0f, kTextLineHeight / 2.0f));
    line->setScale(true);
    line->setLineHeight(kTextLineHeight);
    line->setCenter(0.0f, 0.5f);
    if (line->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) != P_OK ||
        line->postClone() != P_OK || node->addRenderInstance(line) != P_OK)
        return Fail("cannot bind the line of " + name);
    // Without the option the line is still made and drawn; only its description on the root is
    // left out.
    if (!m_options.textTemplates)
        return true;
    // The list hangs on the scene root, not on the text node, so ObjectName is what ties it to the
    // node. Its Width and Height are the same sizes as the node's bounds.
    return AddAttributes(m_sceneRoot, name + "Template",
                         {{"Template", "TextNode"},
                          {"ObjectName", name.c_str()},
                          {"TextID", "NONE"},
                          {"AlignH", "Left"},
                          {"AlignV", "Middle"},
                          {"FontName", "Default"}},
                         {{"FontSize", kTextFontSize},
                          {"LineCount", 1},
                          {"TextureWidth", kTextTextureWidth},
                          {"TextureHeight", kTextTextureHeight}},
                         {{"Width", kSlotWidth - kTextLeft}, {"Height", kTextLineHeight}});
}

// The layout indexes the name table unchecked; Fill's loop keeps it from 0 to
// kGuideSlotLayoutCount - 1.
bool Writer::AddHintTemplate(int32_t slotLayout)
{
    const char* name = GuideSlotTemplateNames[slotLayout];
    PNode* hint = AddNode(m_sceneRoot, name, name, Vector3::constructSplat(0.0f));
    if (!hint)
        return false;
    // The template's name leads each child's object name, which keeps the icons of two templates
    // apart. The icon and gesture hang down from the slot's top edge, while the text node sits at
    // half the slot's height because AddText centres the line on its node.
    const std::string prefix = name;
    // Made first, so that it is the last child written: the engine's binary
    // reader refuses a node whose last written child is a text node.
    return AddNode(hint, prefix + "Selection", "Selection", Vector3::constructSplat(0.0f)) &&
           AddQuad(hint, prefix + "Icon", "Icon", Vector3::constructSplat(0.0f)) &&
           AddQuad(hint, prefix + "Gesture", "Gesture", Vector3::constructXYZ(kGestureLeft, 0.0f, 0.0f)) &&
           AddText(hint, prefix + "Text", Vector3::constructXYZ(kTextLeft, 0.0f, -kSlotHeight / 2.0f)) &&
           (!m_options.bottomRight || AddNode(hint, prefix + "BottomRight", "BottomRight", SlotCorner()));
}

// A template with no icon, gesture or text, only its corner, which is made whatever the
// bottomRight option says. The layout names are used in turn: index kGuideSlotLayoutCount takes
// the first one again, while the object names "Extra0", "Extra1" and so on stay distinct.
bool Writer::AddExtraTemplate(int32_t index)
{
    const std::string name = "Extra" + std::to_string(index);
    PNode* hint = AddNode(m_sceneRoot, name, GuideSlotTemplateNames[index % kGuideSlotLayoutCount],
                          Vector3::constructSplat(0.0f));
    return hint && AddNode(hint, name + "BottomRight", "BottomRight", SlotCorner());
}

bool Writer::Fill()
{
    m_sceneRoot = Make<PRootNode>(kRootName);
    if (!m_sceneRoot || m_database->addRootNode(m_sceneRoot) != P_OK)
        return Fail("cannot make the scene root");
    // Groups and quad come before any template, because AddQuad and AddText create shader
    // instances from the groups and AddQuad reads the quad's segment.
    m_quadGroup = MakeGroup("GuideQuad", "Vertex", PRenderDataType::vertex(), kQuadVertexSource, {"fAlpha"});
    m_textGroup = MakeGroup("GuideText", "ScreenVertex", PRenderDataType::screenVertex(), kTextVertexSource,
                            {"colTextColor", "colShadowColor", "fOffsetX", "fOffsetY", "bShadowVisible"});
    if (!m_quadGroup || !m_textGroup || !MakeQuad())
        return false;
    // missingTemplate leaves out the one layout it names; a value outside the range of layouts
    // leaves out none.
    for (int32_t slotLayout = 0; slotLayout < kGuideSlotLayoutCount; ++slotLayout)
        if (slotLayout != m_options.missingTemplate && !AddHintTemplate(slotLayout))
            return false;
    // A count of zero or less adds nothing.
    for (int32_t index = 0; index < m_options.extraTemplates; ++index)
        if (!AddExtraTemplate(index))
            return false;
    // The option is part of the loop's condition, so without it the loop makes no turn and Fill
    // still succeeds.
    for (int32_t anchor = 0; m_options.anchors && anchor < kGuideAnchorCount; ++anchor) {
        const std::string name = std::string("Group_") + GuideAnchorNames[anchor];
        if (!AddNode(m_sceneRoot, name, name.c_str(), AnchorPlace(anchor)))
            return false;
    }
    return true;
}

} // namespace

// The slot's lower right corner, measured from a template's origin at the upper left: x grows to
// the right and z upwards, hence the negative height.
Vector3 SlotCorner()
{
    return Vector3::constructXYZ(kSlotWidth, 0.0f, -kSlotHeight);
}

Vector3 AnchorPlace(int32_t anchor)
{
    // Near the edges of the 1280 by 720 screen centred on 0: the corners,
    // the right edge's middle (observation), the middle (floating, which a
    // group moves itself), the bottom's middle, and above the dialog box.
    constexpr float kRight = 620.0f, kBottom = -340.0f;
    // The screen reaches 640 to each side and 360 up and down, so the corners keep 20 units from
    // both edges. TopLeft is (-620, 340): 640 - 620 = 20 from the left and 360 - 340 = 20 from the
    // top.
    switch (anchor) {
    case GuideAnchor_BottomRight:
        return Vector3::constructXYZ(kRight, 0.0f, kBottom);
    case GuideAnchor_BottomLeft:
        return Vector3::constructXYZ(-kRight, 0.0f, kBottom);
    case GuideAnchor_TopRight:
        return Vector3::constructXYZ(kRight, 0.0f, -kBottom);
    case GuideAnchor_TopLeft:
        return Vector3::constructXYZ(-kRight, 0.0f, -kBottom);
    case GuideAnchor_BottomCenter:
        return Vector3::constructXYZ(0.0f, 0.0f, kBottom);
    case GuideAnchor_Floating:
        return Vector3::constructSplat(0.0f);
    // These two cases are bare numbers, so they rest on the order of the anchor values and must be
    // renumbered if that order changes. At z = -120 they lie 240 units above the screen's bottom
    // edge.
    case 7: // AboveDialogRight
    case 8: // AboveDialogObservationRight
        return Vector3::constructXYZ(kRight, 0.0f, -120.0f);
    // Any value without a case of its own also lands here, at the middle of the right edge.
    default: // ObservationRight
        return Vector3::constructXYZ(kRight, 0.0f, 0.0f);
    }
}

bool Fill(PDatabase* database, const Options& options, std::string& error)
{
    // Cleared first, since Writer keeps a message it finds and an old one would hide the new
    // reason.
    error.clear();
    if (!database) {
        error = std::string(kFolder) + ": no database";
        return false;
    }
    Writer writer(database, options, error);
    return writer.Fill();
}

// The name is given without its extension: ".dds" is added for the object, while the error texts
// use the name as given.
bool FillIcon(PDatabase* database, const std::string& name, std::string& error)
{
    error.clear();
    // A null database and a texture that cannot be made end in the same error.
    auto* texture = database ? createAndAddObject<PTexture>(database, (name + ".dds").c_str()) : nullptr;
    if (!texture) {
        error = "cannot make the icon " + name;
        return false;
    }
    texture->setAutomipmap(false);
    // Nearest texels: the icon keeps its colour on the screen.
    texture->setMinFilter(0);
    texture->setMagFilter(0);
    // The image data is asked for only after the size was accepted; a failure of either leaves
    // texels null and is reported once below.
    auto* texels = texture->initialize2D(kIconTexels, kIconTexels, PTexelFormat::kU8x4, 1) == P_OK
                       ? static_cast<uint8_t*>(texture->getImageData(0, 0))
                       : nullptr;
    if (!texels) {
        error = "cannot size the icon " + name;
        return false;
    }
    // Four bytes a texel: three copied from kIconColour, then an alpha of 255, which makes the
    // icon opaque. Texel 2 fills bytes 8 to 11. The image is written as one run of kIconTexels
    // times kIconTexels texels, row after row with no gap.
    for (uint32_t i = 0; i < kIconTexels * kIconTexels; ++i) {
        std::memcpy(texels + i * 4, kIconColour, 3);
        texels[i * 4 + 3] = 255;
    }
    return true;
}

} // namespace KdDemoGuideScene
