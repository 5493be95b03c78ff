/*
 * Holds an array that maps a command's index to an input channel and answers by index or by name.
 * Init has to come before SetBinding, since indexes outside the table are ignored. The derived
 * class supplies the names and their count.
 */
#include "framework/media/KdUserCommandManager.h"

#include <cstring>

#include "framework/media/KdInputManager.h"

KdUserCommandManager::~KdUserCommandManager()
{
    delete[] m_bindings;
}

// Releasing first lets Init be called again; earlier bindings are lost, and a count of 0 or less
// leaves the table empty.
void KdUserCommandManager::Init(int32_t count)
{
    Release();
    if (count <= 0)
        return;
    m_bindings = new int32_t[count];
    m_count = count;
    for (int32_t i = 0; i < count; ++i)
        m_bindings[i] = kUnbound;
}

void KdUserCommandManager::Release()
{
    delete[] m_bindings;
    m_bindings = nullptr;
    // A zero count makes the index checks turn away every index, so the null array is not read.
    m_count = 0;
}

const char* KdUserCommandManager::GetChannelName(int32_t command)
{
    const int32_t channel = GetBinding(command);
    KdInputManager* input = KdInputManager::GetInstance();
    if (channel == kUnbound || !input)
        return "";
    return input->GetChannelName(channel);
}

int32_t KdUserCommandManager::GetBinding(int32_t index) const
{
    return index >= 0 && index < m_count ? m_bindings[index] : kUnbound;
}

void KdUserCommandManager::SetBinding(int32_t index, int32_t channel)
{
    if (index >= 0 && index < m_count)
        m_bindings[index] = channel;
}

// If two commands had the same name, the lower index would win; null names are skipped.
int32_t KdUserCommandManager::FindCommand(const char* name)
{
    if (!name)
        return -1;
    const int32_t count = GetCommandCount();
    for (int32_t index = 0; index < count; ++index) {
        const char* commandName = GetCommandName(index);
        if (commandName && std::strcmp(commandName, name) == 0)
            return index;
    }
    return -1;
}

int32_t KdUserCommandManager::GetBindingByName(const char* name)
{
    const int32_t index = FindCommand(name);
    return index < 0 ? 0 : GetBinding(index);
}
