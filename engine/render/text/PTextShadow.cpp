/*
 * Keeps a shadow quad and a text quad in one set of twelve vertices: 0 to 5 are the shadow, 6 to
 * 11 the text. Colours, texture coordinates and positions all follow this split, so draw can leave
 * out the shadow by starting at vertex 6. In 3D, prepare rebuilds the positions from the placement
 * and the camera, so it has to run before draw for a move to show. The offsets and the visible
 * switch are members, while both colours live in the vertices.
 */
#include "engine/render/text/PTextShadow.h"

#include <cstring>

#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParser.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/scene/PCameraNode.h"

namespace Zaviz {

namespace {

int32_t shadowAttribute(const char* name)
{
    return PRenderFile::attribute(PTextShadow::classDescriptor(), name);
}

} // namespace

PClassDescriptor* PTextShadow::classDescriptor()
{
    return PElementSchema::find("TEXTSHADOWINSTANCE");
}

const PClassDescriptor* PTextShadow::getType() const
{
    return classDescriptor();
}

PTextShadow::PTextShadow(PDatabase* database, const char* name) : PText(database, name)
{
    // Both quads start opaque white; the leading 0 is the mask, which this class ignores.
    setVertexColors(0, 255, 255, 255, 255);
    setShadowColor(255, 255, 255, 255);
}

// The index first must be 0 or 6, since six entries are written from there. A channel of 255
// becomes 1.0, and larger values are not clamped. Without a colour block the call does nothing.
void PTextShadow::setQuadColor(uint32_t first, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    Vector4* colours = colors();
    if (!colours)
        return;
    const Vector4 colour = {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
    for (uint32_t k = first; k < first + 6; ++k)
        colours[k] = colour;
    markBlockChanged(kColors);
}

// Reads the first vertex of the quad, which stands for all six because setQuadColor gives them one
// colour.
PResult PTextShadow::getQuadColor(uint32_t first, uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const
{
    const Vector4* colours = colors();
    if (!colours || !r || !g || !b || !a)
        return P_NULL_POINTER;
    *r = uint32_t(colours[first].x * 255.0f);
    *g = uint32_t(colours[first].y * 255.0f);
    *b = uint32_t(colours[first].z * 255.0f);
    *a = uint32_t(colours[first].w * 255.0f);
    return P_OK;
}

void PTextShadow::setShadowColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    setQuadColor(0, r, g, b, a);
}

PResult PTextShadow::getShadowColor(uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const
{
    return getQuadColor(0, r, g, b, a);
}

void PTextShadow::setVertexColors(uint32_t, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    setQuadColor(6, r, g, b, a);
}

PResult PTextShadow::getVertexColor(uint32_t, uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const
{
    return getQuadColor(6, r, g, b, a);
}

void PTextShadow::setTexCoordExtent(float u, float v)
{
    float* st = texCoords();
    if (!st)
        return;
    // In the order of the triangles' corners: upper left, lower left, upper
    // right, upper right, lower left, lower right.
    const float quad[12] = {0.0f, 0.0f, 0.0f, v, u, 0.0f, u, 0.0f, 0.0f, v, u, v};
    std::memcpy(st, quad, sizeof(quad));
    // The shadow samples the same glyphs as the text, so the twelve floats are repeated for
    // vertices 6 to 11.
    std::memcpy(st + 12, quad, sizeof(quad));
    markBlockChanged(kTexCoords);
}

bool PTextShadow::prepare(uint32_t, PCameraNode* camera)
{
    Vector4* vertices = positions();
    // Without positions or a camera there is nothing to place, and that still returns true.
    if (!vertices || !camera)
        return true;
    if (!is3D()) {
        Zaviz::printf("Shadow not implemented for 2D text\n");
    } else {
        Vector4 corners[4];
        computeTextQuad3D(m_placement, makeView(camera), corners);
        computeShadowedTextTriangles(corners, m_shadowOffsetX, m_shadowOffsetY, m_shadowOffsetZ,
                                     camera->getFarPlane() - camera->getNearPlane(), vertices);
    }
    markBlockChanged(kPositions);
    return true;
}

bool PTextShadow::draw(PRenderInterface* renderInterface)
{
    if (!renderInterface)
        return false;
    if (m_shadowVisible)
        return renderInterface->drawArrays(PPrimitiveType::kTriangles, 0, 12);
    return renderInterface->drawArrays(PPrimitiveType::kTriangles, 6, 6);
}

PResult PTextShadow::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t visible = 0;
    if (!parser->readAttribute(shadowAttribute("shadowOffsetX"), &x) ||
        !parser->readAttribute(shadowAttribute("shadowOffsetY"), &y) ||
        !parser->readAttribute(shadowAttribute("shadowOffsetZ"), &z) ||
        !parser->readAttribute(shadowAttribute("shadowVisible"), &visible))
        return P_CORRUPT_DATA;
    // The members change after all four reads have succeeded, so a missing attribute leaves them
    // as they were.
    m_shadowOffsetX = x;
    m_shadowOffsetY = y;
    m_shadowOffsetZ = z;
    m_shadowVisible = visible != 0 ? 1 : 0;
    return PText::load(parser);
}

PResult PTextShadow::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // The attribute is written as an int, so the one-byte member is widened first; an int read
    // from its own address would run past it.
    const int32_t visible = m_shadowVisible;
    PResult result =
        parser->writeAttribute(shadowAttribute("shadowOffsetX"), P_ATTRIBUTE_FLOAT, &m_shadowOffsetX);
    if (result == P_OK)
        result =
            parser->writeAttribute(shadowAttribute("shadowOffsetY"), P_ATTRIBUTE_FLOAT, &m_shadowOffsetY);
    if (result == P_OK)
        result =
            parser->writeAttribute(shadowAttribute("shadowOffsetZ"), P_ATTRIBUTE_FLOAT, &m_shadowOffsetZ);
    if (result == P_OK)
        result = parser->writeAttribute(shadowAttribute("shadowVisible"), P_ATTRIBUTE_INT, &visible);
    // The base part follows the four shadow attributes, in the order load reads them.
    if (result == P_OK)
        result = PText::save(parser);
    return result;
}

PResult PTextShadow::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PText::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The cast below is valid just for this class or one derived from it, so the type is checked
    // first.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PTextShadow* copy = static_cast<PTextShadow*>(clone);
    copy->setShadowOffsetX(m_shadowOffsetX);
    copy->setShadowOffsetY(m_shadowOffsetY);
    copy->setShadowOffsetZ(m_shadowOffsetZ);
    copy->setShadowVisible(m_shadowVisible != 0);
    uint32_t r = 0, g = 0, b = 0, a = 0;
    // The shadow colour has no member of its own, so it is read back from the vertices; without a
    // colour block the step is skipped.
    if (getShadowColor(&r, &g, &b, &a) == P_OK)
        copy->setShadowColor(r, g, b, a);
    return P_OK;
}

} // namespace Zaviz
