// The notepad's facts, people, objects and progress tabs. The three list
// tabs show the focused entry's title and description (and for objects its
// location and status) from the category's translation table; people and
// objects also show the entry's picture, acquired from the component
// manager's texture loader and given back when the next one is shown or the
// page slides out. The progress tab prints thirteen counters of the
// investigation under their labels.
#pragma once

#include <cstdint>

#include "game/tools/notepad/CComponentNotepadList.h"
#include "game/tools/notepad/NotepadTexts.h"

class CHNotepadFact;
class CHNotepadObject;
class CHNotepadPeople;
class CHNotepadProgress;
class KdDictionary;

namespace Zaviz {
class PTexture;
}

// The picture an entry lends a page: "<prefix><id>.ZAVZ" in the folder,
// held until the next one is taken or it is given back.
class CNotepadEntryPicture {
public:
    // The picture of the id, or null (nothing held) when the id is not one
    // path component or the file or the loader is missing.
    Zaviz::PTexture* Take(const char* folder, const char* prefix, const char* id);
    // Gives the held picture back to the loader.
    void GiveBack();
    Zaviz::PTexture* Get() const { return m_texture; }

private:
    Zaviz::PTexture* m_texture = nullptr;
};

class CComponentNotepadFact : public CComponentNotepadList {
public:
    static constexpr const char* kName = "NotepadFact";
    CComponentNotepadFact() { SetName(kName); }
    ~CComponentNotepadFact() override;
    void Load() override;
    void Unload() override;
    int32_t GetType() const override { return 11; }
    int32_t GetInfoCategory() const override;
    const char* GetEntryTexts(const char* id) override;
    void ShowEntry(const CVectorInt2& cell) override;
    CHList* GetListHud() const override;
    CHNotepadFact* GetFactHud() const { return m_hud; }

private:
    CHNotepadFact* m_hud = nullptr;
    char m_title[NotepadTexts::kKeySize] = {};
    char m_description[NotepadTexts::kKeySize] = {};
};

class CComponentNotepadPeople : public CComponentNotepadList {
public:
    static constexpr const char* kName = "NotepadPeople";
    static constexpr const char* kPictureFolder = "UI/HNotepadPeople";
    CComponentNotepadPeople() { SetName(kName); }
    ~CComponentNotepadPeople() override;
    void Load() override;
    void Unload() override;
    int32_t GetType() const override { return 12; }
    int32_t GetInfoCategory() const override;
    const char* GetEntryTexts(const char* id) override;
    void ShowEntry(const CVectorInt2& cell) override;
    // The list's slide-out end, then the picture given back.
    void ResetSlideSide() override;
    CHList* GetListHud() const override;
    CHNotepadPeople* GetPeopleHud() const { return m_hud; }
    const CNotepadEntryPicture& GetPicture() const { return m_picture; }

private:
    void GiveBackPicture();

    CHNotepadPeople* m_hud = nullptr;
    CNotepadEntryPicture m_picture;
    char m_title[NotepadTexts::kKeySize] = {};
    char m_description[NotepadTexts::kKeySize] = {};
};

class CComponentNotepadObject : public CComponentNotepadList {
public:
    static constexpr const char* kName = "NotepadObject";
    static constexpr const char* kPictureFolder = "UI/HCarousel";
    CComponentNotepadObject() { SetName(kName); }
    ~CComponentNotepadObject() override;
    void Load() override;
    void Unload() override;
    int32_t GetType() const override { return 15; }
    int32_t GetInfoCategory() const override;
    const char* GetEntryTexts(const char* id) override;
    void ShowEntry(const CVectorInt2& cell) override;
    void ResetSlideSide() override;
    CHList* GetListHud() const override;
    CHNotepadObject* GetObjectHud() const { return m_hud; }
    const CNotepadEntryPicture& GetPicture() const { return m_picture; }

private:
    void GiveBackPicture();

    CHNotepadObject* m_hud = nullptr;
    CNotepadEntryPicture m_picture;
    char m_title[NotepadTexts::kKeySize] = {};
    char m_location[NotepadTexts::kKeySize] = {};
    char m_description[NotepadTexts::kKeySize] = {};
    char m_dialogue[NotepadTexts::kKeySize] = {};
    char m_analysis[NotepadTexts::kKeySize * 4] = {};
};

class CComponentNotepadProgress : public CComponentNotepadBase {
public:
    static constexpr const char* kName = "NotepadProgress";
    static constexpr int32_t kLineSize = 256;
    CComponentNotepadProgress() { SetName(kName); }
    ~CComponentNotepadProgress() override;
    void Load() override;
    void Unload() override;
    int32_t GetType() const override { return 14; }
    // The slide, then the thirteen lines.
    void SlideIn() override;
    void UpdateMain() override;
    // Prints the thirteen lines into the screen.
    void FillLines();
    // The line as printed (before the screen shows it).
    const char* GetLineText(int32_t line) const;
    CHNotepadProgress* GetProgressHud() const { return m_hud; }

private:
    CHNotepadProgress* m_hud = nullptr;
    char m_lines[13][kLineSize] = {};
};
