#include "framework/script/KdLSCallStack.h"

#include <cstdio>
#include <cstring>

#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSVirtualMachine.h"

namespace {

// Appends as much of the text to the frame name as fits before its terminator.
void AppendCut(char* name, size_t& length, const char* text)
{
    const size_t room = size_t(KdLSNameSize) - 1 - length;
    const size_t textLength = strnlen(text, room);
    std::memcpy(name + length, text, textLength);
    length += textLength;
}

} // namespace

KdLSCallStack::KdLSCallStack(int32_t capacity, KdLSVirtualMachine* vm)
    : m_vm(vm), m_locals(&vm->GetVariables().GetLocals())
{
    m_frames.Allocate(capacity > 0 ? uint32_t(capacity) : 0);
}

size_t KdLSCallStack::FormatName(char* name, const char* className, const char* memberName)
{
    // Both names fit 128 bytes each; a frame name longer than its buffer is
    // cut. Copied piece by piece: every script call comes through here.
    size_t length = 0;
    AppendCut(name, length, className);
    AppendCut(name, length, "::");
    AppendCut(name, length, memberName);
    name[length] = '\0';
    return length;
}

bool KdLSCallStack::Push(KdLSInstance* instance, const char* className, const char* memberName,
                         int32_t codeIndex, int32_t stackBase)
{
    if (m_top + 1 >= GetCapacity()) {
        KdLSLog("KdLSCallStack::Push: no frame left for \"%s::%s\" (%d frames)", className, memberName,
                GetCapacity());
        return false;
    }
    Frame& frame = m_frames[uint32_t(m_top + 1)];
    FormatName(frame.m_name, className, memberName);
    frame.m_nameSource = nullptr;
    frame.m_nameMethod = nullptr;
    Enter(frame, instance, codeIndex, stackBase, true);
    return true;
}

void KdLSCallStack::AddReference(KdLSInstance* instance)
{
    // The machine's own pool counts a live instance of its own on the
    // instance itself, where its handle would lead back to. Any other goes
    // through its handle, as Pop releases it.
    if (instance && instance->IsLive() && m_vm->GetInstanceServices() == &m_vm->GetInstancePool() &&
        m_vm->GetInstancePool().Owns(instance)) {
        instance->AddRef();
        return;
    }
    m_vm->AddReference(m_vm->GetHandle(instance));
}

void KdLSCallStack::Pop()
{
    if (m_top < 0)
        return;
    KdLSInstance* instance = m_frames[uint32_t(m_top)].m_instance;
    m_frames[uint32_t(m_top)].m_instance = nullptr;
    --m_top;
    // Released last: destroying the instance may run script-visible natives.
    m_vm->ReleaseReference(m_vm->GetHandle(instance));
}

void KdLSCallStack::Reset()
{
    while (m_top >= 0)
        Pop();
}

void KdLSCallStack::ForgetNameSources()
{
    for (Frame& frame : m_frames) {
        frame.m_nameSource = nullptr;
        frame.m_nameClass = nullptr;
        frame.m_nameMethod = nullptr;
    }
}

const KdLSCallStack::Frame* KdLSCallStack::FindFrame(const char* name) const
{
    size_t nameLength = std::strlen(name);
    for (int32_t i = 0; i <= m_top; ++i) {
        const Frame& frame = m_frames[uint32_t(i)];
        size_t frameLength = std::strlen(frame.m_name);
        if (frameLength >= nameLength && std::strcmp(frame.m_name + frameLength - nameLength, name) == 0)
            return &frame;
    }
    return nullptr;
}

void KdLSCallStack::Trace(char* buffer, size_t size) const
{
    if (size == 0)
        return;
    size_t length = strnlen(buffer, size - 1);
    buffer[length] = '\0';
    for (int32_t i = 0; i <= m_top; ++i) {
        const char* name = m_frames[uint32_t(i)].m_name;
        size_t nameLength = std::strlen(name);
        if (length + nameLength + 1 > size) {
            if (size >= 4)
                std::memcpy(buffer + size - 4, "...", 4);
            return;
        }
        std::memcpy(buffer + length, name, nameLength + 1);
        length += nameLength;
    }
}
