// How a shader group is drawn on the Direct3D device: a "D3DSHADER" object
// attached to the group mirrors its passes, each with the program codes it
// draws with, the maps from the codes' inputs and parameters to the group's
// streams and parameters, and the pass's render-state block. The passes
// follow the group through its change counter. The render path drives it
// with the one shader context of the process.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/d3d9/PCoreD3DStateBlock.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/shader/PShader.h"

class D3D9Device;

namespace Zaviz {

class PCoreD3DCgBinding;
class PCoreD3DRenderInterface;
class PShaderGroup;
class PShaderGroupPass;
class PShaderProgram;
class PShaderProgramCode;

struct PCoreD3DShaderPass {
    const PShaderGroupPass* pass = nullptr;
    PShaderProgramCode* vertexCode = nullptr;
    PShaderProgramCode* pixelCode = nullptr;
    // The vertex program's "HLSLProgramInverted" code, drawn with while
    // rendering into a texture.
    PShaderProgramCode* invertedVertexCode = nullptr;
    // Per input of the vertex code (the pixel code without one): the group
    // stream feeding it, or -1.
    std::vector<int32_t> streamMap;
    // Per code parameter: the group parameter it reads, or -1.
    std::vector<int32_t> vertexParameterMap;
    std::vector<int32_t> pixelParameterMap;
    PCoreD3DStateBlock state;

    // The code the stream map was made from.
    PShaderProgramCode* streamCode() const { return vertexCode ? vertexCode : pixelCode; }
};

class PCoreD3DShaderContext : public PShaderContext {
public:
    using PShaderContext::PShaderContext;

    D3D9Device* device = nullptr;
    class PCoreD3DShader* shader = nullptr;
    PCoreD3DShaderPass* pass = nullptr;
    int32_t passIndex = -1;
    PCoreD3DCgBinding* vertexBinding = nullptr;
    PCoreD3DCgBinding* pixelBinding = nullptr;
    // The render states the passes drawn so far have set (state-cache groups).
    uint32_t appliedMask = 0;
    // The targets displaced by the current pass, restored at its end.
    PRenderTargetReference savedTargets[5];
};

class PCoreD3DShader : public PShader {
public:
    PCoreD3DShader(PDatabase* database, const char* name);
    ~PCoreD3DShader() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PResult registerClass();
    static void unregisterClass();

    // "passCount", the shader part, then a "D3DPASS" holding a "D3DSTATE"
    // per pass (6 when one is missing).
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    // 22 when a map's size differs from its code's counts.
    PResult validate();

    PResult setStreamCount(uint32_t count) override;
    PResult setParameterCount(uint32_t count) override;
    // The codes' device programs for the interface, made when missing: the
    // first failure.
    PResult bindToRenderInterface(PRenderInterface* renderInterface) override;
    PResult unbindFromRenderInterface(PRenderInterface* renderInterface) override;

    uint32_t beginShader(PShaderContext* context, uint32_t traversalStamp) override;
    bool beginPass(PShaderContext* context, uint32_t pass) override;
    void bindShaderInstance(PShaderContext* context, PShaderInstance* instance) override;
    bool bindRenderInstance(PShaderContext* context, PRenderInstance* instance) override;
    // Binds the instance's streams (true: it draws itself); endDraw unbinds.
    bool beginDraw(PShaderContext* context, PRenderInstance* instance) override;
    void endDraw(PShaderContext* context, PRenderInstance* instance) override;
    void unbindRenderInstance(PShaderContext* context, PRenderInstance* instance) override;
    // Clears the samplers of the textures the pass's codes read.
    void unbindShaderInstance(PShaderContext* context, PShaderInstance* instance) override;
    void endPass(PShaderContext* context, uint32_t pass) override;
    void endShader(PShaderContext* context) override;

    // Makes the passes follow the group when its change counter moved: codes
    // chosen and processed, what they declare merged into the group, the
    // maps and state blocks made again. 13 when out of memory.
    PResult rebuild(PShaderGroup* group);
    uint32_t getRebuildCount() const { return m_rebuilds; }
    uint32_t getPassCount() const { return uint32_t(m_passes.size()); }
    PCoreD3DShaderPass* getPass(uint32_t index)
    {
        return index < m_passes.size() ? &m_passes[index] : nullptr;
    }
    PResult resize(uint32_t count);

    // "HLSLProgram", else "HLSLSource", else "CgSource".
    static PShaderProgramCode* chooseCode(const PShaderProgram* program);
    // The binding of the code on the interface, made when missing; null
    // when it cannot be made.
    static PCoreD3DCgBinding* findOrCreateBinding(PCoreD3DRenderInterface* renderInterface,
                                                  PShaderProgramCode* code);

private:
    uint32_t m_groupStamp = 0xFFFFFFFFu;
    uint32_t m_rebuilds = 0;
    std::vector<PCoreD3DShaderPass> m_passes;
};

} // namespace Zaviz
