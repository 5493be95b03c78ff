// Online sessions: started with the game area's load, ended with its
// unload, updated once a frame. The desktop platform has none.
#pragma once

#include "framework/core/KdSingleton.h"

class KdSessionManager : public KdSingleton<KdSessionManager> {
public:
    virtual void Start() = 0;
    virtual void End() = 0;
    virtual void Update() = 0;
};

class KdSessionManagerWin32 : public KdSessionManager {
public:
    void Start() override {}
    void End() override {}
    void Update() override {}
};
