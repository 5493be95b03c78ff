// The fonts that scenes draw text with: every font database of the folder
// "Font" is loaded at boot and kept by name with the substitution a language
// may need (another font, and offsets a text control adds to its resolution,
// size and line spacing). A common database holds one text instance per
// font, so that it depends on every font database.
#pragma once

#include <cstdint>

#include "framework/core/KdList.h"
#include "framework/core/KdSingleton.h"

namespace Zaviz {
class PFont;
class PText;
} // namespace Zaviz

struct KdFontRecord {
    Zaviz::PFont* font = nullptr;
    Zaviz::PFont* substitute = nullptr; // the font itself unless substituted
    int32_t resolutionOffset = 0;
    int32_t sizeOffset = 0;
    int32_t lineSpaceOffset = 0;
    // The font's text instance in the common database.
    Zaviz::PText* text = nullptr;
};

class KdFontManager : public KdSingleton<KdFontManager> {
public:
    // The font a text falls back to when the font it names is not loaded.
    static constexpr const char* kDefaultFontName = "Default";

    // Loads or makes the common database "FontManagerCommonDependant".
    KdFontManager();
    // Unloads the fonts left, then releases the common database.
    ~KdFontManager() override;

    // Every file of "Font" along the search folders whose name ends in
    // exactly ".ZAVZ"; a font that fails to load is skipped.
    void LoadAllFonts();
    // The font database at path (a failed load is reported by the loader):
    // its record, appended, or null when it cannot be loaded or holds no font.
    KdFontRecord* LoadFontFile(const char* path);
    // "<name>.ZAVZ" of the folder "Font".
    KdFontRecord* LoadFont(const char* name);
    void UnloadFont(KdFontRecord* record);
    void UnloadAllFonts();

    // The record whose font object is named "<name>.ttf", or null.
    KdFontRecord* FindFontRecord(const char* name);
    // The font of that name, or null.
    Zaviz::PFont* GetFont(const char* name);
    // The record's values; a name without record answers those of "Default"
    // (null and 0 when that is not loaded either).
    Zaviz::PFont* GetSubstituteFont(const char* name);
    int32_t GetResolutionOffset(const char* name);
    int32_t GetSizeOffset(const char* name);
    int32_t GetLineSpaceOffset(const char* name);
    // Stores the substitution in the record of that name; a name without
    // record is logged and ignored.
    bool SetFontSubstitution(const char* name, Zaviz::PFont* substitute, int32_t resolutionOffset,
                             int32_t sizeOffset, int32_t lineSpaceOffset);

    uint32_t GetFontCount() const { return m_fonts.GetCount(); }
    uint32_t GetCommonDatabase() const { return m_commonDatabase; }

private:
    // The record of the name, else that of "Default", else null.
    KdFontRecord* FindRecordOrDefault(const char* name);

    KdList<KdFontRecord*> m_fonts;
    uint32_t m_commonDatabase = 0;
};
