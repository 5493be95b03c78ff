// The HUD screens of the notepad's list pages: the facts ("HNotepadFact"),
// people ("HNotepadPeople") and objects ("HNotepadObject") screens, each a
// list screen with the grid "List" and the texts of the focused entry, and
// the progress screen ("HNotepadProgress") with its thirteen counters. The
// people and objects screens show the entry's picture in a node whose
// "texBase" the screen remembers when its scene is bound, so that the
// picture the scene came with can be put back. A scene without some of the
// controls still runs: what it lacks is not shown.
#pragma once

#include <cstdint>

#include "game/components/hud/CHList.h"

namespace Zaviz {
class PRenderNode;
class PTexture;
} // namespace Zaviz

class KdUIText;

// The picture node of a screen and the texture the scene bound there.
class CHNotepadPicture {
public:
    void Bind(KdResourceUserInterface& hud, const char* node);
    void Release();
    // Binds the texture to the node's "texBase" (nothing without the node).
    void SetPicture(Zaviz::PTexture* texture);
    Zaviz::PTexture* GetPicture() const;
    // Binds the scene's own picture again; true when another was bound.
    bool RestorePicture();
    Zaviz::PTexture* GetOwnPicture() const { return m_own; }

private:
    Zaviz::PRenderNode* m_node = nullptr;
    Zaviz::PTexture* m_own = nullptr;
};

class CHNotepadFact : public CHList {
public:
    CHNotepadFact() : CHList("HNotepadFact") {}
    void OnInit() override;
    void OnRelease() override;
    void SetTitle(const char* text);
    void SetDescription(const char* text);
    KdUIText* GetTitle() const { return m_title; }
    KdUIText* GetDescription() const { return m_description; }

private:
    KdUIText* m_title = nullptr;
    KdUIText* m_description = nullptr;
};

class CHNotepadPeople : public CHList {
public:
    CHNotepadPeople() : CHList("HNotepadPeople") {}
    void OnInit() override;
    void OnRelease() override;
    void SetTitle(const char* text);
    void SetDescription(const char* text);
    void SetPicture(Zaviz::PTexture* texture) { m_picture.SetPicture(texture); }
    Zaviz::PTexture* GetPicture() const { return m_picture.GetPicture(); }
    bool RestorePicture() { return m_picture.RestorePicture(); }
    KdUIText* GetTitle() const { return m_title; }
    KdUIText* GetDescription() const { return m_description; }

private:
    KdUIText* m_title = nullptr;
    KdUIText* m_description = nullptr;
    CHNotepadPicture m_picture;
};

class CHNotepadObject : public CHList {
public:
    CHNotepadObject() : CHList("HNotepadObject") {}
    void OnInit() override;
    void OnRelease() override;
    void SetTitle(const char* text);
    void SetStatus(const char* text);
    void SetLocation(const char* text);
    void SetDescription(const char* text);
    void SetPicture(Zaviz::PTexture* texture) { m_picture.SetPicture(texture); }
    Zaviz::PTexture* GetPicture() const { return m_picture.GetPicture(); }
    bool RestorePicture() { return m_picture.RestorePicture(); }
    KdUIText* GetTitle() const { return m_title; }
    KdUIText* GetStatus() const { return m_status; }
    KdUIText* GetLocation() const { return m_location; }
    KdUIText* GetDescription() const { return m_description; }

private:
    KdUIText* m_title = nullptr;
    KdUIText* m_status = nullptr;
    KdUIText* m_location = nullptr;
    KdUIText* m_description = nullptr;
    CHNotepadPicture m_picture;
};

class CHNotepadProgress : public KdResourceUserInterface {
public:
    static constexpr int32_t kLineCount = 13;
    // The controls, in line order.
    static const char* const kControlNames[kLineCount];

    CHNotepadProgress() : KdResourceUserInterface("HNotepadProgress", 0, 1280, 1280) {}
    void OnInit() override;
    void OnRelease() override;
    // Line 0..12; others are ignored.
    void SetLine(int32_t line, const char* text);
    KdUIText* GetLine(int32_t line) const;

private:
    KdUIText* m_lines[kLineCount] = {};
};
