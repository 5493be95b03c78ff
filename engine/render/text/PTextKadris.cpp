/*
 * Draws one string as a four-vertex quad whose colour and shadow are shader parameters, not vertex
 * data. setText rasterises the string with the font, copies it into the texture bound as "texBase"
 * and records the aspect and the shown fraction; prepare later turns these and the placement into
 * clip-space corners, and draw issues the strip. Setters store the value in the text and also pass
 * it to the shader instance if there is one. load and cloneInto therefore may run before a shader
 * is attached, and postClone afterwards binds the streams, sends the stored values and fills the
 * texture.
 */
#include "engine/render/text/PTextKadris.h"

#include <algorithm>
#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/text/PFont.h"
#include "engine/render/text/PTextTexture.h"

namespace Zaviz {

namespace {

int32_t kadrisAttribute(const char* name)
{
    return PRenderFile::attribute(PTextKadris::classDescriptor(), name);
}

// Maps 0 to 255 onto 0 to 1, so 51 becomes 0.2. Nothing is clamped: a component above 255 gives a
// value above 1.
Vector4 toColour(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return Vector4{float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
}

PResult fromColour(const Vector4& colour, uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a)
{
    // All four pointers are needed; if one is null, none of the others is written.
    if (!r || !g || !b || !a)
        return P_NULL_POINTER;
    *r = uint32_t(colour.x * 255.0f);
    *g = uint32_t(colour.y * 255.0f);
    *b = uint32_t(colour.z * 255.0f);
    *a = uint32_t(colour.w * 255.0f);
    // The conversions above cut the fraction instead of rounding: a stored 0.5 gives 127.5 and is
    // returned as 127.
    return P_OK;
}

// A block of four elements of one stream with its own storage, and the
// stream over it, both owned by the text and never saved.
void makeQuadStream(PObject* owner, const char* dataTypeName, PRenderDataType* renderType,
                    const char* streamName, const char* blockName, PRenderStream** stream, PDataBlock** block)
{
    PDatabase* database = owner->getDatabase();
    PResult result = P_OK;
    // Each text starts from the same base names, so a free name is derived for the block here and
    // for the stream below.
    PUniqueObjectName freeBlockName(database, PLiteralName{}, blockName);
    *block = createDataBlock(database, freeBlockName.getName(), &result);
    // On failure the stream is not made either and both pointers stay null in the text; positions
    // and texCoords then return null, which their callers test for.
    if (!*block)
        return;
    (*block)->setOwner(owner);
    (*block)->setNoSave(true);
    // One stream type per block: positions and texture coordinates live in separate blocks, so
    // prepare can mark the positions changed without touching the coordinates.
    const PDataBlock::StreamType type = {getDataTypeInfo(getDataTypeIndex(dataTypeName)), renderType};
    (*block)->setStreams(4, 1, &type);
    // With zeroed corners the quad has no area until prepare and setTexCoordExtent have written
    // real values.
    std::memset((*block)->getData(), 0, (*block)->getSize());
    PUniqueObjectName freeStreamName(database, PLiteralName{}, streamName);
    *stream = createRenderStream(database, freeStreamName.getName(), &result);
    if (!*stream)
        return;
    (*stream)->setOwner(owner);
    (*stream)->setNoSave(true);
    (*stream)->setDataBlock(*block, 0, nullptr);
}

} // namespace

PClassDescriptor* PTextKadris::classDescriptor()
{
    return PElementSchema::find("TEXTKADRISINSTANCE");
}

const PClassDescriptor* PTextKadris::getType() const
{
    return classDescriptor();
}

PTextKadris* asTextKadris(PObject* object)
{
    return object && object->isA(PTextKadris::classDescriptor()) ? static_cast<PTextKadris*>(object)
                                                                 : nullptr;
}

// Makes the two blocks and streams but does not bind them to stream slots, which is left to
// postClone.
PTextKadris::PTextKadris(PDatabase* database, const char* name) : PTextCommon(database, name)
{
    // The text starts as a blank, the same value setText puts in place of an empty string.
    std::strcpy(m_text, " ");
    makeQuadStream(this, "float4", PRenderDataType::screenVertex(), "TextVertexStream", "TextVertexBlock",
                   &m_vertexStream, &m_vertexBlock);
    makeQuadStream(this, "float2", PRenderDataType::st(), "TextSTStream", "TextSTBlock", &m_stStream,
                   &m_stBlock);
}

// Takes the text's own streams out of the render instance before deleting them, so that the base
// class is not left holding dangling pointers when its destructor runs.
PTextKadris::~PTextKadris()
{
    PRenderStream* const own[2] = {m_vertexStream, m_stStream};
    for (uint32_t k = 0; k < 2; ++k) {
        // A slot is cleared only if it still holds the stream made here; a stream bound there by
        // someone else is left alone.
        if (k < getStreamCount() && getStream(k) == own[k] && own[k])
            setStream(k, nullptr, nullptr);
    }
    PTextKadris::releaseLinks();
    // Streams go before the blocks they were set over. Either kind may be null when its creation
    // failed, which delete accepts.
    delete m_vertexStream;
    delete m_stStream;
    delete m_vertexBlock;
    delete m_stBlock;
}

Vector4* PTextKadris::positions() const
{
    return m_vertexBlock ? static_cast<Vector4*>(m_vertexBlock->getData()) : nullptr;
}

float* PTextKadris::texCoords() const
{
    return m_stBlock ? static_cast<float*>(m_stBlock->getData()) : nullptr;
}

// Without a shader instance the value is dropped here. Callers must therefore store it in a member
// first, from where postClone sends it again.
void PTextKadris::setShaderVector(const char* name, const Vector4& value)
{
    if (PShaderInstance* instance = getShaderInstance())
        instance->setVectorParameter(name, value, 0);
}

void PTextKadris::setShaderFloat(const char* name, float value)
{
    if (PShaderInstance* instance = getShaderInstance())
        instance->setFloatParameter(name, value, 0);
}

// --- Text operations ------------------------------------------------------------------------

PResult PTextKadris::setFont(PFont* font, PLinkHandler* handler)
{
    // Only the link changes here. The texture keeps the old font's pixels until setText runs
    // again.
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, font, &m_font);
}

PResult PTextKadris::setText(const char* text)
{
    if (!text)
        return P_NULL_POINTER;
    // postClone passes m_text itself; strncpy with overlapping source and target is undefined, so
    // that case goes straight on to rasterising.
    if (text != m_text) {
        std::strncpy(m_text, text, kTextSize - 1);
        // strncpy writes no terminator when the source fills the count: of a 300-byte string the
        // first 255 bytes are kept and this line ends them.
        m_text[kTextSize - 1] = '\0';
        if (m_text[0] == '\0')
            std::strcpy(m_text, " ");
    }
    // Without a texture there is nowhere to put pixels. The string is already stored, so success
    // is reported and a later postClone can rasterise it.
    PTexture* texture = getTexBase();
    if (!texture)
        return P_OK;
    // The new string is kept even on this error, while the texture, the extents and the aspect
    // still belong to the previous one.
    if (!m_font || !m_font->isLoaded())
        return P_NOT_INITIALISED;
    // The font is linked, not owned, and holds the tracking and the rasterised string as its own
    // state. Setting the tracking, rasterising, copying and measuring must stay together in this
    // order, before another text uses the same font.
    m_font->setTracking(m_tracking);
    m_font->rasterize(m_text);
    float u = 0.0f;
    float v = 0.0f;
    // u and v return the string's extent as a fraction of the texture, above 1 when the string
    // does not fit. If the copy fails, the old fractions and coordinates stay in force.
    const PResult result = copyTextIntoTexture(texture, m_font, &u, &v);
    if (result != P_OK)
        return result;
    // A string cut by its texture shows the part the texture holds, at the
    // scale of the whole string: the quad keeps that fraction of its width
    // and height and never samples past the texture's edge, where the
    // sampler would wrap to the string's start.
    m_shownWidth = u > 1.0f ? 1.0f / u : 1.0f;
    // For example, u = 1.25 gives a shown width of 0.8 and a coordinate extent of 1, while u = 0.5
    // gives a shown width of 1 and an extent of 0.5. Resetting to 1 matters when a short string
    // follows a cut one.
    m_shownHeight = v > 1.0f ? 1.0f / v : 1.0f;
    setTexCoordExtent(std::min(u, 1.0f), std::min(v, 1.0f));
    // Measured on the whole string just rasterised, not on the cut part; keepShownPart shortens
    // the quad afterwards.
    m_placement.aspect = computeTextAspect(m_font);
    return P_OK;
}

void PTextKadris::setColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    setTextColorVector(toColour(r, g, b, a));
}

PResult PTextKadris::getColor(uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const
{
    return fromColour(m_textColor, r, g, b, a);
}

void PTextKadris::setTextColorVector(const Vector4& colour)
{
    m_textColor = colour;
    setShaderVector("colTextColor", colour);
}

// Needs no change flag, as the other placement setters don't: prepare computes the quad from
// m_placement on each call.
void PTextKadris::set3D(bool is3D, const Vector3& xAxis, const Vector3& yAxis)
{
    m_is3D = is3D ? 1 : 0;
    m_placement.xAxis = Vector4{xAxis.x, xAxis.y, xAxis.z, 1.0f};
    m_placement.yAxis = Vector4{yAxis.x, yAxis.y, yAxis.z, 1.0f};
}

void PTextKadris::setCenter(float centerX, float centerY)
{
    m_placement.centerX = centerX;
    m_placement.centerY = centerY;
}

void PTextKadris::setOffset(bool relativeXY, float offsetX, float offsetY)
{
    m_placement.relativeXY = relativeXY;
    m_placement.offsetX = offsetX;
    m_placement.offsetY = offsetY;
}

// Each pointer may be null, so a caller can ask for just the values it wants.
void PTextKadris::getOffset(bool* relativeXY, float* offsetX, float* offsetY) const
{
    if (relativeXY)
        *relativeXY = m_placement.relativeXY;
    if (offsetX)
        *offsetX = m_placement.offsetX;
    if (offsetY)
        *offsetY = m_placement.offsetY;
}

void PTextKadris::setRelativeZ(bool relativeZ, float offsetZ)
{
    m_placement.relativeZ = relativeZ;
    m_placement.offsetZ = offsetZ;
}

void PTextKadris::setShadowVisible(bool visible)
{
    m_shadowVisible = visible ? 1 : 0;
    // The shader takes the flag as a float, 1 for visible and 0 for hidden. The vertices are the
    // same in both cases.
    setShaderFloat("bShadowVisible", visible ? 1.0f : 0.0f);
}

void PTextKadris::setShadowColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    setShadowColorVector(toColour(r, g, b, a));
}

void PTextKadris::setShadowColorVector(const Vector4& colour)
{
    m_shadowColor = colour;
    setShaderVector("colShadowColor", colour);
}

PResult PTextKadris::getShadowColor(uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const
{
    return fromColour(m_shadowColor, r, g, b, a);
}

void PTextKadris::setShadowOffsetX(float value)
{
    m_shadowOffsetX = value;
    setShaderFloat("fOffsetX", value);
}

void PTextKadris::setShadowOffsetY(float value)
{
    m_shadowOffsetY = value;
    setShaderFloat("fOffsetY", value);
}

// Writes the coordinates in the corner order prepare uses: lower left, lower right, upper left,
// upper right. Row 0 of the texture is the top of the text, so the lower corners get v and the
// upper ones 0.
void PTextKadris::setTexCoordExtent(float u, float v)
{
    float* st = texCoords();
    if (!st)
        return;
    // With u = 0.5 and v = 0.25 the corners become (0, 0.25), (0.5, 0.25), (0, 0) and (0.5, 0).
    // The eight floats fill exactly the four float2 elements of the block.
    const float corners[8] = {0.0f, v, u, v, 0.0f, 0.0f, u, 0.0f};
    std::memcpy(st, corners, sizeof(corners));
    m_stBlock->markChanged(true, false);
}

void PTextKadris::bindTexBase(PTexture* texture)
{
    if (PShaderInstance* instance = getShaderInstance())
        instance->setTextureParameter("texBase", texture, 0, nullptr);
}

// Looks the texture up in the shader instance on each call, because the text keeps no pointer of
// its own that could go stale. The answer is null without an instance, without the parameter or
// when the parameter holds no texture.
PTexture* PTextKadris::getTexBase() const
{
    const PShaderInstance* instance = getShaderInstance();
    if (!instance)
        return nullptr;
    const int32_t index = instance->findParameter("texBase", 0);
    // The negative "not found" index must be caught before the cast below turns it into a huge
    // unsigned one.
    if (index < 0)
        return nullptr;
    const PShaderParameterValue* value = instance->getParameterValue(uint32_t(index));
    // The payload is read as a texture only after the value confirms that it holds one.
    return value && value->hasTextureTarget() ? value->payload.texture : nullptr;
}

bool PTextKadris::draw(PRenderInterface* renderInterface)
{
    // The strip makes two triangles, from vertices 0, 1, 2 and 1, 2, 3, so the corner order must
    // match in positions and coordinates. A null interface gives false.
    return renderInterface && renderInterface->drawArrays(PPrimitiveType::kTriangleStrip, 0, 4);
}

// --- Placement ----------------------------------------------------------------------------------

float PTextKadris::getSortDepth(const PCameraNode* camera) const
{
    // When the depth is not relative, offsetZ itself is the sort depth. The same value serves when
    // there is no camera to project with.
    if (!m_placement.relativeZ || !camera)
        return m_placement.offsetZ;
    PTextView view;
    // A text without an owner node is placed directly in world space.
    const Matrix4 world = getOwnerNode() ? getOwnerNode()->getWorldMatrix() : Matrix4::constructIdentity();
    // The world matrix is applied first, then the view-projection, which takes node coordinates to
    // clip space in one step.
    view.nodeToClip = multiplyMatrix4ByAffine(camera->getViewProjection(), world);
    view.projection = camera->getProjection();
    view.perspective = camera->isPerspective();
    return computeTextSortDepth(m_placement, view);
}

// Rebuilds the corners on each call, whatever the traversal stamp, since the camera or the node
// may have moved. Having no block or no camera counts as success and leaves the old corners.
bool PTextKadris::prepare(uint32_t, PCameraNode* camera)
{
    Vector4* corners = positions();
    if (!corners || !camera)
        return true;
    PTextView view;
    const Matrix4 world = getOwnerNode() ? getOwnerNode()->getWorldMatrix() : Matrix4::constructIdentity();
    view.nodeToClip = multiplyMatrix4ByAffine(camera->getViewProjection(), world);
    view.projection = camera->getProjection();
    view.perspective = camera->isPerspective();
    view.cameraAspect = camera->getAspect();
    if (m_is3D)
        computeTextQuad3D(m_placement, view, corners);
    else
        computeTextQuad2D(m_placement, view, corners);
    // The quad functions lay out the whole string, so the cut has to come after them and before
    // the block is marked changed.
    keepShownPart(corners);
    m_vertexBlock->markChanged(true, false);
    return true;
}

namespace {

// The point a fraction of the way from a to b (clip-space corners of one
// plane, so that the blend stays on the quad).
Vector4 towards(const Vector4& a, const Vector4& b, float fraction)
{
    // A fraction of 0 gives a and 1 gives b; from 0 to 10 with 0.8 the result is 8. Blending w
    // together with x, y and z happens before the perspective divide, so the point is right for a
    // tilted 3D quad too.
    return Vector4{a.x + (b.x - a.x) * fraction, a.y + (b.y - a.y) * fraction, a.z + (b.z - a.z) * fraction,
                   a.w + (b.w - a.w) * fraction};
}

} // namespace

// Shrinks the quad to the part of the string that its texture holds, so that the letters keep
// their size instead of being stretched over the full quad. With both fractions at 1 the corners
// stay as they are.
void PTextKadris::keepShownPart(Vector4 corners[4]) const
{
    // Corners lower left, lower right, upper left, upper right: the upper
    // left one stays, the lower edge rises and the right edge moves left.
    if (m_shownHeight < 1.0f) {
        // Both lower corners are measured from the corner above them: with the top at y = 1, the
        // bottom at y = -1 and a shown height of 0.8, the bottom rises to -0.6.
        corners[0] = towards(corners[2], corners[0], m_shownHeight);
        corners[1] = towards(corners[3], corners[1], m_shownHeight);
    }
    if (m_shownWidth < 1.0f) {
        // Corners 0 and 1 already lie on the raised lower edge, so moving corner 1 towards corner
        // 0 stays on that edge. Doing the width first would work as well, but each step must use
        // the corners as the step before left them.
        corners[1] = towards(corners[0], corners[1], m_shownWidth);
        corners[3] = towards(corners[2], corners[3], m_shownWidth);
    }
}

// --- Files and cloning ----------------------------------------------------------------------------

PResult PTextKadris::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // Everything is read into locals first, so a missing attribute returns P_CORRUPT_DATA with the
    // text's members unchanged.
    int32_t scale = 0, relativeZ = 0, relativeXY = 0, tracking = 0, is3D = 0, shadowEnabled = 0,
            shadowVisible = 0;
    float centerX = 0.0f, centerY = 0.0f, offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f, lineHeight = 0.0f;
    float shadowOffsetX = 0.0f, shadowOffsetY = 0.0f;
    Vector4 xAxis = {}, yAxis = {}, textColor = {}, shadowColor = {};
    const char* font = nullptr;
    const char* text = nullptr;
    if (!parser->readAttribute(kadrisAttribute("scale"), &scale) ||
        !parser->readAttribute(kadrisAttribute("relativeZ"), &relativeZ) ||
        !parser->readAttribute(kadrisAttribute("relativeXY"), &relativeXY) ||
        !parser->readAttribute(kadrisAttribute("centerX"), &centerX) ||
        !parser->readAttribute(kadrisAttribute("centerY"), &centerY) ||
        !parser->readAttribute(kadrisAttribute("offsetX"), &offsetX) ||
        !parser->readAttribute(kadrisAttribute("offsetY"), &offsetY) ||
        !parser->readAttribute(kadrisAttribute("offsetZ"), &offsetZ) ||
        !parser->readAttribute(kadrisAttribute("lineHeight"), &lineHeight) ||
        !parser->getStringAttribute(kadrisAttribute("font"), &font) || !font ||
        !parser->getStringAttribute(kadrisAttribute("text"), &text) || !text ||
        !parser->readAttribute(kadrisAttribute("tracking"), &tracking) ||
        !parser->readAttribute(kadrisAttribute("xAxis"), &xAxis) ||
        !parser->readAttribute(kadrisAttribute("yAxis"), &yAxis) ||
        !parser->readAttribute(kadrisAttribute("3d"), &is3D) ||
        !parser->readAttribute(kadrisAttribute("textColor"), &textColor) ||
        !parser->readAttribute(kadrisAttribute("shadowEnabled"), &shadowEnabled) ||
        !parser->readAttribute(kadrisAttribute("shadowVisible"), &shadowVisible) ||
        !parser->readAttribute(kadrisAttribute("shadowColor"), &shadowColor) ||
        !parser->readAttribute(kadrisAttribute("shadowOffsetX"), &shadowOffsetX) ||
        !parser->readAttribute(kadrisAttribute("shadowOffsetY"), &shadowOffsetY))
        return P_CORRUPT_DATA;
    // The members are set directly, not through the setters, so no shader parameter is written and
    // no text rasterised here; postClone does both.
    m_placement.scale = scale != 0;
    m_placement.relativeZ = relativeZ != 0;
    m_placement.relativeXY = relativeXY != 0;
    m_placement.centerX = centerX;
    m_placement.centerY = centerY;
    m_placement.offsetX = offsetX;
    m_placement.offsetY = offsetY;
    m_placement.offsetZ = offsetZ;
    m_placement.lineHeight = lineHeight;
    m_placement.xAxis = xAxis;
    m_placement.yAxis = yAxis;
    m_tracking = tracking;
    m_is3D = is3D != 0 ? 1 : 0;
    m_textColor = textColor;
    m_shadowEnabled = shadowEnabled != 0 ? 1 : 0;
    m_shadowVisible = shadowVisible != 0 ? 1 : 0;
    m_shadowColor = shadowColor;
    m_shadowOffsetX = shadowOffsetX;
    m_shadowOffsetY = shadowOffsetY;
    // The file names the font; the request asks for the object of that name to be linked into
    // m_font.
    PResult result = requestFieldLink(this, font, &m_font);
    std::strncpy(m_text, text, kTextSize - 1);
    m_text[kTextSize - 1] = '\0';
    // The render-instance part is read last, and only if the font request succeeded, so the first
    // error is the one returned.
    if (result == P_OK)
        result = PTextCommon::load(parser);
    return result;
}

PResult PTextKadris::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // The writer gets an untyped pointer with a type code. The flags are widened into int32_t
    // locals so that the memory behind the pointer really has the size P_ATTRIBUTE_INT stands for.
    const int32_t scale = m_placement.scale, is3D = m_is3D, relativeXY = m_placement.relativeXY,
                  relativeZ = m_placement.relativeZ, shadowEnabled = m_shadowEnabled,
                  shadowVisible = m_shadowVisible;
    struct Value {
        const char* name;
        int32_t type;
        const void* value;
    };
    const Value values[] = {
        {"scale", P_ATTRIBUTE_INT, &scale},
        {"3d", P_ATTRIBUTE_INT, &is3D},
        {"relativeXY", P_ATTRIBUTE_INT, &relativeXY},
        {"relativeZ", P_ATTRIBUTE_INT, &relativeZ},
        {"xAxis", P_ATTRIBUTE_FLOAT4, &m_placement.xAxis},
        {"yAxis", P_ATTRIBUTE_FLOAT4, &m_placement.yAxis},
        {"centerX", P_ATTRIBUTE_FLOAT, &m_placement.centerX},
        {"centerY", P_ATTRIBUTE_FLOAT, &m_placement.centerY},
        {"offsetX", P_ATTRIBUTE_FLOAT, &m_placement.offsetX},
        {"offsetY", P_ATTRIBUTE_FLOAT, &m_placement.offsetY},
        {"offsetZ", P_ATTRIBUTE_FLOAT, &m_placement.offsetZ},
        {"lineHeight", P_ATTRIBUTE_FLOAT, &m_placement.lineHeight},
        {"tracking", P_ATTRIBUTE_INT, &m_tracking},
    };
    PResult result = P_OK;
    // After the first failure the remaining writes are skipped and that error is carried through
    // to the end.
    for (const Value& value : values) {
        if (result == P_OK)
            result = parser->writeAttribute(kadrisAttribute(value.name), value.type, value.value);
    }
    if (result == P_OK)
        result = parser->writeLinkAttribute(kadrisAttribute("font"), P_ATTRIBUTE_LINK, &m_font);
    if (result == P_OK)
        result = parser->writeAttribute(kadrisAttribute("text"), P_ATTRIBUTE_STRING, m_text);
    // A second table, so that the font link and the text are written between the placement and the
    // colours.
    const Value shadow[] = {
        {"textColor", P_ATTRIBUTE_FLOAT4, &m_textColor},
        {"shadowEnabled", P_ATTRIBUTE_INT, &shadowEnabled},
        {"shadowVisible", P_ATTRIBUTE_INT, &shadowVisible},
        {"shadowColor", P_ATTRIBUTE_FLOAT4, &m_shadowColor},
        {"shadowOffsetX", P_ATTRIBUTE_FLOAT, &m_shadowOffsetX},
        {"shadowOffsetY", P_ATTRIBUTE_FLOAT, &m_shadowOffsetY},
    };
    for (const Value& value : shadow) {
        if (result == P_OK)
            result = parser->writeAttribute(kadrisAttribute(value.name), value.type, value.value);
    }
    // Comes last, in the same place where load reads it.
    if (result == P_OK)
        result = PTextCommon::save(parser);
    return result;
}

// Copies the settings but not the streams, blocks, aspect or shown fractions. The copy has its own
// streams from its constructor, and setText works out the rest when postClone runs on it.
PResult PTextKadris::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PTextCommon::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PTextKadris* copy = asTextKadris(clone);
    if (!copy)
        return P_WRONG_TYPE;
    copy->setFont(m_font, handler);
    // Copied as raw bytes with the terminator instead of through setText, which would already try
    // to rasterise.
    std::memcpy(copy->m_text, m_text, kTextSize);
    copy->setTextColorVector(m_textColor);
    copy->setScale(m_placement.scale);
    copy->setLineHeight(m_placement.lineHeight);
    copy->setTracking(m_tracking);
    copy->setRelativeZ(m_placement.relativeZ, m_placement.offsetZ);
    copy->setOffset(m_placement.relativeXY, m_placement.offsetX, m_placement.offsetY);
    copy->setCenter(m_placement.centerX, m_placement.centerY);
    // The axes pass as three components; set3D puts w back to 1.
    copy->set3D(m_is3D != 0, m_placement.xAxis.getXYZ(), m_placement.yAxis.getXYZ());
    copy->setShadowEnabled(m_shadowEnabled != 0);
    copy->setShadowVisible(m_shadowVisible != 0);
    copy->setShadowColorVector(m_shadowColor);
    copy->setShadowOffsetX(m_shadowOffsetX);
    copy->setShadowOffsetY(m_shadowOffsetY);
    return P_OK;
}

PResult PTextKadris::releaseLinks()
{
    const PResult result = PTextCommon::releaseLinks();
    // Unlinks the font even when the base class reports an error, whose result is still returned.
    unlinkField(this, &m_font);
    return result;
}

// Completes a loaded or cloned text, once its links are in place: binds the streams, brings the
// shader up to date with the members and fills the texture.
PResult PTextKadris::postClone()
{
    if (getShaderInstance()) {
        // Only grows the count, so further streams that are already bound are kept.
        if (getStreamCount() < 2)
            setStreamCount(2);
        // Slot 0 takes the positions and slot 1 the coordinates; the destructor looks for them in
        // these same slots.
        setStream(0, m_vertexStream, nullptr);
        setStream(1, m_stStream, nullptr);
        setTextColorVector(m_textColor);
        // The shadow parameters are sent only for a text with its shadow enabled; otherwise the
        // shader instance keeps the values it has.
        if (getShadowEnabled()) {
            setShadowColorVector(m_shadowColor);
            setShadowOffsetX(m_shadowOffsetX);
            setShadowOffsetY(m_shadowOffsetY);
            setShadowVisible(m_shadowVisible != 0);
        }
    }
    if (!m_font)
        return P_OK;
    // The font may not have been through its own postClone yet, so it is given the chance here
    // before the text needs it.
    if (!m_font->isLoaded())
        m_font->postClone();
    // Second attempt for a font that is still not loaded; setText checks again and leaves the
    // texture alone if this did not help either.
    if (!m_font->isLoaded())
        m_font->setSize(0);
    // Passes the text's own buffer, which skips the copy and goes directly to rasterising. The
    // result is not passed on.
    setText(m_text);
    return P_OK;
}

} // namespace Zaviz
