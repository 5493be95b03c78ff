// A request to start or stop a child of a context node, and the one pool of
// 32 records that every posted command is taken from.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"

struct ContextCommand : KdAllocationPoolElement<ContextCommand> {
    enum Kind : int32_t { kBlank = -1, kStart = 0, kStop = 1, kStartAfter = 2 };

    int32_t kind = kBlank;
    // Child slot of the context to start or stop.
    int32_t child = -1;
    // For a start-after: the child slot whose removal releases it.
    int32_t after = -1;
    // Start layer; -1 for a stop.
    int32_t layer = -1;
    // Copied into the started context's transition flags when a start-after
    // is released (or at once for a start-after with no context to wait for).
    uint8_t transitionFlags[2] = {0, 0};

    static ContextCommand Start(int32_t child, int32_t layer) { return Make(kStart, child, -1, layer); }
    static ContextCommand Stop(int32_t child) { return Make(kStop, child, -1, -1); }
    static ContextCommand StartAfter(int32_t child, int32_t after, int32_t layer)
    {
        return Make(kStartAfter, child, after, layer);
    }

private:
    static ContextCommand Make(int32_t kind, int32_t child, int32_t after, int32_t layer)
    {
        ContextCommand command;
        command.kind = kind;
        command.child = child;
        command.after = after;
        command.layer = layer;
        return command;
    }
};

constexpr uint32_t kContextCommandPoolSize = 32;

// Builds the pool "ContextCommand" once (a second call keeps the first pool).
void CreateContextCommandPool();
// Destroys the pool; records still in use are lost with it.
void DestroyContextCommandPool();
KdAllocationPool<ContextCommand>* GetContextCommandPool();

// A record copied from the command, or null (logged) when the pool is
// missing or every record is in use. Posts may come from the loading
// thread, so the pool is taken under a lock.
ContextCommand* AllocateContextCommand(const ContextCommand& command);
// Gives a record back to the pool and blanks it; null is ignored.
void FreeContextCommand(ContextCommand* record);
// Records of the pool in use (for diagnostics and tests).
uint32_t CountContextCommandsInUse();
