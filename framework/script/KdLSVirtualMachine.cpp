#include "framework/script/KdLSVirtualMachine.h"

#include "framework/core/KdString.h"
#include "framework/script/KdLSLog.h"

KdLSVirtualMachine::KdLSVirtualMachine(int32_t stringCount, int32_t globalCount, int32_t localCount,
                                       int32_t frameCount, int32_t instanceCount, bool trackConstruction)
    : m_definitions(this), m_valueStack(this), m_variables(globalCount, localCount, this),
      m_stringPool(stringCount > 0 ? uint32_t(stringCount) : 0, "StringAllocationPool"),
      m_frameCapacity(frameCount), m_instanceCapacity(instanceCount), m_trackConstruction(trackConstruction)
{
}

KdLSVirtualMachine::~KdLSVirtualMachine()
{
    Unload();
}

bool KdLSVirtualMachine::Load(const char* folder, const char* fileName, int32_t flag)
{
    Unload();
    return m_image.Load(folder, fileName, flag) && LoadImage();
}

bool KdLSVirtualMachine::LoadFromMemory(const void* data, size_t size)
{
    Unload();
    return m_image.LoadFromMemory(data, size) && LoadImage();
}

bool KdLSVirtualMachine::LoadImage()
{
    m_variables.ResetAll();
    if (!m_definitions.LoadDefinitions(m_image.GetDefinitionReader())) {
        m_variables.ResetAll();
        m_image.Unload();
        KdLSLog("KdLSVirtualMachine::Load: the pack's definitions are refused");
        return false;
    }
    RegisterNatives();
    m_variables.CreateAutoNewInstances();
    m_image.GetCodeReader().Rewind();
    m_valueStack.Reset();
    return true;
}

void KdLSVirtualMachine::Unload()
{
    if (!m_image.IsLoaded())
        return;
    m_valueStack.Clear();
    m_valueStack.Reset();
    m_variables.DestroyAutoNewInstances();
    // Objects held by other globals and by locals are released while their
    // definitions still exist.
    m_variables.ReleaseAll();
    m_variables.ResetAll();
    m_definitions.Clear();
    m_image.Unload();
}

void KdLSVirtualMachine::FormatPackFileName(KdString& fileName, const char* packName, bool debugActive)
{
    fileName.Format("%s%s%s", packName, debugActive ? "D" : "R", ".sccb");
}

void KdLSVirtualMachine::AddReference(int32_t handle)
{
    if (m_instances && !KdLSValue::IsInvalid(handle))
        m_instances->AddRef(handle);
}

void KdLSVirtualMachine::ReleaseReference(int32_t handle)
{
    if (m_instances && !KdLSValue::IsInvalid(handle))
        m_instances->Release(handle);
}

int32_t KdLSVirtualMachine::CreateInstance(const char* className)
{
    if (!m_instances) {
        KdLSLog("KdLSVirtualMachine::CreateInstance: no instance pool for \"%s\"", className);
        return KdLSInvalidHandle;
    }
    return m_instances->CreateInstance(className);
}

KdLSInstance* KdLSVirtualMachine::GetInstance(int32_t handle)
{
    if (!m_instances || KdLSValue::IsInvalid(handle))
        return nullptr;
    return m_instances->GetInstance(handle);
}

int32_t KdLSVirtualMachine::GetHandle(const KdLSInstance* instance)
{
    if (!m_instances || !instance)
        return KdLSInvalidHandle;
    return m_instances->GetHandle(instance);
}

bool KdLSVirtualMachine::CallMethod(int32_t handle, const char* methodName)
{
    if (!m_instances || KdLSValue::IsInvalid(handle)) {
        KdLSLog("KdLSVirtualMachine::CallMethod: \"%s\" called on no object", methodName);
        return false;
    }
    return m_instances->CallMethod(handle, methodName);
}

void KdLSVirtualMachine::ClearReferencesTo(int32_t handle)
{
    if (m_instances && !KdLSValue::IsInvalid(handle))
        m_instances->ClearReferencesTo(handle);
}

void KdLSVirtualMachine::DumpInstances()
{
    if (m_instances)
        m_instances->Dump();
}

KdLSString* KdLSVirtualMachine::GetString(int32_t handle)
{
    if (!m_instances || KdLSValue::IsInvalid(handle))
        return nullptr;
    return static_cast<KdLSString*>(m_instances->GetNativeData(handle));
}
