// The dialogue box at the bottom of the screen: the line's text in
// "TextField" (laid out in pages), the speaker's portrait on "Picto" and the
// "Cross" that asks the player to validate. The plain box loads
// "UI/HDialog/HDialog-Normal.ZAVZ", the notepad's "UI/HDialog/HDialog-Notepad.ZAVZ";
// the explanation screens name their own scene.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

class KdUIText;
struct Vector3;

namespace Zaviz {
class PNode;
class PRenderNode;
class PTexture;
} // namespace Zaviz

class CHDialog : public KdResourceUserInterface {
public:
    explicit CHDialog(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}
    ~CHDialog() override;

    // The text of the line; nothing without a text field.
    void SetText(const char* text);
    void ShowCross(bool show);
    bool IsCrossShown() const;
    KdUIText* GetTextControl() const { return m_text; }
    // The speaker's portrait "UI/HCarousel/HCarousel_<name>.ZAVZ" on "Picto":
    // an empty name, a name that is no single path component or a missing
    // file shows none.
    void SetPicto(const char* characterName);
    // "Picto" shows nothing and the portrait held goes back to the loader.
    void ReleasePicto();
    Zaviz::PTexture* GetPicto() const { return m_picto; }
    // The screen position of "ExplanationRenderOffset", (x, y, 0); false
    // (position untouched) when the scene has no such node.
    bool GetExplanationRenderOffset(Vector3& position);
    bool IsInTransition() const { return m_inTransition; }

    void Release() override;
    void OnInit() override;
    void OnAppear() override;
    void OnAppearEnter() override { m_inTransition = true; }
    void OnDisappearEnter() override { m_inTransition = true; }
    void OnAppearExit() override { m_inTransition = false; }
    void OnDisappearExit() override;

private:
    KdUIText* m_text = nullptr;
    bool m_inTransition = false;
    Zaviz::PNode* m_cross = nullptr;
    Zaviz::PRenderNode* m_pictoNode = nullptr;
    Zaviz::PTexture* m_picto = nullptr;
};

// The plain dialogue box the component manager shares between the dialogues.
class CHDialogNormal : public CHDialog {
public:
    CHDialogNormal() : CHDialog("HDialog") {}
    bool Load(KdLoadOptions options) override
    {
        return LoadFromFolder("UI/HDialog", "HDialog-Normal.ZAVZ", options);
    }
};

// The dialogue box in the notepad's style, owned by the notepad dialogue.
class CHDialogNotepad : public CHDialog {
public:
    CHDialogNotepad() : CHDialog("HDialog") {}
    bool Load(KdLoadOptions options) override
    {
        return LoadFromFolder("UI/HDialog", "HDialog-Notepad.ZAVZ", options);
    }
};

// The dialogue box of an explanation screen, loaded by its own name.
class CHDialogExplanation : public CHDialog {
public:
    explicit CHDialogExplanation(const char* name) : CHDialog(name) {}
};
