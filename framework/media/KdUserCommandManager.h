// The game asks for named user commands ("Validation", "Cancel" ...), never
// for buttons: this table binds each command to an input channel of the input
// manager. The game class names the commands.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class KdUserCommandManager : public KdSingleton<KdUserCommandManager> {
public:
    // The binding of a command bound to nothing: no channel, never active.
    static constexpr int32_t kUnbound = 9;

    KdUserCommandManager() = default;
    ~KdUserCommandManager() override;

    // A table of count commands, every one unbound.
    virtual void Init(int32_t count);
    virtual void Release();
    // The input manager's name of the command's channel; "" when unbound.
    virtual const char* GetChannelName(int32_t command);
    virtual const char* GetCommandName(int32_t index) = 0;
    virtual int32_t GetCommandCount() = 0;
    virtual const char* GetDeviceName() = 0;
    virtual const char* GetSpecialInputByName(const char* name) = 0;

    // kUnbound outside the table.
    int32_t GetBinding(int32_t index) const;
    void SetBinding(int32_t index, int32_t channel);
    // The index of the command of that exact name, or -1.
    int32_t FindCommand(const char* name);
    // The binding of the command of that name; 0 when no command has it.
    int32_t GetBindingByName(const char* name);

private:
    int32_t* m_bindings = nullptr;
    int32_t m_count = 0;
};
