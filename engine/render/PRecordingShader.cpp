/*
 * Turns the draw protocol for a shader group into log lines and device calls. beginShader first
 * brings the group's declared streams and parameters up to date, then returns the pass count.
 * beginPass and bindShaderInstance send states and textures to the interface held by the context,
 * while the render instance calls hand the instance to the recording interface and take it back.
 * Lines are logged through the interface found by m_recorderId, which is looked up again on each
 * call. Compiled code entries get one binding per render interface, added and removed by the bind
 * and unbind methods.
 */
#include "engine/render/PRecordingShader.h"

#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "engine/render/shader/PShaderProgram.h"
#include "engine/render/shader/PShaderProgramCodeHandler.h"
#include "engine/render/shader/PShaderProgramCodeType.h"

namespace Zaviz {

namespace {

// A null object and an object without a name both give "null", so callers can append the result to
// a std::string, which must not be built from a null pointer.
const char* nameOf(const PObject* object)
{
    return object && object->getName() ? object->getName() : "null";
}

} // namespace

PRecordingShader::PRecordingShader(PDatabase* database, const char* name) : PShader(database, name)
{
    setNoSave(true);
}

PRecordingShader::~PRecordingShader() = default;

PClassDescriptor* PRecordingShader::classDescriptor()
{
    // Built on the first call, which also fetches the parent's descriptor, so the result does not
    // depend on the order in which source files initialize their statics.
    static PClassDescriptor descriptor("RECORDINGSHADER", PObject::createInPool<PRecordingShader>,
                                       PShader::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

const PClassDescriptor* PRecordingShader::getType() const
{
    return classDescriptor();
}

PResult PRecordingShader::registerClass()
{
    return PClassDescriptor::registerWithSize(classDescriptor(), uint32_t(sizeof(PRecordingShader)));
}

void PRecordingShader::record(PShaderContext* context, const std::string& line) const
{
    PRenderInterface* recorder = findRenderInterface(m_recorderId);
    // A null context passes this test, so its line is still recorded while the interface exists; a
    // context drawing on another interface records nothing. The cast relies on setRecorder having
    // been given the ID of a PRecordingRenderInterface, since the ID is stored unchecked.
    if (recorder && (!context || context->renderInterface == recorder))
        static_cast<PRecordingRenderInterface*>(recorder)->RecordCall(line);
}

PResult PRecordingShader::setStreamCount(uint32_t count)
{
    m_streamCount = count;
    return P_OK;
}

PResult PRecordingShader::setParameterCount(uint32_t count)
{
    m_parameterCount = count;
    return P_OK;
}

PShaderProgramCode* PRecordingShader::chooseCode(const PShaderProgram* program)
{
    // A pass may lack a vertex or fragment program. Returning null here lets callers pass both
    // pointers on without testing them first.
    if (!program)
        return nullptr;
    // The list order is the preference: a program holding both "HLSLSource" and "CgSource" yields
    // its "HLSLSource" entry.
    for (const char* type : {"HLSLProgram", "HLSLSource", "CgSource"}) {
        if (PShaderProgramCode* code = program->findCode(findShaderCodeType(type)))
            return code;
    }
    return nullptr;
}

PResult PRecordingShader::bindToRenderInterface(PRenderInterface* renderInterface)
{
    PShaderGroup* group = getGroup();
    // Testing group inside the loop condition makes a shader without a group bind nothing and
    // still return P_OK.
    for (uint32_t i = 0; group && i < group->getPassCount(); ++i) {
        const PShaderGroupPass* pass = group->getPass(i);
        for (const PShaderProgram* program : {pass->vertexProgram, pass->fragmentProgram}) {
            PShaderProgramCode* code = chooseCode(program);
            // An entry already bound to this interface is skipped, so code shared by two passes is
            // compiled and bound once, and a repeated call does no work twice.
            if (!code || code->findBinding(renderInterface))
                continue;
            // The binding is added only after a successful compile. A failure returns at once and
            // keeps the bindings made for earlier entries; a later call skips those and tries the
            // failed entry again.
            const PResult result = compileShaderProgramCode(code);
            if (result != P_OK)
                return result;
            PShaderProgramCodeBinding* binding = new PShaderProgramCodeBinding(renderInterface);
            code->addBinding(binding);
        }
    }
    return P_OK;
}

PResult PRecordingShader::unbindFromRenderInterface(PRenderInterface* renderInterface)
{
    PShaderGroup* group = getGroup();
    for (uint32_t i = 0; group && i < group->getPassCount(); ++i) {
        const PShaderGroupPass* pass = group->getPass(i);
        for (const PShaderProgram* program : {pass->vertexProgram, pass->fragmentProgram}) {
            // The entry is looked up again rather than remembered from binding, so chooseCode has
            // to resolve to the same entry here as it did in bindToRenderInterface.
            if (PShaderProgramCode* code = chooseCode(program))
                code->removeBinding(renderInterface);
        }
    }
    return P_OK;
}

void PRecordingShader::rebuildIfChanged()
{
    PShaderGroup* group = getGroup();
    // The counters are compared for equality, not order. m_seenCounter starts at 0, so a group
    // whose counter is still 0 counts as already seen.
    if (!group || group->getChangeCounter() == m_seenCounter)
        return;
    ++m_rebuilds;
    for (uint32_t i = 0; i < group->getPassCount(); ++i) {
        const PShaderGroupPass* pass = group->getPass(i);
        PShaderProgramCode* vertex = chooseCode(pass->vertexProgram);
        PShaderProgramCode* fragment = chooseCode(pass->fragmentProgram);
        for (PShaderProgramCode* code : {vertex, fragment}) {
            // Only entries flagged kDeclaresNothing are compiled here. Success clears the flag, so
            // the next rebuild does not compile them again; failure leaves it set, and the next
            // rebuild tries once more.
            if (code && (code->flags & PShaderProgramCode::kDeclaresNothing) &&
                compileShaderProgramCode(code) == P_OK)
                code->flags &= ~PShaderProgramCode::kDeclaresNothing;
        }
        // Streams come from the vertex entry alone; the fragment entry stands in only when the
        // pass has no vertex entry. Parameters, below, are merged from both.
        PShaderProgramCode* streams = vertex ? vertex : fragment;
        if (streams)
            group->addParameterStreamsFromCode(&streams, 1);
        // Either slot can be null when chooseCode finds no entry, and both are passed on
        // regardless, so addParametersFromCode receives a fixed count of 2 with possible gaps.
        PShaderProgramCode* both[2] = {vertex, fragment};
        group->addParametersFromCode(both, 2);
    }
    // Merging may itself count as changes; what was seen is the end state.
    m_seenCounter = group->getChangeCounter();
}

uint32_t PRecordingShader::beginShader(PShaderContext* context, uint32_t)
{
    // Runs before the pass count is read and for any context, including one whose calls are not
    // recorded.
    rebuildIfChanged();
    PShaderGroup* group = getGroup();
    record(context, std::string("beginShader ") + nameOf(group));
    return group ? group->getPassCount() : 0;
}

bool PRecordingShader::beginPass(PShaderContext* context, uint32_t pass)
{
    record(context, "beginPass " + std::to_string(pass));
    PShaderGroup* group = getGroup();
    const PShaderGroupPass* states = group ? group->getPass(pass) : nullptr;
    // A missing pass returns false. A valid pass without a context or interface returns true, but
    // applies no state and leaves currentPass alone.
    if (!states || !context || !context->renderInterface)
        return states != nullptr;
    context->currentPass = pass;
    PRenderInterface* device = context->renderInterface;
    using Pass = PShaderGroupPass;
    // Only states whose bit is set in specified reach the device, and endPass restores nothing. If
    // pass 0 specifies kBlend and pass 1 does not, this shader leaves pass 0's blending in force
    // for pass 1.
    if (states->specified & Pass::kBlend)
        device->setSeparateBlendState(states->blendEnable, uint32_t(states->blendSourceColor),
                                      uint32_t(states->blendDestColor), uint32_t(states->blendSourceAlpha),
                                      uint32_t(states->blendDestAlpha));
    if (states->specified & Pass::kAlphaTest)
        device->setAlphaTest(states->alphaTestEnable, uint32_t(states->alphaTestFunc), states->alphaTestRef);
    if (states->specified & Pass::kDepthTest)
        device->setDepthTest(states->depthTestEnable, uint32_t(states->depthTestFunc));
    if (states->specified & Pass::kDepthMask)
        device->setDepthMask(states->depthMaskEnable);
    if (states->specified & Pass::kCullFace)
        device->setCullFace(uint32_t(states->cullFaceType));
    if (states->specified & Pass::kPolygonFill)
        device->setPolygonMode(uint32_t(states->polyFillType));
    if (states->specified & Pass::kPolygonOffset)
        device->setPolygonOffset(states->polyOffsetEnable, states->polyOffsetFactor, states->polyOffsetUnits);
    if (states->specified & Pass::kColorMask)
        device->setColorMask(states->colorMaskRed, states->colorMaskGreen, states->colorMaskBlue,
                             states->colorMaskAlpha);
    if (states->specified & Pass::kPointSize)
        device->setPointSize(states->pointSize);
    if (states->specified & Pass::kBlendColor)
        device->setBlendColor(states->blendColor[0], states->blendColor[1], states->blendColor[2],
                              states->blendColor[3]);
    if (states->specified & Pass::kBlendEquation)
        device->setBlendEquation(uint32_t(states->blendEquationColor), uint32_t(states->blendEquationAlpha));
    // One bit covers both faces. With stencilMode at STENCIL_NONE the first argument is false, so
    // a pass can specify kStencil in order to switch the test off; the front and back values are
    // passed along anyway.
    if (states->specified & Pass::kStencil) {
        const PStencilFace& f = states->front;
        const PStencilFace& b = states->back;
        device->setTwoSidedStencil(states->stencilMode != Pass::STENCIL_NONE, uint32_t(f.func), f.ref, f.mask,
                                   uint32_t(f.failOp), uint32_t(f.zFailOp), uint32_t(f.zPassOp),
                                   f.stencilMask, uint32_t(b.func), b.ref, b.mask, uint32_t(b.failOp),
                                   uint32_t(b.zFailOp), uint32_t(b.zPassOp), b.stencilMask);
    }
    return true;
}

void PRecordingShader::bindShaderInstance(PShaderContext* context, PShaderInstance* instance)
{
    record(context, std::string("bindShaderInstance ") + nameOf(instance));
    if (!instance || !context || !context->renderInterface)
        return;
    for (uint32_t i = 0; i < instance->getParameterCount(); ++i) {
        const PShaderParameterValue* value = instance->getParameterValue(i);
        // The texture member of the payload is read only after hasTextureTarget confirms it; other
        // parameters are skipped here.
        if (value && value->hasTextureTarget())
            context->renderInterface->bindTexture(value->payload.texture);
    }
}

PRecordingRenderInterface* PRecordingShader::drawingInterface(PShaderContext* context) const
{
    PRenderInterface* recorder = findRenderInterface(m_recorderId);
    // Stricter than record: a null context gives null here. The pointer comparison shows that the
    // context's interface is the one registered under m_recorderId, which the cast depends on.
    if (!recorder || !context || context->renderInterface != recorder)
        return nullptr;
    return static_cast<PRecordingRenderInterface*>(recorder);
}

bool PRecordingShader::bindRenderInstance(PShaderContext* context, PRenderInstance* instance)
{
    record(context, "bindRenderInstance");
    // The interface's draws read the instance's streams until it is unbound.
    if (PRecordingRenderInterface* device = drawingInterface(context))
        device->SetDrawInstance(context, instance);
    // Reports success even when drawingInterface gave null and no interface took the instance.
    return true;
}

bool PRecordingShader::beginDraw(PShaderContext* context, PRenderInstance*)
{
    record(context, "beginDraw");
    return true;
}

void PRecordingShader::endDraw(PShaderContext* context, PRenderInstance*)
{
    record(context, "endDraw");
}

void PRecordingShader::unbindRenderInstance(PShaderContext* context, PRenderInstance*)
{
    // Passing null below ends the interface's use of the instance, so each bindRenderInstance
    // needs this call before the instance may go away.
    record(context, "unbindRenderInstance");
    if (PRecordingRenderInterface* device = drawingInterface(context))
        device->SetDrawInstance(context, nullptr);
}

void PRecordingShader::unbindShaderInstance(PShaderContext* context, PShaderInstance* instance)
{
    // Only records; the textures bound by bindShaderInstance are left as they are.
    record(context, std::string("unbindShaderInstance ") + nameOf(instance));
}

void PRecordingShader::endPass(PShaderContext* context, uint32_t pass)
{
    record(context, "endPass " + std::to_string(pass));
}

void PRecordingShader::endShader(PShaderContext* context)
{
    record(context, "endShader");
}

} // namespace Zaviz
