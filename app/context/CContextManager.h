// The root of the context tree: the one node whose command queue is
// processed, reached as a singleton.
#pragma once

#include "app/context/CContextNode.h"
#include "framework/core/KdSingleton.h"

class CContextManager : public CContextNode, public KdSingleton<CContextManager> {
public:
    CContextManager() = default;
    ~CContextManager() override = default;

    bool IsFinishedWanted() const override { return false; }
};
