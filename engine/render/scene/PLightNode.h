// A light in the scene graph (element LIGHTNODE): its world matrix places
// it; it has a kind, a colour, an attenuation and a cone. Root nodes list
// the lights below them and hand the enabled ones to the traversal.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/scene/PNode.h"

namespace Zaviz {

class PLightNode : public PNode {
public:
    enum Type : int32_t {
        kPoint = 0,
        kDirectional = 1,
        kAmbient = 2,
        kSpot = 3,
    };

    PLightNode(PDatabase* database, const char* name);
    // Leaves the light lists of the root nodes above it.
    ~PLightNode() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "type" (one of the four names) and "color" are required: 6, the type
    // kept, otherwise. The rest keep their values when absent.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // The type of a name, -1 for none of the four; the name of a type, null
    // outside them.
    static int32_t typeFromName(const char* name);
    static const char* typeName(int32_t type);

    int32_t getLightType() const { return m_type; }
    void setLightType(int32_t type) { m_type = type; }
    const Vector4& getColor() const { return m_color; }
    void setColor(const Vector4& color) { m_color = color; }
    const Vector3& getAttenuation() const { return m_attenuation; }
    void setAttenuation(const Vector3& attenuation) { m_attenuation = attenuation; }
    float getInnerConeAngle() const { return m_innerConeAngle; }
    float getOuterConeAngle() const { return m_outerConeAngle; }
    void setConeAngles(float inner, float outer)
    {
        m_innerConeAngle = inner;
        m_outerConeAngle = outer;
    }

    // Keeps the n nearest of the m lights to the point (world positions), in
    // ascending squared distance (earlier lights first on ties), or the m
    // lights in order when they fit; slots left over are null with the
    // largest float as distance.
    static void selectNearestLights(const Vector3& point, uint32_t capacity, uint32_t count,
                                    PLightNode* const* lights, PLightNode** outLights, float* outDistances);

private:
    Vector4 m_color = Vector4::constructXYZW(0.5f, 0.5f, 0.5f, 0.5f);
    Vector3 m_attenuation = Vector3::constructXYZ(1.0f, 0.0f, 0.0f);
    int32_t m_type = kPoint;
    float m_innerConeAngle = 0.0f;
    float m_outerConeAngle = 45.0f;
};

} // namespace Zaviz
