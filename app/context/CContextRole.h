// What a context is to the flow: the few contexts that the manager's rules
// and queries tell apart. Each concrete context answers its own role.
#pragma once

enum CContextRole : int {
    CContextRole_Other,
    CContextRole_Application,
    CContextRole_AreaGame,
    CContextRole_AreaMenu,
    CContextRole_AreaPause,
    CContextRole_Scenario,
    CContextRole_WorldInteraction,
    CContextRole_MiniGameInteraction,
    CContextRole_MiniGamePlayer,
    CContextRole_CutscenePlayer,
    CContextRole_HQToolPlayer,
    CContextRole_ConclusionBookPlayer,
    CContextRole_NotepadBookPlayer,
    CContextRole_NewspaperReward,
    CContextRole_FinalReward,
    CContextRole_PopupMenuInteraction,
    CContextRole_UIInteractionLoaded,
    CContextRole_System,
    CContextRole_SystemMessage,
};

// The kinds of request a context may accept (CContext::AcceptsRequest).
enum ContextRequestKind : int {
    ContextRequestKind_Any = -1,
    ContextRequestKind_Game = 0,
    ContextRequestKind_Loaded = 1,
    ContextRequestKind_SceneInteraction = 2,
    ContextRequestKind_SoundPlayer = 3,
    ContextRequestKind_Area = 4,
    ContextRequestKind_Guided = 5,
};
