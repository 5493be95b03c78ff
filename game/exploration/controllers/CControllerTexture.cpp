/*
 * Lets scripts replace textures on shader parameters and undo it later. AddTarget resolves a node
 * and parameter name to a shader and records the texture bound there; LoadTexture brings a
 * replacement into m_loader; SetTexture joins the two by name, so both must have succeeded before
 * it. RemoveTarget and Uninit go through DropTarget, which writes the recorded texture back.
 * Target records come from a fixed pool: each is either in m_targets or in m_free, so the two
 * counts always add up to kMaxTargets.
 */
#include "game/exploration/controllers/CControllerTexture.h"

#include "app/managers/CManagerNatives.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "engine/render/shader/PShaderParameterValue.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/exploration/controllers/ControllerScriptTools.h"

namespace {

// Gives null names an empty text, so they can be compared, stored and printed with %s.
const char* Text(const char* text)
{
    return text ? text : "";
}

} // namespace

CControllerTexture::CControllerTexture() : m_loader(kMaxTextures)
{
    // The pool is filled from the back because AddTarget takes from the end of m_free: m_free[31]
    // holds &m_records[0], which is therefore handed out first.
    for (int32_t i = 0; i < kMaxTargets; ++i)
        m_free[m_freeCount++] = &m_records[kMaxTargets - 1 - i];
}

CControllerTexture::~CControllerTexture()
{
    // Only the loader's textures are given back here. The targets are put back by Uninit, which
    // has to run earlier, while their shaders still exist.
    m_loader.ReleaseAll();
}

void CControllerTexture::Uninit()
{
    // Targets are dropped newest first, which matters when one parameter was added twice. If the
    // first record saved texture A, SetTexture then bound B and the second record saved B, the
    // drops write B and then A, so the parameter ends with A.
    while (m_targetCount > 0)
        DropTarget(m_targetCount - 1);
    CController::Uninit();
}

const CControllerTextureTarget* CControllerTexture::GetTarget(int32_t index) const
{
    return index >= 0 && index < m_targetCount ? m_targets[index] : nullptr;
}

int32_t CControllerTexture::FindTarget(const char* nodeName, const char* parameterName) const
{
    // Names are kept cut as they were stored: compare them cut the same way.
    const KdStringStatic<128> node(Text(nodeName));
    // A parameter name of 70 characters is compared by its first 63, just as AddTarget stored it.
    // Two long names that differ only after the cut count as the same.
    const KdStringStatic<64> parameter(Text(parameterName));
    // The search runs in the order of adding and AddTarget does not refuse a pair that is already
    // held, so the oldest of several equal pairs is found.
    for (int32_t i = 0; i < m_targetCount; ++i)
        if (m_targets[i]->nodeName.IsEqual(node.GetText()) &&
            m_targets[i]->parameterName.IsEqual(parameter.GetText()))
            return i;
    return -1;
}

bool CControllerTexture::AddTarget(const char* nodeName, const char* parameterName)
{
    // Either test implies the other as long as each record is in exactly one of the two lists.
    if (m_targetCount >= kMaxTargets || m_freeCount == 0) {
        KdLog::Printf(
            "CControllerTexture::AddTarget: %d targets are held; (\"%.127s\", \"%.63s\") is refused",
            m_targetCount, Text(nodeName), Text(parameterName));
        return false;
    }
    const KdStringStatic<128> node(Text(nodeName));
    const KdStringStatic<64> parameter(Text(parameterName));
    Zaviz::PDatabase* database = m_scene ? m_scene->GetDatabase() : nullptr;
    Zaviz::PRenderNode* renderNode =
        database ? FindRenderNodeByColladaName(database, node.GetText()) : nullptr;
    // A missing scene or database ends here too, with the same log line as an unknown node.
    if (!renderNode) {
        KdLog::Printf("CControllerTexture::AddTarget: the scene has no render node \"%s\"", node.GetText());
        return false;
    }
    Zaviz::PRenderInstance* instance = renderNode->getFirstRenderInstance();
    Zaviz::PShaderInstance* shader = instance ? instance->getShaderInstance() : nullptr;
    if (!shader) {
        KdLog::Printf("CControllerTexture::AddTarget: node \"%s\" draws with no shader", node.GetText());
        return false;
    }
    const int32_t index = shader->findParameter(parameter.GetText(), 0);
    if (index < 0) {
        KdLog::Printf("CControllerTexture::AddTarget: the shader of node \"%s\" has no parameter \"%s\"",
                      node.GetText(), parameter.GetText());
        return false;
    }
    const Zaviz::PShaderParameterValue* value = shader->getParameterValue(uint32_t(index));
    // A record is taken only after every check has passed, so a refused call leaves the pool and
    // the target list as they were.
    CControllerTextureTarget* target = m_free[--m_freeCount];
    target->nodeName = node;
    target->shader = shader;
    target->parameterName = parameter;
    // The payload is read as a texture only when the value's type says it is one. Otherwise null
    // is saved, and null is what DropTarget later writes to the parameter.
    target->savedTexture =
        value && value->type == Zaviz::PShaderParameterType::kTexture ? value->payload.texture : nullptr;
    m_targets[m_targetCount++] = target;
    return true;
}

void CControllerTexture::DropTarget(int32_t index)
{
    // The index must lie in 0..m_targetCount - 1; it is not checked here. Uninit and RemoveTarget
    // both pass one that is known to be held.
    CControllerTextureTarget* target = m_targets[index];
    // The write comes before the record is cleared below, since clearing it loses the shader, the
    // parameter name and the saved texture.
    target->shader->setTextureParameter(target->parameterName.GetText(), target->savedTexture, 0, nullptr);
    // Closing the gap keeps the order of adding, on which FindTarget and Uninit depend. With four
    // targets and index 1, entries 2 and 3 move to 1 and 2, slot 3 becomes null and the count
    // falls to 3.
    for (int32_t i = index + 1; i < m_targetCount; ++i)
        m_targets[i - 1] = m_targets[i];
    m_targets[--m_targetCount] = nullptr;
    *target = CControllerTextureTarget();
    // The cleared record goes on top of the free list, so the next AddTarget uses it again.
    m_free[m_freeCount++] = target;
}

bool CControllerTexture::RemoveTarget(const char* nodeName, const char* parameterName)
{
    const int32_t index = FindTarget(nodeName, parameterName);
    if (index < 0) {
        KdLog::Printf("CControllerTexture::RemoveTarget: no target (\"%.127s\", \"%.63s\")", Text(nodeName),
                      Text(parameterName));
        return false;
    }
    DropTarget(index);
    return true;
}

bool CControllerTexture::LoadTexture(const char* name)
{
    // The name comes from a script and reaches a path: one component only.
    if (!IsPathComponent(name)) {
        KdLog::Printf("CControllerTexture::LoadTexture: \"%.127s\" is not a file name", Text(name));
        return false;
    }
    KdFileManager* files = KdFileManager::GetInstance();
    const char* folder = m_scene ? m_scene->GetFolder() : nullptr;
    if (!files || !folder) {
        KdLog::Printf("CControllerTexture::LoadTexture: no scene folder to find \"%s\" in", name);
        return false;
    }
    KdStringCopy fileName;
    // The script gives the bare name: "door" looks for the file "door.ZAVZ", in which the loader
    // must find "door.dds".
    fileName.Format("%s.ZAVZ", name);
    const char* found = files->FindFile(folder, fileName.GetText(), false);
    if (!found || found[0] == '\0') {
        KdLog::Printf("CControllerTexture::LoadTexture: \"%s\" is not found from \"%s\"", fileName.GetText(),
                      folder);
        return false;
    }
    const KdStringCopy path(found);
    // Each successful call takes one reference, to be matched by one UnloadTexture; the destructor
    // releases what remains.
    if (!m_loader.AcquireTexture(path.GetText())) {
        KdLog::Printf("CControllerTexture::LoadTexture: \"%s\" holds no texture \"%s.dds\"", path.GetText(),
                      name);
        return false;
    }
    return true;
}

bool CControllerTexture::UnloadTexture(const char* name)
{
    // The lookup uses the texture's name alone, without the scene folder, so this also works when
    // no scene is set.
    Zaviz::PTexture* texture = m_loader.FindTexture(name);
    if (!texture) {
        KdLog::Printf("CControllerTexture::UnloadTexture: no texture \"%.127s\" is loaded", Text(name));
        return false;
    }
    m_loader.ReleaseTexture(texture);
    return true;
}

bool CControllerTexture::SetTexture(const char* nodeName, const char* parameterName, const char* textureName)
{
    Zaviz::PTexture* texture = m_loader.FindTexture(textureName);
    if (!texture) {
        KdLog::Printf("CControllerTexture::SetTexture: no texture \"%.127s\" is loaded", Text(textureName));
        return false;
    }
    const int32_t index = FindTarget(nodeName, parameterName);
    if (index < 0) {
        KdLog::Printf("CControllerTexture::SetTexture: no target (\"%.127s\", \"%.63s\")", Text(nodeName),
                      Text(parameterName));
        return false;
    }
    CControllerTextureTarget* target = m_targets[index];
    // Only the shader changes; savedTexture keeps what AddTarget found. After several SetTexture
    // calls in a row, dropping the target still restores the texture from before the first of
    // them.
    target->shader->setTextureParameter(target->parameterName.GetText(), texture, 0, nullptr);
    return true;
}

// ---- natives ----

namespace {

using ControllerScriptTools::ControllerOf;

// The texts are copied into local strings before PopArguments drops the script's arguments. The
// result of AddTarget is not returned to the script, so a refusal shows only in the log; the other
// natives here work the same way.
void AddTargetNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy node, parameter;
    CManagerNatives::CopyText(stack, 0, node);
    CManagerNatives::CopyText(stack, 1, parameter);
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerTexture>(instance))
        controller->AddTarget(node.GetText(), parameter.GetText());
}

void RemoveTargetNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy node, parameter;
    CManagerNatives::CopyText(stack, 0, node);
    CManagerNatives::CopyText(stack, 1, parameter);
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerTexture>(instance))
        controller->RemoveTarget(node.GetText(), parameter.GetText());
}

void LoadTextureNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CManagerNatives::CopyText(stack, 0, name);
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerTexture>(instance))
        controller->LoadTexture(name.GetText());
}

void UnloadTextureNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CManagerNatives::CopyText(stack, 0, name);
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerTexture>(instance))
        controller->UnloadTexture(name.GetText());
}

void SetTextureNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy node, parameter, texture;
    CManagerNatives::CopyText(stack, 0, node);
    CManagerNatives::CopyText(stack, 1, parameter);
    CManagerNatives::CopyText(stack, 2, texture);
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerTexture>(instance))
        controller->SetTexture(node.GetText(), parameter.GetText(), texture.GetText());
}

CController* Create(int, int)
{
    return new CControllerTexture();
}

} // namespace

void ControllerTextureNatives(KdLSVirtualMachineQORV* vm)
{
    // A native becomes callable from script by its row here; the count passed below is worked out
    // from the array, so it follows added rows.
    static const KdLSNativeBinding bindings[] = {
        {"ControllerTexture::AddTarget", AddTargetNative},
        {"ControllerTexture::RemoveTarget", RemoveTargetNative},
        {"ControllerTexture::LoadTexture", LoadTextureNative},
        {"ControllerTexture::UnloadTexture", UnloadTextureNative},
        {"ControllerTexture::SetTexture", SetTextureNative},
    };
    ControllerScriptTools::BindKindNatives(vm, ControllerKindTexture, bindings,
                                           int32_t(sizeof(bindings) / sizeof(bindings[0])));
}

void CControllerTexture::Install()
{
    ControllerKindTable::SetFactory(ControllerKindTexture, &Create);
    ControllerKindTable::SetRegistrar(ControllerKindTexture, &ControllerTextureNatives);
}
