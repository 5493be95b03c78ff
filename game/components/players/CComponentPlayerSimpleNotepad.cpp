/*
 * Registers the notepad player while it exists; how it plays is inherited from
 * CComponentPlayerSimple.
 */
#include "game/components/players/CComponentPlayerSimpleNotepad.h"

CComponentPlayerSimpleNotepad::CComponentPlayerSimpleNotepad()
    : CComponentPlayerSimple("ComponentPlayerSimpleNotepad", "DialogNotepad")
{
    s_instance = this;
}

CComponentPlayerSimpleNotepad::~CComponentPlayerSimpleNotepad()
{
    if (s_instance == this)
        s_instance = nullptr;
}
