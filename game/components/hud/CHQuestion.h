// The question text above a question page: an element of the component
// manager's group "HQuestion" (letters C, L, R). Its text control
// "Question_Text" is reached while the element is shown and is empty from
// the start of each appearance until the page gives it its question.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

class KdUIText;

class CHQuestion : public KdResourceUserInterface {
public:
    explicit CHQuestion(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}

    // The question's text; nothing while the element is not shown.
    void SetText(const char* text);
    KdUIText* GetText() const { return m_text; }

    void OnAppear() override;
    void OnDisappear() override { m_text = nullptr; }
    void OnAppearEnter() override;

private:
    KdUIText* m_text = nullptr;
};
