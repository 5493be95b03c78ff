// The simple player over the notepad: "ComponentPlayerSimpleNotepad", which
// plays dialogues with the notepad's dialogue component "DialogNotepad".
#pragma once

#include "game/components/players/CComponentPlayerSimple.h"

class CComponentPlayerSimpleNotepad : public CComponentPlayerSimple {
public:
    CComponentPlayerSimpleNotepad();
    ~CComponentPlayerSimpleNotepad() override;

    static CComponentPlayerSimpleNotepad* GetInstance() { return s_instance; }

private:
    static inline CComponentPlayerSimpleNotepad* s_instance = nullptr;
};
