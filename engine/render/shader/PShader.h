// A shader: what one render interface made of a shader group to draw it.
// Groups keep their shaders in a list through `next` and own them; the
// shader follows the group's stream and parameter counts.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PShaderGroup;

class PShader : public PObject {
public:
    PShader(PDatabase* database, const char* name);
    ~PShader() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // The group's counts changed; the stored counts by default: 0.
    virtual PResult setStreamCount(uint32_t count);
    virtual PResult setParameterCount(uint32_t count);
    // Called by the group that adds the shader.
    virtual void attachToGroup(PShaderGroup* group) { m_group = group; }

    PShaderGroup* getGroup() const { return m_group; }
    uint32_t getStreamCount() const { return m_streamCount; }
    uint32_t getParameterCount() const { return m_parameterCount; }

    PShader* next = nullptr;

protected:
    PShaderGroup* m_group = nullptr;
    uint32_t m_streamCount = 0;
    uint32_t m_parameterCount = 0;
};

} // namespace Zaviz
