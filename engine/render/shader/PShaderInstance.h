// A shader instance is one object's use of a shader group: the group link
// and only the parameter values in which the object differs from the
// group's defaults (a sparse table), with the render sort key the render
// queue orders by.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"
#include "engine/render/shader/PShaderParameterGroup.h"

namespace Zaviz {

class PShaderGroup;

class PShaderInstance : public PObject, public PShaderParameterGroup {
public:
    PShaderInstance(PDatabase* database, const char* name);
    ~PShaderInstance() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    // With a group: 22 when the table does not fit the group (count, a type,
    // too few components); the sort key is made again.
    PResult postClone() override;

    // The group's definition of the index; null without group.
    const PShaderParameterDefinition* getParameterDefinition(uint32_t index) const override;

    // The value to draw with: the own record, else the group's, then the
    // value of the parameter object it links, to the end of the chain. Null
    // when there is none, and for a chain that comes back on itself.
    const PShaderParameterValue* getParameterValue(uint32_t index) const;

    // 23 when a group is set already; links the group through the handler
    // (null: the default handler), takes its priority as the sort key and
    // its parameter count.
    PResult setShaderGroup(PShaderGroup* group, PLinkHandler* handler);
    PShaderGroup* getShaderGroup() const { return m_shaderGroup; }
    PResult setParameterCount(uint32_t count) { return resize(count, this); }

    // Top 4 bits from the group's priority; bits 12 to 27 from the names of
    // the textures the instance sets itself (and their databases).
    void updateSortKey();
    uint32_t getRenderSortKey() const { return m_renderSortKey; }
    void setRenderSortKey(uint32_t key) { m_renderSortKey = key; }

    // Setters with the instance as link owner; texture setters also make
    // the sort key again.
    PResult setTextureParameterAt(uint32_t index, PTexture* texture, PLinkHandler* handler);
    PResult setTextureParameter(const char* name, PTexture* texture, uint32_t start, PLinkHandler* handler);
    PResult setLightParameter(const char* name, PObject* light, uint32_t start, PLinkHandler* handler);
    PResult setParameterObject(const char* name, PShaderParameterObject* object, uint32_t start,
                               PLinkHandler* handler);
    PResult clearParameterAt(uint32_t index) { return PShaderParameterGroup::clearParameterAt(index, this); }

    // Applies this instance's effective values to another by parameter
    // name; 21 without a group.
    PResult copyParametersByName(PShaderInstance* target, PLinkHandler* handler) const;

private:
    PShaderGroup* m_shaderGroup = nullptr;
    uint32_t m_renderSortKey = 0;
};

// An instance of the group made under the name in the database, or null
// with the reason.
PShaderInstance* createShaderInstance(PDatabase* database, const char* name, PShaderGroup* group,
                                      PResult* result);

} // namespace Zaviz
