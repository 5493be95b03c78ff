// The answers of a multiple-choice or true-or-false page: an element of the
// component manager's group "HMultipleChoice" (letters C, L, R). Each of the
// four answers has its nodes "Answer%d_Back", "Answer%d_Icon" and
// "Answer%d_Text"; the icon shown beside an answer is taken from one of the
// eight hidden icon nodes "Icon_<device><direction>" (the left stick or the
// arrows, pushed up, down, left or right).
#pragma once

#include <cstdint>

#include "framework/media/KdResourceUserInterface.h"

class KdUIText;

namespace Zaviz {
class PNode;
class PRenderNode;
class PTexture;
} // namespace Zaviz

class CHMultipleChoice : public KdResourceUserInterface {
public:
    static constexpr int32_t kAnswerCount = 4;
    static constexpr int32_t kIconCount = 8;
    static const char* const kIconNames[kIconCount];

    explicit CHMultipleChoice(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}

    // Nothing for an answer outside 0..3 or while the element is not shown.
    void SetAnswerText(const char* text, int32_t answer);
    void ShowAnswer(bool show, int32_t answer);
    void SetAnswerColor(int32_t answer, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    // The icon "Icon_<device name><direction name>" beside the answer; a
    // device or key without an icon node binds none.
    void SetAnswerIcon(int32_t answer, int32_t device, int32_t key);
    // The index in kIconNames, -1 when none.
    static int32_t FindIconIndex(const char* name);
    Zaviz::PTexture* GetIconTexture(int32_t index) const;
    // The texture the answer's icon node shows; null when none.
    Zaviz::PTexture* GetAnswerIcon(int32_t answer) const;
    KdUIText* GetAnswerText(int32_t answer) const;
    bool IsAnswerShown(int32_t answer) const;

    void OnAppear() override;
    void OnDisappear() override;
    void Release() override;

private:
    struct Answer {
        KdUIText* text = nullptr;
        Zaviz::PNode* back = nullptr;
        Zaviz::PRenderNode* icon = nullptr;
        Zaviz::PNode* textNode = nullptr;
    };
    Answer m_answers[kAnswerCount];
    Zaviz::PRenderNode* m_icons[kIconCount] = {};
};
