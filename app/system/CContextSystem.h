// The invisible context that freezes the game while a platform system menu
// is open: started at the top layer by the manager's system request, it
// holds a modal level at its own stack position, so every context below it
// stops updating (and is still drawn), until it is asked to finish.
#pragma once

#include "app/context/CContext.h"
#include "framework/core/KdSingleton.h"

class CContextSystem : public CContext, public KdSingleton<CContextSystem> {
public:
    static constexpr int32_t kStartLayer = 8;

    CContextSystem();
    ~CContextSystem() override = default;

    // Posts the context's start at the top layer.
    void Start();

    // Updates its own children; posts its own stop once it should finish.
    void Update() override;
    // true pushes the modal level at its position; false pops it.
    void Activate(bool flag) override;
    CContextRole GetContextRole() const override { return CContextRole_System; }
};
