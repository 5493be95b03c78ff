/*
 * Draws a shader group's passes through Direct3D 9. rebuild copies the group's passes into local
 * records, and the draw calls then read those records together with per-pass state kept in the
 * shader context. The expected order is beginShader, beginPass, bindShaderInstance, then
 * bindRenderInstance, beginDraw and endDraw for an instance, then unbindShaderInstance, endPass
 * and endShader. beginPass sets the context's pass pointer and endPass clears it; the calls
 * between them do nothing useful while it is null. Loading and saving carry the pass count and the
 * element structure, while codes, maps and state blocks come from rebuild.
 */
#include "engine/d3d9/PCoreD3DShader.h"

#include <cstring>
#include <new>

#include "engine/core/file/PParser.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/d3d9/PCoreD3DCgBinding.h"
#include "engine/d3d9/PCoreD3DCgHandler.h"
#include "engine/d3d9/PCoreD3DDeviceStateCache.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderProgram.h"
#include "engine/render/shader/PShaderProgramCode.h"
#include "engine/render/shader/PShaderProgramCodeHandler.h"
#include "engine/render/shader/PShaderProgramCodeType.h"

namespace Zaviz {

namespace {

PClassDescriptor* passElement()
{
    return PElementSchema::find("D3DPASS");
}

PClassDescriptor* stateElement()
{
    return PElementSchema::find("D3DSTATE");
}

int32_t passCountAttribute()
{
    return PRenderFile::attribute(PCoreD3DShader::classDescriptor(), "passCount");
}

// The group stream feeding a code input: the one named as the input's name
// after its last ".", else the first of the input's render type.
int32_t mapStream(const PShaderGroup& group, const PShaderProgramCode& code, uint32_t input)
{
    const char* name = code.getStreamName(input);
    if (name) {
        const char* dot = std::strrchr(name, '.');
        // For an input named "IN.position" the tail is "position"; a name without a dot is
        // compared whole.
        const char* tail = dot ? dot + 1 : name;
        for (uint32_t i = 0; i < group.getParameterStreamCount(); ++i) {
            const PShaderGroup::ParameterStream* stream = group.getParameterStream(i);
            if (stream && stream->name && std::strcmp(stream->name, tail) == 0)
                return int32_t(i);
        }
    }
    PRenderDataType* type = code.getStreamRenderType(input);
    // Reached when the input has no name or no stream carries it. A null render type skips the
    // loop, so such an input ends as -1 instead of matching a stream whose type is also null.
    for (uint32_t i = 0; type && i < group.getParameterStreamCount(); ++i) {
        const PShaderGroup::ParameterStream* stream = group.getParameterStream(i);
        if (stream && stream->renderType == type)
            return int32_t(i);
    }
    return -1;
}

// The group parameter a code parameter reads: the same name, or, both
// unnamed, the same type and format.
int32_t mapParameter(const PShaderGroup& group, const PShaderParameterDefinition& definition)
{
    // A named parameter is settled by its name hash alone; it does not fall back to the type and
    // format match below.
    if (definition.name)
        return group.findParameterByHash(definition.nameHash, 0);
    // The first unnamed candidate wins, so two unnamed code parameters of the same type and format
    // map to the same group parameter.
    for (uint32_t i = 0; i < group.getParameterCount(); ++i) {
        const PShaderParameterDefinition* candidate = group.getParameterDefinition(i);
        if (candidate && !candidate->name && candidate->type == definition.type &&
            candidate->format == definition.format)
            return int32_t(i);
    }
    return -1;
}

// Builds one entry per code parameter, in the code's order. Unmatched parameters keep their place
// in the list, so the map can be indexed by the code's own parameter index. A null code gives an
// empty map, which is the size validate expects for it.
std::vector<int32_t> mapParameters(const PShaderGroup& group, const PShaderProgramCode* code)
{
    std::vector<int32_t> map;
    for (uint32_t i = 0; code && i < code->getParameterCount(); ++i)
        map.push_back(mapParameter(group, *code->getParameterDefinition(i)));
    return map;
}

// The cast is unchecked: contexts handed to this shader must be PCoreD3DShaderContext objects. A
// null context stays null, so callers have to test before they dereference the result.
PCoreD3DShaderContext* d3dContext(PShaderContext* context)
{
    return static_cast<PCoreD3DShaderContext*>(context);
}

// Gives null for a null context as well as for a context without an interface. The draw methods
// rely on this: testing the returned interface first also protects their later use of the context.
PCoreD3DRenderInterface* d3dInterface(PShaderContext* context)
{
    return context ? static_cast<PCoreD3DRenderInterface*>(context->renderInterface) : nullptr;
}

// Unlike the two casts above, this one checks the type: a context whose camera is missing or is
// some other kind of object yields null, and the uploads are then made with a null camera.
const PCameraNode* cameraOf(PShaderContext* context)
{
    PObject* camera = context ? context->camera : nullptr;
    return camera && camera->isA(PCameraNode::classDescriptor()) ? static_cast<const PCameraNode*>(camera)
                                                                 : nullptr;
}

} // namespace

PCoreD3DShader::PCoreD3DShader(PDatabase* database, const char* name) : PShader(database, name)
{
}

PCoreD3DShader::~PCoreD3DShader() = default;

PClassDescriptor* PCoreD3DShader::classDescriptor()
{
    return PElementSchema::find("D3DSHADER");
}

const PClassDescriptor* PCoreD3DShader::getType() const
{
    return classDescriptor();
}

PResult PCoreD3DShader::registerClass()
{
    // Ties the schema element to the pool factory and the object size, so that objects of this
    // element can be created by type. unregisterClass undoes the binding.
    return PElementSchema::bindClass(classDescriptor(), PObject::createInPool<PCoreD3DShader>,
                                     uint32_t(sizeof(PCoreD3DShader)));
}

void PCoreD3DShader::unregisterClass()
{
    PElementSchema::unbindClass(classDescriptor());
}

// Reads in the same order save writes: pass count, base class part, then the pass elements. The
// pass records are sized before the base part is loaded, and the first failure stops the reading.
PResult PCoreD3DShader::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t passCount = 0;
    // The count comes from the file, so it is limited to 0 through 65535 before it sizes the
    // vector. A missing attribute is treated as corrupt data too.
    if (!parser->readAttribute(passCountAttribute(), &passCount) || passCount < 0 || passCount > 0xFFFF)
        return P_CORRUPT_DATA;
    PResult result = resize(uint32_t(passCount));
    if (result == P_OK)
        result = PShader::load(parser);
    // The reader stands on the first child; each pass is a "D3DPASS"
    // holding one "D3DSTATE", and nothing else is read from them.
    for (int32_t i = 0; result == P_OK && i < passCount; ++i) {
        if (!parser->isCurrentElement(passElement()))
            return P_CORRUPT_DATA;
        // Steps from the pass element to its first child, which has to be the state element.
        result = PRenderFile::advance(parser);
        if (result == P_OK && !parser->isCurrentElement(stateElement()))
            return P_CORRUPT_DATA;
        // Past the state's end, then past the pass's own end.
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
        // After the state, the pass must have no further children; a second child here is reported
        // as corrupt data.
        if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
            return P_CORRUPT_DATA;
        // Moves past the end marker, so the next round starts on the following pass element, or
        // the caller continues after the last one.
        if (result == P_OK)
            result = PRenderFile::advance(parser);
    }
    return result;
}

PResult PCoreD3DShader::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t passCount = int32_t(m_passes.size());
    PResult result = parser->writeAttribute(passCountAttribute(), P_ATTRIBUTE_INT, &passCount);
    if (result == P_OK)
        result = PShader::save(parser);
    // Writes an empty state element inside each pass element. Load demands exactly this nesting,
    // so a change here needs the matching change there.
    for (int32_t i = 0; result == P_OK && i < passCount; ++i) {
        result = parser->beginElement(passElement());
        if (result == P_OK)
            result = parser->beginElement(stateElement());
        if (result == P_OK)
            result = parser->endElement();
        // The pass is closed with the variant for elements that have children, whereas the
        // childless state above uses the plain one; load checks for the end of children after the
        // state.
        if (result == P_OK)
            result = parser->endElementWithChildren(passElement());
    }
    return result;
}

PResult PCoreD3DShader::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PShader::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The type is tested before the static cast below, so a clone of another class is refused
    // instead of being written to as a shader.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PCoreD3DShader* copy = static_cast<PCoreD3DShader*>(clone);
    result = copy->resize(uint32_t(m_passes.size()));
    for (size_t i = 0; result == P_OK && i < m_passes.size(); ++i) {
        PCoreD3DShaderPass& to = copy->m_passes[i];
        const PCoreD3DShaderPass& from = m_passes[i];
        to.state = from.state;
        to.invertedVertexCode = from.invertedVertexCode;
        to.streamMap = from.streamMap;
        to.vertexParameterMap = from.vertexParameterMap;
        to.pixelParameterMap = from.pixelParameterMap;
    }
    return result;
}

// Compares sizes only; the indices stored in the maps are not checked. A pass without a code must
// have an empty map for it, and one whose vertex code has 3 parameters must have 3 entries, with
// unmatched ones counted as -1.
PResult PCoreD3DShader::validate()
{
    for (const PCoreD3DShaderPass& pass : m_passes) {
        const uint32_t pixelParameters = pass.pixelCode ? pass.pixelCode->getParameterCount() : 0;
        const uint32_t vertexParameters = pass.vertexCode ? pass.vertexCode->getParameterCount() : 0;
        const uint32_t inputs = pass.streamCode() ? pass.streamCode()->getStreamCount() : 0;
        if (pass.pixelParameterMap.size() != pixelParameters ||
            pass.vertexParameterMap.size() != vertexParameters || pass.streamMap.size() != inputs)
            return P_LINK_INVALIDATED;
    }
    return P_OK;
}

PResult PCoreD3DShader::setStreamCount(uint32_t count)
{
    // Only the number is recorded here; the maps are sized in rebuild from the codes themselves.
    m_streamCount = count;
    return P_OK;
}

PResult PCoreD3DShader::setParameterCount(uint32_t count)
{
    m_parameterCount = count;
    return P_OK;
}

// Existing records up to the new count keep their contents, which lets rebuild compare old codes
// with new ones. Growing may move the records in memory and shrinking destroys the last ones, so a
// pass pointer held in a context does not survive it: do not call this between beginPass and
// endPass.
PResult PCoreD3DShader::resize(uint32_t count)
{
    if (count > m_passes.size()) {
        try {
            m_passes.resize(count);
        } catch (const std::bad_alloc&) {
            return P_OUT_OF_MEMORY;
        }
        return P_OK;
    }
    for (size_t i = count; i < m_passes.size(); ++i) {
        m_passes[i].streamMap.clear();
        m_passes[i].vertexParameterMap.clear();
        m_passes[i].pixelParameterMap.clear();
    }
    m_passes.resize(count);
    return P_OK;
}

PShaderProgramCode* PCoreD3DShader::chooseCode(const PShaderProgram* program)
{
    if (!program)
        return nullptr;
    // The list order is the preference: the first type the program has a code for wins, and the
    // later ones are not looked up.
    for (const char* type : {"HLSLProgram", "HLSLSource", "CgSource"}) {
        if (PShaderProgramCode* code = program->findCode(findShaderCodeType(type)))
            return code;
    }
    return nullptr;
}

PCoreD3DCgBinding* PCoreD3DShader::findOrCreateBinding(PCoreD3DRenderInterface* renderInterface,
                                                       PShaderProgramCode* code)
{
    if (!renderInterface || !code)
        return nullptr;
    // A code keeps its bindings per interface, so repeated passes reuse the existing one. The cast
    // assumes that a binding registered for a Direct3D interface is of the Cg kind.
    if (PShaderProgramCodeBinding* binding = code->findBinding(renderInterface))
        return static_cast<PCoreD3DCgBinding*>(binding);
    // The reason for a failure is dropped here and callers see just null; bindToRenderInterface
    // calls the handler directly because it has to report the error.
    PResult error = P_OK;
    return PCoreD3DCgHandler::createBinding(renderInterface, code, &error);
}

PResult PCoreD3DShader::rebuild(PShaderGroup* group)
{
    // An unchanged counter makes this cheap enough to call at every beginShader. Without a group
    // the records stay as they are and the result is still P_OK.
    if (!group || group->getChangeCounter() == m_groupStamp)
        return P_OK;
    ++m_rebuilds;
    // On failure the stamp is left alone, so the next call tries again.
    const PResult resized = resize(group->getPassCount());
    if (resized != P_OK)
        return resized;
    for (uint32_t i = 0; i < m_passes.size(); ++i) {
        PCoreD3DShaderPass& record = m_passes[i];
        const PShaderGroupPass* pass = group->getPass(i);
        record.pass = pass;
        PShaderProgramCode* vertex = chooseCode(pass->vertexProgram);
        PShaderProgramCode* pixel = chooseCode(pass->fragmentProgram);
        PShaderProgramCode* inverted =
            pass->vertexProgram ? pass->vertexProgram->findCode(findShaderCodeType("HLSLProgramInverted"))
                                : nullptr;
        // Compared before the record is overwritten, since the old pointers are lost after that.
        const bool codesChanged =
            vertex != record.vertexCode || pixel != record.pixelCode || inverted != record.invertedVertexCode;
        record.vertexCode = vertex;
        record.pixelCode = pixel;
        record.invertedVertexCode = inverted;
        // An empty stream map also lets a new record in, as well as a pass whose code has no
        // inputs. Entering again is harmless for codes already merged, because the flag tested
        // below has been cleared for them.
        if (codesChanged || record.streamMap.empty()) {
            for (PShaderProgramCode* code : {vertex, pixel, inverted}) {
                if (!code || !(code->flags & PShaderProgramCode::kDeclaresNothing))
                    continue;
                compileShaderProgramCode(code);
                // The inverted code adds its streams only when there is no regular vertex code.
                // Otherwise the stream map is made from the regular code, and its inputs are the
                // ones the group has to supply. Parameters are merged in both cases.
                if (code != inverted || !vertex)
                    group->addParameterStreamsFromCode(&code, 1);
                group->addParametersFromCode(&code, 1);
                // Clearing the flag marks the code as merged, so later rebuilds, or another pass
                // sharing the code, skip compiling and merging it.
                code->flags &= ~PShaderProgramCode::kDeclaresNothing;
            }
        }
        // The maps are made again on every group change: the group's
        // streams and parameters may have moved even when the codes did not.
        record.streamMap.clear();
        // Made after the merge above, so that streams just added to the group can be found. With
        // three inputs of which the second has no match, the map could be 0, -1, 2: the position
        // is the input and the value is the group stream.
        if (const PShaderProgramCode* code = record.streamCode())
            for (uint32_t input = 0; input < code->getStreamCount(); ++input)
                record.streamMap.push_back(mapStream(*group, *code, input));
        record.vertexParameterMap = mapParameters(*group, vertex);
        record.pixelParameterMap = mapParameters(*group, pixel);
        // The render states are taken from the group's pass here, which is why load can skip the
        // contents of the state elements.
        record.state.fillFromPass(*pass);
    }
    // Read again after the loop instead of reusing the value tested at the top: merging streams
    // and parameters changes the group, and a stamp taken earlier could make the next call rebuild
    // once more for this method's own changes.
    m_groupStamp = group->getChangeCounter();
    return P_OK;
}

PResult PCoreD3DShader::bindToRenderInterface(PRenderInterface* renderInterface)
{
    PCoreD3DRenderInterface* d3d = static_cast<PCoreD3DRenderInterface*>(renderInterface);
    for (PCoreD3DShaderPass& pass : m_passes) {
        for (PShaderProgramCode* code : {pass.vertexCode, pass.pixelCode}) {
            // A code shared by several passes gets its binding at the first one and is skipped at
            // the others.
            if (!code || code->findBinding(renderInterface))
                continue;
            PResult error = P_OK;
            // A null binding counts as failure even if the handler left the error at P_OK;
            // P_SYSTEM_ERROR is returned then, so the caller does not mistake it for success.
            // Bindings made before the failure stay in place.
            if (!PCoreD3DCgHandler::createBinding(d3d, code, &error))
                return error != P_OK ? error : P_SYSTEM_ERROR;
        }
    }
    return P_OK;
}

// Goes on after a failure so that the remaining codes are still released, and returns the first
// error met.
PResult PCoreD3DShader::unbindFromRenderInterface(PRenderInterface* renderInterface)
{
    PResult first = P_OK;
    for (PCoreD3DShaderPass& pass : m_passes) {
        for (PShaderProgramCode* code : {pass.vertexCode, pass.pixelCode}) {
            if (!code)
                continue;
            const PResult result = code->removeBinding(renderInterface);
            if (first == P_OK)
                first = result;
        }
    }
    return first;
}

uint32_t PCoreD3DShader::beginShader(PShaderContext* context, uint32_t)
{
    PShaderGroup* group = getGroup();
    // Must come before the count is returned, because it may change the number of passes. The
    // caller runs beginPass with indices below that count.
    rebuild(group);
    if (context)
        d3dContext(context)->shader = this;
    return group ? uint32_t(m_passes.size()) : 0;
}

bool PCoreD3DShader::beginPass(PShaderContext* context, uint32_t index)
{
    PCoreD3DRenderInterface* renderInterface = d3dInterface(context);
    if (!renderInterface)
        return false;
    PCoreD3DShaderContext* ctx = d3dContext(context);
    // A pass still open on the context blocks a new one. Nesting would overwrite the saved render
    // targets, and the outer pass could not restore its own.
    if (ctx->pass || index >= m_passes.size())
        return false;
    PCoreD3DShaderPass& pass = m_passes[index];
    PShaderProgramCode* vertexCode = pass.vertexCode;
    // The choice is made per beginPass, so the same record can draw with either code depending on
    // the current target.
    if (renderInterface->isRenderingToTexture() && pass.invertedVertexCode)
        vertexCode = pass.invertedVertexCode;
    PCoreD3DCgBinding* vertex = findOrCreateBinding(renderInterface, vertexCode);
    PCoreD3DCgBinding* pixel = findOrCreateBinding(renderInterface, pass.pixelCode);
    // One of the two bindings is enough. Leaving here has not yet touched the context or the
    // pending shaders, so a matching endPass finds no open pass and does nothing.
    if (!vertex && !pixel)
        return false;
    if (auto* vertexBinding = dynamic_cast<PCoreD3DCgVertexBinding*>(vertex))
        renderInterface->getDeviceBindings().setPendingVertexShader(vertexBinding->getShader());
    // Without a pixel binding the interface's null pixel shader is set explicitly, so the pixel
    // shader of an earlier pass does not stay active.
    if (auto* pixelBinding = dynamic_cast<PCoreD3DCgPixelBinding*>(pixel))
        renderInterface->setPendingPixelShader(pixelBinding->getShader());
    else
        renderInterface->setPendingPixelShader(renderInterface->getNullPixelShader());
    ctx->vertexBinding = vertex;
    ctx->pixelBinding = pixel;
    ctx->pass = &pass;
    ctx->passIndex = int32_t(index);
    context->currentPass = index;

    PCoreD3DDeviceStateCache& cache = PCoreD3DDeviceStateCache::instance();
    // Resets just the state groups that earlier passes set and this one does not. With applied
    // bits 0110 and this pass's bits 0011, group 0100 goes back to default, then 0011 is applied
    // and remembered. Updating the mask before the reset would lose the leftover groups.
    cache.applyDefaultState(ctx->appliedMask & ~pass.state.dirtyMask);
    cache.applyPassState(pass.state.state, pass.state.dirtyMask);
    ctx->appliedMask = pass.state.dirtyMask;

    const PShaderGroupPass* engine = pass.pass;
    if (engine) {
        for (uint32_t i = 0; i < PCoreD3DRenderInterface::kDepthSlot; ++i) {
            if (!(engine->renderTargetMask & (1u << i)))
                continue;
            // The current target is saved before it is replaced, and only for slots in the pass's
            // mask; endPass walks the same mask to put them back.
            renderInterface->getColorTarget(i, ctx->savedTargets[i]);
            const PRenderTargetReference& target = engine->renderTargets[i];
            renderInterface->setColorTarget(i, target.texture, target.face, target.level, 0);
        }
        // The depth target uses two different indices: its mask bit and its saved entry are at
        // kDepthSlot, while the pass's own array holds it at kDepthTargetIndex.
        if (engine->renderTargetMask & (1u << PCoreD3DRenderInterface::kDepthSlot)) {
            renderInterface->getDepthTarget(ctx->savedTargets[PCoreD3DRenderInterface::kDepthSlot]);
            const PRenderTargetReference& target = engine->renderTargets[PShaderGroupPass::kDepthTargetIndex];
            renderInterface->setDepthTarget(target.texture, target.face, target.level, 0);
        }
        // Comes after the target changes so that the clear hits the pass's own targets and not the
        // ones just displaced.
        if (engine->clearMask)
            renderInterface->clear(engine->clearMask);
    }
    return true;
}

void PCoreD3DShader::bindShaderInstance(PShaderContext* context, PShaderInstance* instance)
{
    PCoreD3DRenderInterface* renderInterface = d3dInterface(context);
    PCoreD3DShaderContext* ctx = d3dContext(context);
    // The interface is tested first: it is null when the context is null, so the context is not
    // dereferenced in that case. The other draw methods use the same guard.
    if (!renderInterface || !ctx->pass)
        return;
    const PCameraNode* camera = cameraOf(context);
    if (ctx->vertexBinding)
        renderInterface->uploadShaderInstance(ctx->vertexBinding, ctx->pass->vertexCode, instance,
                                              ctx->pass->vertexParameterMap, camera);
    if (ctx->pixelBinding)
        renderInterface->uploadShaderInstance(ctx->pixelBinding, ctx->pass->pixelCode, instance,
                                              ctx->pass->pixelParameterMap, camera);
}

// Uploads the values that belong to the single instance, through the same parameter maps
// bindShaderInstance uses for the shader instance. False means that no pass is open or there is no
// interface.
bool PCoreD3DShader::bindRenderInstance(PShaderContext* context, PRenderInstance* instance)
{
    PCoreD3DRenderInterface* renderInterface = d3dInterface(context);
    PCoreD3DShaderContext* ctx = d3dContext(context);
    if (!renderInterface || !ctx->pass)
        return false;
    const PCameraNode* camera = cameraOf(context);
    if (ctx->vertexBinding)
        renderInterface->uploadRenderInstance(ctx->vertexBinding, ctx->pass->vertexCode, instance,
                                              ctx->pass->vertexParameterMap, camera);
    if (ctx->pixelBinding)
        renderInterface->uploadRenderInstance(ctx->pixelBinding, ctx->pass->pixelCode, instance,
                                              ctx->pass->pixelParameterMap, camera);
    return true;
}

bool PCoreD3DShader::beginDraw(PShaderContext* context, PRenderInstance* instance)
{
    PCoreD3DRenderInterface* renderInterface = d3dInterface(context);
    PCoreD3DShaderContext* ctx = d3dContext(context);
    if (!renderInterface || !ctx->pass)
        return false;
    // Prefers the vertex side just as streamCode does when the stream map is made, so that the
    // map's entries follow the inputs of the code that takes the streams.
    PCoreD3DCgBinding* binding = ctx->vertexBinding ? ctx->vertexBinding : ctx->pixelBinding;
    if (!binding)
        return true;
    return renderInterface->bindInstanceStreams(binding, instance, uint32_t(ctx->passIndex),
                                                ctx->pass->streamMap);
}

void PCoreD3DShader::endDraw(PShaderContext* context, PRenderInstance* instance)
{
    PCoreD3DRenderInterface* renderInterface = d3dInterface(context);
    PCoreD3DShaderContext* ctx = d3dContext(context);
    if (!renderInterface || !ctx->pass)
        return;
    // Takes the same stream map beginDraw bound with; a rebuild between the two calls could leave
    // streams bound.
    renderInterface->unbindInstanceStreams(instance, ctx->pass->streamMap);
}

// Nothing is undone per instance here: streams are released in endDraw and textures in
// unbindShaderInstance.
void PCoreD3DShader::unbindRenderInstance(PShaderContext*, PRenderInstance*)
{
}

// Has to run before endPass, which clears the bindings and the pass pointer this needs to find the
// textures.
void PCoreD3DShader::unbindShaderInstance(PShaderContext* context, PShaderInstance*)
{
    PCoreD3DRenderInterface* renderInterface = d3dInterface(context);
    PCoreD3DShaderContext* ctx = d3dContext(context);
    if (!renderInterface || !ctx->pass)
        return;
    if (ctx->vertexBinding)
        renderInterface->unbindParameterTextures(ctx->vertexBinding, ctx->pass->vertexCode,
                                                 ctx->pass->vertexParameterMap);
    if (ctx->pixelBinding)
        renderInterface->unbindParameterTextures(ctx->pixelBinding, ctx->pass->pixelCode,
                                                 ctx->pass->pixelParameterMap);
}

void PCoreD3DShader::endPass(PShaderContext* context, uint32_t index)
{
    PCoreD3DRenderInterface* renderInterface = d3dInterface(context);
    PCoreD3DShaderContext* ctx = d3dContext(context);
    // An index other than that of the open pass is ignored, and the pass stays open.
    if (!renderInterface || !ctx->pass || ctx->passIndex != int32_t(index))
        return;
    const PShaderGroupPass* engine = ctx->pass->pass;
    const uint32_t mask = engine ? engine->renderTargetMask : 0;
    for (uint32_t i = 0; i < PCoreD3DRenderInterface::kDepthSlot; ++i) {
        if (!(mask & (1u << i)))
            continue;
        const PRenderTargetReference& saved = ctx->savedTargets[i];
        renderInterface->setColorTarget(i, saved.texture, saved.face, saved.level, 0);
        // The saved reference is reset once it is restored, so the context does not keep a stale
        // target after the pass.
        ctx->savedTargets[i] = PRenderTargetReference();
    }
    if (mask & (1u << PCoreD3DRenderInterface::kDepthSlot)) {
        PRenderTargetReference& saved = ctx->savedTargets[PCoreD3DRenderInterface::kDepthSlot];
        renderInterface->setDepthTarget(saved.texture, saved.face, saved.level, 0);
        saved = PRenderTargetReference();
    }
    // The render states are left as the pass set them; the context's applied mask remembers them,
    // and the next beginPass resets just those it does not set itself.
    if (ctx->vertexBinding)
        renderInterface->getDeviceBindings().setPendingVertexShader(nullptr);
    if (ctx->pixelBinding)
        renderInterface->setPendingPixelShader(nullptr);
    // Clearing the pass pointer is what allows the next beginPass to succeed and turns stray draw
    // calls after this point into no-ops.
    ctx->pass = nullptr;
    ctx->passIndex = -1;
    ctx->vertexBinding = nullptr;
    ctx->pixelBinding = nullptr;
}

// Drops only the link to this shader. The applied mask stays in the context, so the next shader
// begun on it still knows which states to put back to default.
void PCoreD3DShader::endShader(PShaderContext* context)
{
    if (context)
        d3dContext(context)->shader = nullptr;
}

} // namespace Zaviz
