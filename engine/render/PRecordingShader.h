// The shader the recording render interface makes for a shader group: it
// records every call of the draw protocol on its interface, applies the
// render states a pass specifies through the interface's state setters,
// binds an instance's textures, and compiles the code entries of the
// passes' programs through the code handlers, merging what they declare
// into the group when the group has changed. It is never written to files.
#pragma once

#include <cstdint>
#include <string>

#include "engine/render/shader/PShader.h"

namespace Zaviz {

class PRecordingRenderInterface;
class PShaderProgram;
class PShaderProgramCode;

class PRecordingShader : public PShader {
public:
    PRecordingShader(PDatabase* database, const char* name);
    ~PRecordingShader() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PResult registerClass();

    PResult setStreamCount(uint32_t count) override;
    PResult setParameterCount(uint32_t count) override;
    PResult bindToRenderInterface(PRenderInterface* renderInterface) override;
    PResult unbindFromRenderInterface(PRenderInterface* renderInterface) override;

    uint32_t beginShader(PShaderContext* context, uint32_t traversalStamp) override;
    bool beginPass(PShaderContext* context, uint32_t pass) override;
    void bindShaderInstance(PShaderContext* context, PShaderInstance* instance) override;
    bool bindRenderInstance(PShaderContext* context, PRenderInstance* instance) override;
    bool beginDraw(PShaderContext* context, PRenderInstance* instance) override;
    void endDraw(PShaderContext* context, PRenderInstance* instance) override;
    void unbindRenderInstance(PShaderContext* context, PRenderInstance* instance) override;
    void unbindShaderInstance(PShaderContext* context, PShaderInstance* instance) override;
    void endPass(PShaderContext* context, uint32_t pass) override;
    void endShader(PShaderContext* context) override;

    // The interface whose calls it records (by ID, so that a shader that
    // outlives its interface records nothing).
    void setRecorder(uint32_t interfaceId) { m_recorderId = interfaceId; }
    uint32_t getRecorder() const { return m_recorderId; }
    // How often the per-pass data was made again after a group change.
    uint32_t getRebuildCount() const { return m_rebuilds; }

    // The entry a program is drawn with: "HLSLProgram", else "HLSLSource",
    // else "CgSource".
    static PShaderProgramCode* chooseCode(const PShaderProgram* program);

private:
    void record(PShaderContext* context, const std::string& line) const;
    // The recording interface the context draws on when it is this shader's.
    PRecordingRenderInterface* drawingInterface(PShaderContext* context) const;
    void rebuildIfChanged();

    uint32_t m_recorderId = 0;
    uint32_t m_seenCounter = 0;
    uint32_t m_rebuilds = 0;
};

} // namespace Zaviz
