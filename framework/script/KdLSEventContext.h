// What the game machine's event routing asks of the context that raises
// events. The contexts of the application implement it; the script library
// only reads it, so that routing does not depend on the context tree.
#pragma once

// The kinds of context that the routing tells apart.
enum KdLSEventContextKind : int {
    KdLSEventContextKind_Other,
    KdLSEventContextKind_Application,
    KdLSEventContextKind_AreaGame,
    KdLSEventContextKind_AreaMenu,
    KdLSEventContextKind_AreaPause,
    KdLSEventContextKind_MiniGameComponentPlayer,
    KdLSEventContextKind_MiniGameInteraction,
    KdLSEventContextKind_MenuInteractionGeneric,
    KdLSEventContextKind_MenuInteractionPause,
    KdLSEventContextKind_MenuInteractionPopup,
    KdLSEventContextKind_MenuInteractionOption,
    KdLSEventContextKind_MenuInteractionIndication,
    KdLSEventContextKind_SaveLoad,
    KdLSEventContextKind_CutscenePlayer,
    KdLSEventContextKind_HQToolPlayer,
    KdLSEventContextKind_UIInteractionLoaded,
};

class KdLSEventContext {
public:
    virtual ~KdLSEventContext() = default;

    virtual KdLSEventContextKind GetEventContextKind() const = 0;
    // The context's own name.
    virtual const char* GetEventContextName() const = 0;
    // The name the routing looks for among the script globals, by kind: the
    // mini-game component player's routing name, the name of the mini-game
    // part of a mini-game interaction or cutscene player, the name of the HQ
    // tool player's current tool, the script name of a menu interaction or of
    // the save/load context. Null or "" when the context has none.
    virtual const char* GetEventRoutingName() const = 0;
    // The context just below this one on the context stack; null when none.
    virtual KdLSEventContext* GetEventContextBelow() const = 0;
};
