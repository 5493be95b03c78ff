/*
 * Draws one string as a textured quad. The font rasterises the string, the result goes into a
 * texture the text owns, and three data blocks hold the positions, texture coordinates and colours
 * of the four corners. The constructor builds these parts, setText refills the texture and takes
 * the new aspect, and the placement setters store values and raise dirty bits. For a given camera,
 * prepare turns the placement into corner positions, and it has to run before draw, because the
 * positions start as zeros. Loading stores only the string and requests the font link, so the
 * texture waits for postClone or another setText.
 */
#include "engine/render/text/PText.h"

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
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/text/PFont.h"
#include "engine/render/text/PTextTexture.h"

namespace Zaviz {

namespace {

// The default group of prelit textured things drawn with transparency.
constexpr uint32_t kTextShaderGroup = 5;

int32_t textAttribute(const char* name)
{
    return PRenderFile::attribute(PText::classDescriptor(), name);
}

const PDataTypeInfo* dataType(const char* name)
{
    return getDataTypeInfo(getDataTypeIndex(name));
}

// Truncates instead of rounding and does not clamp: 1.0 gives 255, 0.5 gives 127 and 2.0 gives
// 510.
uint32_t toByte(float channel)
{
    return uint32_t(channel * 255.0f);
}

// Run-time parts of a text are owned by it and never saved.
void adopt(PObject* part, PObject* owner)
{
    part->setOwner(owner);
    part->setNoSave(true);
}

} // namespace

PClassDescriptor* PText::classDescriptor()
{
    return PElementSchema::find("TEXTINSTANCE");
}

PClassDescriptor* PText::colorsClass()
{
    return PElementSchema::find("COLORS");
}

const PClassDescriptor* PText::getType() const
{
    return classDescriptor();
}

PText* asText(PObject* object)
{
    // Null in gives null out, and so does an object of another class, so a caller such as
    // cloneInto needs only one test.
    return object && object->isA(PText::classDescriptor()) ? static_cast<PText*>(object) : nullptr;
}

// Creation errors are not reported to the caller. A stream or block that cannot be made is left
// null, and the accessors and setters that use it check for that.
PText::PText(PDatabase* database, const char* name) : PTextCommon(database, name)
{
    copyText(" ");
    PResult result = P_OK;
    if (PShaderGroup* group = PShaderGroup::getDefaultShaderGroup(kTextShaderGroup)) {
        PUniqueObjectName shaderName(database, PLiteralName{}, "textInstance");
        m_ownShaderInstance = createShaderInstance(database, shaderName.getName(), group, &result);
        if (m_ownShaderInstance) {
            adopt(m_ownShaderInstance, this);
            setShaderInstance(m_ownShaderInstance, static_cast<PLinkHandler*>(nullptr));
        }
    }
    struct Layout {
        const char* dataType;
        PRenderDataType* renderType;
    };
    // Row k describes block k and stream k. The order has to agree with the StreamIndex values,
    // because positions(), texCoords() and colors() pick a block by index and cast its memory to
    // the matching element type.
    const Layout layouts[kStreamCount] = {
        {"float4", PRenderDataType::screenVertex()},
        {"float2", PRenderDataType::st()},
        {"float4", PRenderDataType::color()},
    };
    // The count is raised when too small but never lowered, so the setStream calls below have
    // their slots and any further slots remain.
    if (getStreamCount() < kStreamCount)
        setStreamCount(kStreamCount);
    for (uint32_t k = 0; k < kStreamCount; ++k) {
        PUniqueObjectName blockName(database, PLiteralName{}, "textInstanceBlock");
        m_blocks[k] = createDataBlock(database, blockName.getName(), &result);
        if (!m_blocks[k])
            continue;
        adopt(m_blocks[k], this);
        const PDataBlock::StreamType stream = {dataType(layouts[k].dataType), layouts[k].renderType};
        m_blocks[k]->setStreams(kVertexCount, 1, &stream);
        // Until prepare and setText fill the blocks, all corners coincide at zero and the quad
        // covers nothing.
        std::memset(m_blocks[k]->getData(), 0, m_blocks[k]->getSize());
        PUniqueObjectName streamName(database, PLiteralName{}, "textInstanceStream");
        m_streams[k] = createRenderStream(database, streamName.getName(), &result);
        if (!m_streams[k])
            continue;
        adopt(m_streams[k], this);
        m_streams[k]->setDataBlock(m_blocks[k], 0, nullptr);
        setStream(k, m_streams[k], nullptr);
    }
    PUniqueObjectName textureName(database, PLiteralName{}, "textInstanceTex");
    m_texture = createTexture(database, textureName.getName(), &result);
    if (m_texture) {
        m_texture->setTransient(true);
        adopt(m_texture, this);
        // Bound once: setText refills this same texture object, so the parameter need not be set
        // again for a new string.
        if (m_ownShaderInstance)
            m_ownShaderInstance->setTextureParameter("texture", m_texture, 0, nullptr);
    }
    // Opaque white. This comes after the loop because setVertexColors does nothing without the
    // colour block.
    setVertexColors(0, 255, 255, 255, 255);
}

// Every user goes before what it uses: the shader instance before the texture bound to it, each
// stream before its data block, and both the shader and the streams are detached from the base
// before they are deleted.
PText::~PText()
{
    if (m_ownShaderInstance && getShaderInstance() == m_ownShaderInstance)
        setShaderInstanceBase(nullptr, nullptr);
    delete m_ownShaderInstance;
    m_ownShaderInstance = nullptr;
    delete m_texture;
    m_texture = nullptr;
    // m_ownShaderInstance is already null here, so releaseLinks cannot put the deleted instance
    // back. The explicit qualification names the version that runs during destruction.
    PText::releaseLinks();
    for (uint32_t k = 0; k < kStreamCount; ++k) {
        if (k < getStreamCount())
            setStream(k, nullptr, nullptr);
        delete m_streams[k];
        m_streams[k] = nullptr;
        delete m_blocks[k];
        m_blocks[k] = nullptr;
    }
}

// Keeps m_text terminated and never empty: an empty string is stored as one space, and a long one
// is cut to kTextSize - 1 bytes, counted in bytes and not in characters. The argument must not be
// null; setText and load check that first.
void PText::copyText(const char* text)
{
    // postClone hands m_text itself to setText, and strncpy must not be given overlapping source
    // and destination.
    if (text == m_text)
        return;
    std::strncpy(m_text, text, kTextSize - 1);
    // strncpy writes no terminator when the source has kTextSize - 1 bytes or more.
    m_text[kTextSize - 1] = '\0';
    if (m_text[0] == '\0')
        std::strcpy(m_text, " ");
}

// Points straight into the block's memory, or is null when the block could not be made. Whoever
// writes through it has to call markBlockChanged afterwards; the same holds for colors() and
// texCoords().
Vector4* PText::positions() const
{
    return m_blocks[kPositions] ? static_cast<Vector4*>(m_blocks[kPositions]->getData()) : nullptr;
}

Vector4* PText::colors() const
{
    return m_blocks[kColors] ? static_cast<Vector4*>(m_blocks[kColors]->getData()) : nullptr;
}

float* PText::texCoords() const
{
    return m_blocks[kTexCoords] ? static_cast<float*>(m_blocks[kTexCoords]->getData()) : nullptr;
}

void PText::markBlockChanged(StreamIndex index)
{
    if (m_blocks[index])
        m_blocks[index]->markChanged(true, false);
}

// --- Text operations ---------------------------------------------------------------------

PResult PText::setFont(PFont* font, PLinkHandler* handler)
{
    // Only the link changes here. The texture keeps the old font's picture until setText runs
    // again.
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, font, &m_font);
}

// The string is stored before the font is checked, so P_NOT_INITIALISED still means that the new
// text is kept. A later call, such as the one in postClone, can then draw it.
PResult PText::setText(const char* text)
{
    if (!text)
        return P_NULL_POINTER;
    copyText(text);
    if (!m_font || !m_font->isLoaded())
        return P_NOT_INITIALISED;
    // The tracking is state of the font, which other texts may share, so this text's value is set
    // again before each rasterisation.
    m_font->setTracking(m_tracking);
    // A string that does not fit leaves the font's last result, which the
    // texture is then made from.
    m_font->rasterize(m_text);
    if (!m_texture)
        return P_NULL_POINTER;
    // Has to follow rasterize directly: all fonts draw into one shared buffer, and the next
    // measurement or rasterisation by any of them replaces the picture.
    const PResult result = fillTextTexture(m_texture, m_font);
    if (result != P_OK)
        return result;
    setTexCoordExtent(m_font->getUsedWidth(), m_font->getUsedHeight());
    // The quad's shape depends on the aspect, so the change is flagged for prepare.
    m_placement.aspect = computeTextAspect(m_font);
    m_dirty |= kDirtyText;
    return P_OK;
}

// The vertex index is ignored and all four corners get the same colour. Channels of 0 to 255
// become 0 to 1, so 51 is stored as 0.2. No dirty bit is needed, as the colour block is written at
// once.
void PText::setVertexColors(uint32_t, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    Vector4* colours = colors();
    if (!colours)
        return;
    const Vector4 colour = {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
    for (uint32_t k = 0; k < 4; ++k)
        colours[k] = colour;
    markBlockChanged(kColors);
}

PResult PText::getVertexColor(uint32_t, uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const
{
    // Reports the first corner only, though a loaded text can have a different colour at each
    // corner. If any output pointer is null, none is written.
    const Vector4* colours = colors();
    if (!colours || !r || !g || !b || !a)
        return P_NULL_POINTER;
    *r = toByte(colours[0].x);
    *g = toByte(colours[0].y);
    *b = toByte(colours[0].z);
    *a = toByte(colours[0].w);
    return P_OK;
}

void PText::setColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    setVertexColors(0, r, g, b, a);
}

PResult PText::getColor(uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const
{
    return getVertexColor(0, r, g, b, a);
}

void PText::setTexCoordExtent(float u, float v)
{
    float* st = texCoords();
    if (!st)
        return;
    // Row 0 of the buffer is the top of the text, so the first two corners, with the larger v, are
    // the bottom edge. A string of 100 by 20 pixels in a 128 by 32 texture has u = 0.78125 and v =
    // 0.625, giving (0, 0.625), (0.78125, 0.625), (0, 0), (0.78125, 0).
    const float corners[8] = {0.0f, v, u, v, 0.0f, 0.0f, u, 0.0f};
    std::memcpy(st, corners, sizeof(corners));
    markBlockChanged(kTexCoords);
}

void PText::set3D(bool is3D, const Vector3& xAxis, const Vector3& yAxis)
{
    // The axes are stored even when is3D is false, so save and cloneInto still pass them on.
    m_is3D = is3D ? 1 : 0;
    m_placement.xAxis = Vector4{xAxis.x, xAxis.y, xAxis.z, 1.0f};
    m_placement.yAxis = Vector4{yAxis.x, yAxis.y, yAxis.z, 1.0f};
    m_dirty |= kDirty3D | kDirtyAxes;
}

// Like the other placement setters, this leaves the position block alone, so several changes
// between two frames cost a single recomputation in prepare.
void PText::setCenter(float centerX, float centerY)
{
    m_placement.centerX = centerX;
    m_placement.centerY = centerY;
    m_dirty |= kDirtyCenter;
}

void PText::setLineHeight(float height)
{
    m_placement.lineHeight = height;
    m_dirty |= kDirtyLineHeight;
}

void PText::setOffset(bool relativeXY, float offsetX, float offsetY)
{
    m_placement.relativeXY = relativeXY;
    m_placement.offsetX = offsetX;
    m_placement.offsetY = offsetY;
    m_dirty |= kDirtyRelative | kDirtyOffset;
}

void PText::setScale(bool scale)
{
    m_placement.scale = scale;
    m_dirty |= kDirtyScale;
}

void PText::setRelativeZ(bool relativeZ, float offsetZ)
{
    m_placement.relativeZ = relativeZ;
    m_placement.offsetZ = offsetZ;
    m_dirty |= kDirtyRelative | kDirtyOffset;
}

bool PText::draw(PRenderInterface* renderInterface)
{
    // Four vertices in a strip make two triangles that share the diagonal between corners 1 and 2.
    return renderInterface && renderInterface->drawArrays(PPrimitiveType::kTriangleStrip, 0, 4);
}

// --- Placement ------------------------------------------------------------------------------

PTextView PText::makeView(const PCameraNode* camera) const
{
    PTextView view;
    // Without an owner node, the text is placed as if its node sat unrotated and unscaled at the
    // world origin. The camera must not be null here; both callers that take one check it first.
    const Matrix4 world = getOwnerNode() ? getOwnerNode()->getWorldMatrix() : Matrix4::constructIdentity();
    view.nodeToClip = multiplyMatrix4ByAffine(camera->getViewProjection(), world);
    view.projection = camera->getProjection();
    view.perspective = camera->isPerspective();
    view.cameraAspect = camera->getAspect();
    return view;
}

float PText::getSortDepth(const PCameraNode* camera) const
{
    // Without relativeZ, or without a camera to measure from, the offset itself serves as the
    // depth.
    if (!m_placement.relativeZ || !camera)
        return m_placement.offsetZ;
    return computeTextSortDepth(m_placement, makeView(camera));
}

// Returns true in every case; without a position block or a camera it simply leaves the corners as
// they are.
bool PText::prepare(uint32_t, PCameraNode* camera)
{
    Vector4* corners = positions();
    if (!corners || !camera)
        return true;
    // A 3D quad is recomputed on every call, and this path does not clear m_dirty, so bits raised
    // meanwhile are still there for the next 2D call.
    if (m_is3D) {
        computeTextQuad3D(m_placement, makeView(camera), corners);
        markBlockChanged(kPositions);
        return true;
    }
    const uint8_t perspective = camera->isPerspective() ? 1 : 0;
    // A quad with neither relative flag keeps its corners while no 2D bit is raised and the camera
    // stays of the same kind. A second call with the same perspective camera returns here; an
    // orthographic camera after it forces a new computation. With either flag set, the corners are
    // computed each time, since node or camera can move without raising a bit.
    if (!m_placement.relativeXY && !m_placement.relativeZ && perspective == m_cachedPerspective &&
        (m_dirty & kDirty2D) == 0)
        return true;
    m_cachedPerspective = perspective;
    m_dirty = 0;
    computeTextQuad2D(m_placement, makeView(camera), corners);
    markBlockChanged(kPositions);
    return true;
}

// --- Files and cloning -------------------------------------------------------------------------

PResult PText::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // Everything is read into locals first, so a missing attribute returns P_CORRUPT_DATA before
    // any member has changed.
    int32_t scale = 0, relativeZ = 0, relativeXY = 0, tracking = 0, is3D = 0;
    float centerX = 0.0f, centerY = 0.0f, offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f, lineHeight = 0.0f;
    Vector4 xAxis = {}, yAxis = {};
    const char* font = nullptr;
    const char* text = nullptr;
    if (!parser->readAttribute(textAttribute("scale"), &scale) ||
        !parser->readAttribute(textAttribute("relativeZ"), &relativeZ) ||
        !parser->readAttribute(textAttribute("relativeXY"), &relativeXY) ||
        !parser->readAttribute(textAttribute("centerX"), &centerX) ||
        !parser->readAttribute(textAttribute("centerY"), &centerY) ||
        !parser->readAttribute(textAttribute("offsetX"), &offsetX) ||
        !parser->readAttribute(textAttribute("offsetY"), &offsetY) ||
        !parser->readAttribute(textAttribute("offsetZ"), &offsetZ) ||
        !parser->readAttribute(textAttribute("lineHeight"), &lineHeight) ||
        !parser->getStringAttribute(textAttribute("font"), &font) || !font ||
        !parser->getStringAttribute(textAttribute("text"), &text) || !text ||
        !parser->readAttribute(textAttribute("tracking"), &tracking) ||
        !parser->readAttribute(textAttribute("xAxis"), &xAxis) ||
        !parser->readAttribute(textAttribute("yAxis"), &yAxis) ||
        !parser->readAttribute(textAttribute("3d"), &is3D))
        return P_CORRUPT_DATA;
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
    m_dirty = 0x7F;
    // The link is only requested here, so the string is stored with copyText and not with setText,
    // which needs a loaded font.
    PResult result = requestFieldLink(this, font, &m_font);
    copyText(text);
    if (result == P_OK)
        result = PTextCommon::load(parser);
    if (result != P_OK)
        return result;
    // The colours follow whatever PTextCommon::load reads, the same order in which save writes
    // them.
    if (!parser->isCurrentElement(colorsClass()))
        return P_CORRUPT_DATA;
    // Read into a local array, so a failed read leaves the current colours intact. The count
    // passed is in floats, four for each corner.
    Vector4 colours[kVertexCount];
    result = parser->readData(dataType("float"), colours, kVertexCount * 4);
    if (result != P_OK)
        return result;
    // The data has been read even when there is no colour block, which keeps the parser in step
    // with the file.
    if (Vector4* own = colors()) {
        std::memcpy(own, colours, sizeof(colours));
        markBlockChanged(kColors);
    }
    return PRenderFile::leaveElement(parser);
}

PResult PText::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // The flags are widened to int32_t because the writer takes the address of an integer; load
    // reads them the same way and treats any non-zero value as true.
    const int32_t scale = m_placement.scale, is3D = m_is3D, relativeXY = m_placement.relativeXY,
                  relativeZ = m_placement.relativeZ;
    // Each write runs only if all those before it succeeded, so result keeps the first failure.
    // The attributes go out before PTextCommon::save, just as load reads them before calling its
    // base.
    PResult result = parser->writeAttribute(textAttribute("scale"), P_ATTRIBUTE_INT, &scale);
    if (result == P_OK)
        result = parser->writeAttribute(textAttribute("3d"), P_ATTRIBUTE_INT, &is3D);
    if (result == P_OK)
        result = parser->writeAttribute(textAttribute("relativeXY"), P_ATTRIBUTE_INT, &relativeXY);
    if (result == P_OK)
        result = parser->writeAttribute(textAttribute("relativeZ"), P_ATTRIBUTE_INT, &relativeZ);
    if (result == P_OK)
        result = parser->writeAttribute(textAttribute("xAxis"), P_ATTRIBUTE_FLOAT4, &m_placement.xAxis);
    if (result == P_OK)
        result = parser->writeAttribute(textAttribute("yAxis"), P_ATTRIBUTE_FLOAT4, &m_placement.yAxis);
    const struct {
        const char* name;
        const float* value;
    } floats[] = {{"centerX", &m_placement.centerX}, {"centerY", &m_placement.centerY},
                  {"offsetX", &m_placement.offsetX}, {"offsetY", &m_placement.offsetY},
                  {"offsetZ", &m_placement.offsetZ}, {"lineHeight", &m_placement.lineHeight}};
    for (const auto& value : floats) {
        if (result == P_OK)
            result = parser->writeAttribute(textAttribute(value.name), P_ATTRIBUTE_FLOAT, value.value);
    }
    if (result == P_OK)
        result = parser->writeAttribute(textAttribute("tracking"), P_ATTRIBUTE_INT, &m_tracking);
    if (result == P_OK)
        result = parser->writeLinkAttribute(textAttribute("font"), P_ATTRIBUTE_LINK, &m_font);
    if (result == P_OK)
        result = parser->writeAttribute(textAttribute("text"), P_ATTRIBUTE_STRING, m_text);
    if (result != P_OK)
        return result;
    // The own shader instance is made again by the loading text: no link
    // to it is written.
    const bool hideShader = m_ownShaderInstance && getShaderInstance() == m_ownShaderInstance;
    // Detached only while the base class saves. A shader instance set from outside differs from
    // the own one and is saved as usual.
    if (hideShader)
        setShaderInstanceBase(nullptr, nullptr);
    result = PTextCommon::save(parser);
    // Put back before the result is tested, so a failed save does not leave the text without its
    // shader.
    if (hideShader)
        setShaderInstanceBase(m_ownShaderInstance, nullptr);
    if (result == P_OK)
        result = parser->beginElement(colorsClass());
    // Without a colour block zeros are written, because load requires the COLORS element and its
    // full count of floats.
    Vector4 none[kVertexCount] = {};
    const Vector4* colours = colors() ? colors() : none;
    if (result == P_OK)
        result = parser->writeData(dataType("float"), colours, kVertexCount * 4);
    if (result == P_OK)
        result = parser->endElementWithChildren(colorsClass());
    return result;
}

PResult PText::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PTextCommon::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PText* copy = asText(clone);
    if (!copy)
        return P_WRONG_TYPE;
    // The font and tracking go first, since setText rasterises with both. Its result is not
    // checked: if the font is not loaded yet, the copy still holds the string and postClone can
    // finish the work.
    copy->setFont(m_font, handler);
    copy->m_tracking = m_tracking;
    copy->setText(m_text);
    if (copy->colors() && colors()) {
        // Copied corner by corner, because setColor would give all four the first one's colour.
        std::memcpy(copy->colors(), colors(), sizeof(Vector4) * kVertexCount);
        copy->markBlockChanged(kColors);
    }
    // The placement goes over through the setters and not as a whole struct: they raise the copy's
    // dirty bits and leave the aspect that setText has just computed for it.
    copy->setScale(m_placement.scale);
    copy->setLineHeight(m_placement.lineHeight);
    copy->setTracking(m_tracking);
    copy->setRelativeZ(m_placement.relativeZ, m_placement.offsetZ);
    copy->setOffset(m_placement.relativeXY, m_placement.offsetX, m_placement.offsetY);
    copy->setCenter(m_placement.centerX, m_placement.centerY);
    copy->set3D(m_is3D != 0, m_placement.xAxis.getXYZ(), m_placement.yAxis.getXYZ());
    return P_OK;
}

PResult PText::releaseLinks()
{
    // The own shader instance stays: the text owns it.
    const bool keepShader = m_ownShaderInstance && getShaderInstance() == m_ownShaderInstance;
    // The base class releases the shader link it holds, so the own instance is taken out for that
    // call and put back afterwards.
    if (keepShader)
        setShaderInstanceBase(nullptr, nullptr);
    const PResult result = PTextCommon::releaseLinks();
    if (keepShader)
        setShaderInstanceBase(m_ownShaderInstance, nullptr);
    unlinkField(this, &m_font);
    return result;
}

// Finishes a text whose font link is now in place by filling its texture. Without a font there is
// nothing to draw, and that counts as success.
PResult PText::postClone()
{
    PTextCommon::postClone();
    if (!m_font)
        return P_OK;
    // The font may not have had its own postClone yet, so that runs first; setSize is tried only
    // if the font is still not loaded. Should both fail, setText just keeps the string, and P_OK
    // is returned all the same.
    if (!m_font->isLoaded())
        m_font->postClone();
    if (!m_font->isLoaded())
        m_font->setSize(0);
    setText(m_text);
    return P_OK;
}

} // namespace Zaviz
