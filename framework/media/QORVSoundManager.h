// Stands in for the game's sound manager until its own class lands: the
// application creates, starts, updates and stops it; it plays nothing.
#pragma once

#include "framework/core/KdSingleton.h"

class QORVSoundManager : public KdSingleton<QORVSoundManager> {
public:
    QORVSoundManager() = default;
    ~QORVSoundManager() override = default;

    void Start();
    void Stop();
    void Update();
    void Shutdown();
    bool IsStarted() const { return m_started; }

private:
    bool m_started = false;
};
