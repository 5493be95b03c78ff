// The photo detail's HUD element: an element of the component manager's group
// "HPhotoDetail" (letters from "PhotoDetailUIList"). "Photo" shows the photo,
// "Selector" is the cursor the player moves over it, "PhotoScale" is the
// origin and orientation of the photo's coordinates, and the distances from
// it to "PhotoScaleRight" and "PhotoScaleUp" are one unit of each axis.
// "Back" is shown only under the simple player.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

namespace Zaviz {
class PNode;
class PRenderNode;
class PTexture;
} // namespace Zaviz

class CHPhotoDetail : public KdResourceUserInterface {
public:
    explicit CHPhotoDetail(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}

    // "texBase" of the photo; null shows none.
    void SetPhoto(Zaviz::PTexture* texture);
    Zaviz::PTexture* GetPhoto() const;
    // The selector's "colEmissive": orange (1, 0.6, 0, 1) when validated,
    // white (1, 1, 1, 1) otherwise.
    void SetSelectorValidated(bool validated);
    bool IsSelectorValidated() const { return m_validated; }
    void ShowBack(bool show);
    bool IsBackShown() const;

    Zaviz::PRenderNode* GetPhotoNode() const { return m_photo; }
    Zaviz::PRenderNode* GetSelector() const { return m_selector; }
    Zaviz::PNode* GetFrameCentre() const { return m_frameCentre; }
    Zaviz::PNode* GetFrameUp() const { return m_frameUp; }
    Zaviz::PNode* GetFrameRight() const { return m_frameRight; }

    void OnInit() override;
    void OnRelease() override;
    void OnAppear() override;
    void OnDisappearExit() override;

private:
    Zaviz::PRenderNode* m_photo = nullptr;
    Zaviz::PRenderNode* m_selector = nullptr;
    Zaviz::PNode* m_frameCentre = nullptr;
    Zaviz::PNode* m_frameUp = nullptr;
    Zaviz::PNode* m_frameRight = nullptr;
    Zaviz::PNode* m_back = nullptr;
    bool m_validated = false;
};
