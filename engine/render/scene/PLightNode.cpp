/*
 * Moves a light between its file element and memory, copies it to a clone, and picks the lights
 * nearest to a point. Loading and saving share one table of type names, so a type survives the
 * round trip as text. The light's own attributes are handled before PNode takes over the parser.
 * On destruction a light leaves the root nodes above it. The selection works purely on arrays
 * supplied by the caller.
 */
#include "engine/render/scene/PLightNode.h"

#include <cstring>

#include "engine/core/file/PParser.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

// The position of a name is the value of the matching PLightNode::Type, because typeFromName()
// returns the index. A fifth kind would also need the bound of 4 raised in both lookups.
const char* const kTypeNames[] = {"point", "directional", "ambient", "spot"};

int32_t lightAttribute(const char* name)
{
    return PRenderFile::attribute(PLightNode::classDescriptor(), name);
}

} // namespace

PLightNode::PLightNode(PDatabase* database, const char* name) : PNode(database, name)
{
}

PLightNode::~PLightNode()
{
    // The roots above must not keep a pointer to a light being destroyed.
    for (PNode* ancestor = getParent(); ancestor; ancestor = ancestor->getParent()) {
        // The walk goes on past the first root, since each root above may list this light.
        if (ancestor->isA(PRootNode::classDescriptor()))
            static_cast<PRootNode*>(ancestor)->removeLight(this);
    }
}

PClassDescriptor* PLightNode::classDescriptor()
{
    return PElementSchema::find("LIGHTNODE");
}

const PClassDescriptor* PLightNode::getType() const
{
    return classDescriptor();
}

int32_t PLightNode::typeFromName(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < 4; ++i) {
        // The comparison is exact: "spot" gives 3, "Spot" gives -1.
        if (std::strcmp(name, kTypeNames[i]) == 0)
            return i;
    }
    return -1;
}

const char* PLightNode::typeName(int32_t type)
{
    // setLightType() stores any number, so the range is checked before the table is indexed.
    return type >= 0 && type < 4 ? kTypeNames[type] : nullptr;
}

PResult PLightNode::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* name = nullptr;
    if (!parser->getStringAttribute(lightAttribute("type"), &name))
        return P_CORRUPT_DATA;
    const int32_t type = typeFromName(name);
    if (type < 0)
        return P_CORRUPT_DATA;
    float color[4];
    if (!parser->readAttribute(lightAttribute("color"), color))
        return P_CORRUPT_DATA;
    // Type and colour are stored once both have been read, so a missing or unknown value leaves
    // the two members unchanged.
    m_type = type;
    m_color = Vector4::constructXYZW(color[0], color[1], color[2], color[3]);
    float attenuation[3];
    if (parser->readAttribute(lightAttribute("attenuation"), attenuation))
        m_attenuation = Vector3::constructXYZ(attenuation[0], attenuation[1], attenuation[2]);
    parser->readAttribute(lightAttribute("innerConeAngle"), &m_innerConeAngle);
    parser->readAttribute(lightAttribute("outerConeAngle"), &m_outerConeAngle);
    return PNode::load(parser);
}

PResult PLightNode::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // A type outside the table is written as "point", because load() rejects an element without a
    // known name.
    const char* name = typeName(m_type);
    PResult result =
        parser->writeAttribute(lightAttribute("type"), P_ATTRIBUTE_STRING, name ? name : "point");
    const float color[4] = {m_color.x, m_color.y, m_color.z, m_color.w};
    const float attenuation[3] = {m_attenuation.x, m_attenuation.y, m_attenuation.z};
    if (result == P_OK)
        result = parser->writeAttribute(lightAttribute("color"), P_ATTRIBUTE_FLOAT4, color);
    if (result == P_OK)
        result = parser->writeAttribute(lightAttribute("attenuation"), P_ATTRIBUTE_FLOAT3, attenuation);
    if (result == P_OK)
        result =
            parser->writeAttribute(lightAttribute("innerConeAngle"), P_ATTRIBUTE_FLOAT, &m_innerConeAngle);
    if (result == P_OK)
        result =
            parser->writeAttribute(lightAttribute("outerConeAngle"), P_ATTRIBUTE_FLOAT, &m_outerConeAngle);
    if (result == P_OK)
        result = PNode::save(parser);
    return result;
}

PResult PLightNode::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PNode::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The base part of the clone is already filled in when a wrong class is reported here.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PLightNode* copy = static_cast<PLightNode*>(clone);
    copy->m_type = m_type;
    copy->m_color = m_color;
    copy->m_attenuation = m_attenuation;
    copy->m_innerConeAngle = m_innerConeAngle;
    copy->m_outerConeAngle = m_outerConeAngle;
    return P_OK;
}

void PLightNode::selectNearestLights(const Vector3& point, uint32_t capacity, uint32_t count,
                                     PLightNode* const* lights, PLightNode** outLights, float* outDistances)
{
    constexpr float kFar = 3.4028235e38f;
    for (uint32_t i = 0; i < capacity; ++i) {
        outLights[i] = nullptr;
        outDistances[i] = kFar;
    }
    // Squared distance gives the same order without a root: a light at (3, 4, 0) seen from the
    // origin yields 25. The entries of the light list must not be null.
    auto distance = [&point](const PLightNode* light) {
        const Vector3 p = light->getWorldMatrix().getTranslation();
        const float dx = p.x - point.x, dy = p.y - point.y, dz = p.z - point.z;
        return dx * dx + dy * dy + dz * dz;
    };
    if (count <= capacity) {
        for (uint32_t i = 0; i < count; ++i) {
            outLights[i] = lights[i];
            outDistances[i] = distance(lights[i]);
        }
        return;
    }
    // The first kept slots stay sorted by distance. With capacity 2 and distances 9, 4, 1 they go
    // from 9 to 4, 9 and then to 1, 4.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float d = distance(lights[i]);
        // Insertion after every kept light not farther away.
        uint32_t at = kept;
        while (at > 0 && outDistances[at - 1] > d)
            --at;
        // Farther than everything in a full list. With capacity 0 this is taken for each light, so
        // capacity - 1 below is never computed from 0.
        if (at >= capacity)
            continue;
        // The shift ends in the first free slot while the list fills, and afterwards overwrites
        // the farthest light.
        const uint32_t last = kept < capacity ? kept : capacity - 1;
        for (uint32_t j = last; j > at; --j) {
            outLights[j] = outLights[j - 1];
            outDistances[j] = outDistances[j - 1];
        }
        outLights[at] = lights[i];
        outDistances[at] = d;
        if (kept < capacity)
            ++kept;
    }
}

} // namespace Zaviz
