// A shader: what one render interface made of a shader group to draw it. It
// is owned by its group, kept in the group's list through `next`, sized to
// the group's stream and parameter counts, and saved and cloned with it.
// Back ends derive their shaders from it; the pass test is shared.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"
#include "engine/render/shader/PShaderInterface.h"

namespace Zaviz {

class PRenderInterface;
class PShaderGroup;

class PShader : public PObject, public PShaderInterface {
public:
    PShader(PDatabase* database, const char* name);
    ~PShader() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "streamCount" and "parameterCount" (required), then the object part.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult postClone() override { return P_OK; }

    virtual PResult setStreamCount(uint32_t count) = 0;
    virtual PResult setParameterCount(uint32_t count) = 0;
    // Compiled bindings of the passes' code for the interface, made and
    // removed.
    virtual PResult bindToRenderInterface(PRenderInterface* renderInterface) = 0;
    virtual PResult unbindFromRenderInterface(PRenderInterface* renderInterface) = 0;

    // Makes the group the owner (its refusal is returned) and takes the
    // group's counts: 0.
    PResult attachToGroup(PShaderGroup* group);
    // The owner group, or null.
    PShaderGroup* getGroup() const;

    // A pass is drawn when the group has it and its pass set shares a bit
    // with the context's.
    bool isPassEnabled(PShaderContext* context, uint32_t pass) override;

    uint32_t getStreamCount() const { return m_streamCount; }
    uint32_t getParameterCount() const { return m_parameterCount; }

    PShader* next = nullptr;

protected:
    uint32_t m_streamCount = 0;
    uint32_t m_parameterCount = 0;
};

} // namespace Zaviz
