// The save indicator "HAutoSave": a message shown while a save or a load
// runs, in its one text control "Message". No scene of its own is drawn
// here, so showing and hiding take effect at once (it never stays in an
// appear or disappear state).
#pragma once

#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"

class CHAutoSave : public KdSingleton<CHAutoSave> {
public:
    static constexpr const char* kName = "HAutoSave";

    CHAutoSave() = default;
    ~CHAutoSave() override = default;

    void Init() { ClearMessage(); }
    void Release() { Hide(); }

    // The id's text from the dictionary "Menu" (the id itself when the
    // dictionary lacks it); an empty id clears the message.
    void SetMessage(const char* textId);
    void ClearMessage() { m_message = ""; }
    bool HasMessage() const { return !m_message.IsEmpty(); }
    const char* GetMessage() const { return m_message.GetText(); }

    void Show() { m_shown = true; }
    void Hide() { m_shown = false; }
    bool IsShown() const { return m_shown; }
    bool IsAppearing() const { return false; }
    bool IsDisappearing() const { return false; }

private:
    KdStringStatic<256> m_message;
    bool m_shown = false;
};
