/*
 * Draws render instances pass by pass while beginning and ending shaders and passes as rarely as
 * it can. setShaderInstance chooses the wanted shader, m_shader, without touching the device
 * state; bindPass then compares it with the begun one, m_active, and makes only the changes
 * needed. State stays open between calls so that the next instance can reuse it, until another
 * shader is needed or finish closes it.
 */
#include "engine/render/queue/PPassBinder.h"

#include "engine/render/PRenderInterface.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderInterface.h"

namespace Zaviz {

bool PPassBinder::setShaderInstance(PShaderInstance* instance)
{
    PShaderGroup* group = instance ? instance->getShaderGroup() : nullptr;
    if (!group)
        return false;
    // The same group keeps its shader without asking the render interface again. On failure below,
    // the previous group and shader stay current.
    if (group == m_group && m_shader)
        return true;
    PShaderInterface* shader = m_context->renderInterface->getShader(group);
    if (!shader)
        return false;
    m_group = group;
    m_shader = shader;
    return true;
}

void PPassBinder::closeActive()
{
    if (!m_active)
        return;
    // A bound instance marks an open pass; m_pass has a meaning only while m_bound is set. Closing
    // runs in the reverse order of opening: instance, pass, shader.
    if (m_bound) {
        m_active->unbindShaderInstance(m_context, m_bound);
        m_active->endPass(m_context, m_pass);
        m_bound = nullptr;
    }
    m_active->endShader(m_context);
    m_active = nullptr;
}

bool PPassBinder::bindPass(PShaderInstance* instance, uint32_t pass)
{
    // Tested before anything is closed, so a pass that is not drawn leaves the open state as it
    // was.
    if (!m_shader || !m_shader->isPassEnabled(m_context, pass))
        return false;
    // With one shader, a new instance on the same pass costs only a rebind. Two instances drawn
    // through passes 0 and 1 share one beginShader, but going from pass 1 back to 0 begins the
    // pass anew.
    if (m_active == m_shader) {
        if (m_bound && m_pass == pass) {
            if (m_bound != instance) {
                m_active->unbindShaderInstance(m_context, m_bound);
                m_active->bindShaderInstance(m_context, instance);
                m_bound = instance;
            }
            return true;
        }
        if (m_bound) {
            m_active->unbindShaderInstance(m_context, m_bound);
            m_active->endPass(m_context, m_pass);
            m_bound = nullptr;
        }
    } else {
        closeActive();
        // closeActive has cleared m_active, so after a failed begin there is nothing to end and
        // the next call tries again.
        if (m_shader->beginShader(m_context, m_stamp) == 0)
            return false;
        m_active = m_shader;
    }
    // On failure the shader stays begun with nothing bound; a later call can go straight to
    // beginPass, and closeActive then ends only the shader.
    if (!m_active->beginPass(m_context, pass))
        return false;
    m_active->bindShaderInstance(m_context, instance);
    m_bound = instance;
    m_pass = pass;
    return true;
}

void PPassBinder::finish()
{
    closeActive();
}

PResult PPassBinder::drawWithHooks(PRenderInstance* instance, PShaderContext* context,
                                   PShaderInterface* shader)
{
    // A refused bind skips the draw and counts as success. Once bound, the instance is unbound
    // even when beginDraw declines, while endDraw runs only after an accepted beginDraw.
    if (!shader->bindRenderInstance(context, instance))
        return P_OK;
    bool drawn = true;
    if (shader->beginDraw(context, instance)) {
        drawn = instance->render(context->renderInterface);
        shader->endDraw(context, instance);
    }
    shader->unbindRenderInstance(context, instance);
    return drawn ? P_OK : PResult(9);
}

void PPassBinder::drawProcessedWithHooks(PRenderInstance* instance, PShaderContext* context,
                                         PShaderInterface* shader, uintptr_t handle)
{
    shader->bindRenderInstance(context, instance);
    shader->beginDraw(context, instance);
    instance->renderProcessed(context->renderInterface, handle);
    shader->endDraw(context, instance);
    shader->unbindRenderInstance(context, instance);
}

PResult PPassBinder::drawAllPasses(PRenderInstance* instance, PShaderInstance* material, bool processed,
                                   uintptr_t handle)
{
    if (!setShaderInstance(material))
        return PResult(7);
    const uint32_t passes = m_group->getPassCount();
    // Skipped passes do not stop the loop, and the last pass begun stays open for the next
    // instance. The result tells only whether the group became current, not whether a pass was
    // drawn.
    for (uint32_t pass = 0; pass < passes; ++pass) {
        if (!bindPass(material, pass))
            continue;
        if (processed)
            drawProcessedWithHooks(instance, m_context, m_active, handle);
        else
            drawWithHooks(instance, m_context, m_active);
    }
    return P_OK;
}

} // namespace Zaviz
