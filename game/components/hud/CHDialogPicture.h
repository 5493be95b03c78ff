// The picture frame a dialogue shows above its box: "UI/HDialogPicture/HDialogPicture.ZAVZ",
// whose node "PhotoFrame" shows the step's picture while the frame is on screen.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

namespace Zaviz {
class PRenderNode;
class PTexture;
} // namespace Zaviz

class CHDialogPicture : public KdResourceUserInterface {
public:
    CHDialogPicture() : KdResourceUserInterface("HDialogPicture", 0, 1280, 1280) {}

    // The picture on "PhotoFrame"; null shows none.
    void SetPicture(Zaviz::PTexture* texture);
    Zaviz::PTexture* GetPicture() const;
    bool IsInTransition() const { return m_inTransition; }

    void Release() override;
    void OnInit() override;
    void OnAppearEnter() override;
    void OnDisappearEnter() override { m_inTransition = true; }
    void OnAppearExit() override { m_inTransition = false; }
    void OnDisappearExit() override;

private:
    bool m_inTransition = false;
    Zaviz::PRenderNode* m_frame = nullptr;
};
