// The record card of the archive file ("HArchiveFile"): fourteen labelled
// fields ("ARC_<field>" the label, "ARC_<field>_Text" the value), the
// suspect's photo "ARC_Photo" and fingerprints "ARC_Fingerprints". The values
// are empty from the start of each appearance until they are set; the
// pictures the card was made with come back with RestorePictures.
#pragma once

#include <cstdint>

#include "framework/media/KdResourceUserInterface.h"

class KdUIText;

class CHArchiveFile : public KdResourceUserInterface {
public:
    static constexpr int32_t kFieldCount = 14;
    // The fields in index order.
    static const char* const kFieldNames[kFieldCount];

    CHArchiveFile() : KdResourceUserInterface("HArchiveFile", 0, 1280, 1280) {}

    // The value of a field 0..13; other indices are ignored.
    void SetFieldValue(int32_t field, const char* text);
    // The controls 0..13 are the labels, 14..27 the values; null when missing.
    KdUIText* GetControl(int32_t index) const;
    // "texBase" of the photo and of the fingerprints (null leaves it empty).
    void SetPictures(Zaviz::PTexture* photo, Zaviz::PTexture* fingerprints);
    // The pictures the scene came with.
    void RestorePictures() { SetPictures(m_initialPhoto, m_initialFingerprints); }
    Zaviz::PTexture* GetPhoto() const;
    Zaviz::PTexture* GetFingerprints() const;

    void OnInit() override;
    void OnRelease() override;
    void OnAppearEnter() override;

private:
    KdUIText* m_controls[kFieldCount * 2] = {};
    Zaviz::PShaderInstance* m_photo = nullptr;
    Zaviz::PShaderInstance* m_fingerprints = nullptr;
    Zaviz::PTexture* m_initialPhoto = nullptr;
    Zaviz::PTexture* m_initialFingerprints = nullptr;
};
