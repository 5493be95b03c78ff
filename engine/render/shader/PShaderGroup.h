// A shader group is a material: the named and typed parameters its shaders
// take with a default value for each, the vertex streams a render instance
// must supply, its passes with programs and render states, a default render
// sort priority, whether its instances are drawn back to front, and the
// shaders render interfaces made for it. Six default groups live in the
// engine's internal database.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PLayerSet.h"
#include "engine/render/shader/PShaderGroupPass.h"
#include "engine/render/shader/PShaderParameterGroup.h"

namespace Zaviz {

class PRenderDataType;
class PShader;
class PShaderProgram;
class PShaderProgramCode;

class PShaderGroup : public PObject, public PShaderParameterGroup {
public:
    static constexpr uint32_t kDefaultRenderSortPriority = 0x80000000u;
    static constexpr uint32_t kDefaultGroupCount = 6;

    // One vertex stream the group's instances supply.
    struct ParameterStream {
        const char* name; // engine string
        int32_t dataType; // 37 none
        PRenderDataType* renderType;
    };

    PShaderGroup(PDatabase* database, const char* name);
    ~PShaderGroup() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    PResult postClone() override { return P_OK; }

    const PShaderParameterDefinition* getParameterDefinition(uint32_t index) const override;

    // --- Parameters and streams -----------------------------------------------------------
    // Definitions grow with the count and never shrink; the value table and
    // each shader follow. 0, 13 or a shader's failure.
    virtual PResult setParameterCount(uint32_t count);
    // 3 index out of range, 1 null name, 13; "intexture" is stored as
    // "texture".
    PResult setParameterDefinition(uint32_t index, const char* name, int32_t type, int32_t format);
    PResult setParameterStreamCount(uint32_t count);
    PResult setParameterStream(uint32_t index, const char* name, PRenderDataType* renderType);
    uint32_t getParameterStreamCount() const { return m_streamCount; }
    const ParameterStream* getParameterStream(uint32_t index) const;
    PResult setTextureParameterAt(uint32_t index, PTexture* texture, PLinkHandler* handler)
    {
        return PShaderParameterGroup::setTextureParameterAt(index, this, texture, handler);
    }
    PResult setParameterObjectAt(uint32_t index, PShaderParameterObject* object, PLinkHandler* handler)
    {
        return PShaderParameterGroup::setParameterObjectAt(index, this, object, handler);
    }

    // Merge what program code entries declare: streams named after the last
    // "." of their name, unless one of the same name and render type is
    // there; parameters unless one of the same name (or, both unnamed, the
    // same type and format) is there, custom ones taking their registered
    // source. The count change's result.
    PResult addParameterStreamsFromCode(PShaderProgramCode* const* entries, uint32_t count);
    PResult addParametersFromCode(PShaderProgramCode* const* entries, uint32_t count);
    // Merges from the code of every pass's programs and mixes the fragment
    // programs' names into the priority.
    PResult updateFromPrograms();
    // A group of one pass with the two programs; null (and the group
    // deleted) on failure.
    static PShaderGroup* createFromPrograms(PShaderProgram* vertexProgram, PShaderProgram* fragmentProgram,
                                            PDatabase* database, const char* name, PResult* result);

    // --- Passes ---------------------------------------------------------------------------
    // New passes get default states; existing ones up to the new count are
    // copied. 0 or 13.
    PResult setPassCount(uint32_t count);
    uint32_t getPassCount() const { return m_passCount; }
    PShaderGroupPass* getPass(uint32_t index) const;
    PResult copyPass(uint32_t from, uint32_t to, PLinkHandler* handler);
    void updatePassMask();
    uint32_t getPassMask() const { return m_passMask; }
    uint32_t getChangeCounter() const { return m_changeCounter; }
    void bumpChangeCounter() { ++m_changeCounter; }

    // --- Shaders --------------------------------------------------------------------------
    // Pushes the shader at the head of the list, owned by the group.
    PResult addShader(PShader* shader);
    PShader* getFirstShader() const { return m_shaders; }

    bool getInstancesRequireSorting() const { return m_instancesRequireSorting; }
    void setInstancesRequireSorting(bool sorted) { m_instancesRequireSorting = sorted; }
    uint32_t getDefaultRenderSortPriority() const { return m_defaultRenderSortPriority; }
    void setDefaultRenderSortPriority(uint32_t priority) { m_defaultRenderSortPriority = priority; }
    PLayerSet& getLayers() { return m_layers; }

    // The six default groups, made in the internal database at engine start
    // and forgotten before it goes; null for an index of 6 or more.
    static void createDefaultShaderGroups();
    static void forgetDefaultShaderGroups();
    static PShaderGroup* getDefaultShaderGroup(uint32_t index);

private:
    PResult loadShaders(PParser* parser);
    void freeNames();

    PShader* m_shaders = nullptr;
    bool m_instancesRequireSorting = false;
    uint32_t m_defaultRenderSortPriority = kDefaultRenderSortPriority;
    PShaderParameterDefinition* m_definitions = nullptr;
    ParameterStream* m_streams = nullptr;
    uint32_t m_streamCount = 0;
    uint32_t m_passCount = 0;
    PShaderGroupPass* m_passes = nullptr;
    uint32_t m_changeCounter = 1;
    uint32_t m_passMask = 1;
    PLayerSet m_layers;
};

// The group made under the name and entered in the database, or null with
// the reason.
PShaderGroup* createShaderGroup(PDatabase* database, const char* name, PResult* result);

} // namespace Zaviz
