/*
 * Keeps each loaded font as a record that ties its database to a text object in the common
 * database. A load goes through KdLoader, takes the first font found, creates the text and appends
 * the record; an unload undoes these steps in reverse order. Lookups walk the records by the name
 * of the font object, and the substitute and offset getters fall back to the default font's
 * record. The common database has to outlive the texts made in it.
 */
#include "framework/media/KdFontManager.h"

#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/render/text/PFont.h"
#include "engine/render/text/PText.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/media/KdLoader.h"

namespace {

constexpr char kCommonDatabaseName[] = "FontManagerCommonDependant";
constexpr char kFontFolder[] = "Font";
constexpr char kFontExtension[] = ".ZAVZ";

// True when the text from the path's last '.' is exactly ".ZAVZ": another
// case, or a further extension after it, is no font database.
bool HasFontExtension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    return dot && std::strcmp(dot, kFontExtension) == 0;
}

} // namespace

// Without a loader m_commonDatabase stays 0, which the destructor takes as nothing to release.
KdFontManager::KdFontManager()
{
    KdLoader* loader = KdLoader::GetInstance();
    if (!loader) {
        KdLog::Printf("KdFontManager::KdFontManager: no loader, no common database");
        return;
    }
    Zaviz::PResult result = Zaviz::P_OK;
    m_commonDatabase = loader->LoadOrCreate(kCommonDatabaseName, "", result, KdLoader::DefaultLoadOptions);
    Zaviz::PDatabaseWriteLock lock(m_commonDatabase, false);
    if (lock.get())
        lock.get()->setLoaded();
    else
        KdLog::Printf("KdFontManager::KdFontManager: no common database (%d)", int(result));
}

KdFontManager::~KdFontManager()
{
    // UnloadFont deletes texts that live in the common database under its lock, so the fonts go
    // before that database is released.
    UnloadAllFonts();
    if (m_commonDatabase != 0) {
        if (KdLoader* loader = KdLoader::GetInstance())
            loader->ReleaseDatabase(m_commonDatabase);
    }
}

void KdFontManager::LoadAllFonts()
{
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files)
        return;
    files->ListFolder(kFontFolder);
    // The paths are copied first: loading runs searches of its own.
    KdList<KdStringCopy> paths;
    while (files->NextListedFile()) {
        const char* path = files->GetListedFileName();
        if (HasFontExtension(path))
            paths.PushBack(KdStringCopy(path));
    }
    for (KdStringCopy& path : paths) {
        // A folder named like a font database is none.
        if (files->FileExists(path.GetText()))
            LoadFontFile(path.GetText());
    }
}

// Makes no check for an earlier record of the same font: a second one is appended behind it, and
// FindFontRecord answers the first.
KdFontRecord* KdFontManager::LoadFontFile(const char* path)
{
    KdLoader* loader = KdLoader::GetInstance();
    uint32_t database = 0;
    if (!loader || !loader->Load(path, database, true, KdLoader::DefaultLoadOptions))
        return nullptr;
    Zaviz::PFont* font = nullptr;
    {
        Zaviz::PDatabaseWriteLock lock(database, false);
        if (lock.get()) {
            Zaviz::PDatabaseListableIterator<Zaviz::PFont> it(lock.get());
            font = it.isValid() ? it.current() : nullptr;
        }
    }
    // Lookups compare the font's name and the text's name is built from it, so a nameless font is
    // refused. The database is released here because no record will exist to release it later.
    if (!font || !font->getName()) {
        KdLog::Printf("KdFontManager::LoadFontFile: \"%s\" holds no font", path ? path : "");
        loader->ReleaseDatabase(database);
        return nullptr;
    }
    auto* record = new KdFontRecord;
    record->font = font;
    record->substitute = font;
    {
        // If the text cannot be made, record->text stays null and the font is still listed;
        // UnloadFont tests for that.
        Zaviz::PDatabaseWriteLock lock(m_commonDatabase, false);
        if (Zaviz::PDatabase* common = lock.get()) {
            Zaviz::PUniqueObjectName name(common, Zaviz::PLiteralName{}, font->getName());
            Zaviz::PResult result = Zaviz::P_OK;
            Zaviz::PObject* object = name.getName() ? common->createObject(Zaviz::PText::classDescriptor(),
                                                                           name.getName(), &result)
                                                    : nullptr;
            // A text the database did not take has no owner, so it is deleted here.
            if (object && common->addObject(object) != Zaviz::P_OK) {
                delete object;
                object = nullptr;
            }
            if (object) {
                record->text = static_cast<Zaviz::PText*>(object);
                record->text->setFont(font, nullptr);
                record->text->setText(" ");
            }
        }
    }
    m_fonts.PushBack(record);
    return record;
}

// The name is that of the file, while FindFontRecord compares the name of the font object inside
// it, so the two can differ.
KdFontRecord* KdFontManager::LoadFont(const char* name)
{
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files || !name)
        return nullptr;
    KdStringCopy fileName;
    fileName.Format("%s%s", name, kFontExtension);
    KdStringCopy path(files->FindFile(kFontFolder, fileName.GetText(), true));
    return LoadFontFile(path.GetText());
}

void KdFontManager::UnloadFont(KdFontRecord* record)
{
    // A record that is not in the list is left untouched. After a successful unload the caller's
    // pointer is no longer valid.
    if (!record || !m_fonts.Remove(record))
        return;
    if (record->text) {
        Zaviz::PDatabaseWriteLock lock(m_commonDatabase, false);
        // The text lets go of the font while both still exist; the font's database is released
        // further down.
        record->text->setFont(nullptr, nullptr);
        delete record->text;
    }
    // The id is read now, since the record that leads to the font is deleted on the next line.
    const uint32_t database = record->font->getDatabase() ? record->font->getDatabase()->getID() : 0;
    delete record;
    if (KdLoader* loader = KdLoader::GetInstance())
        loader->ReleaseDatabase(database);
}

void KdFontManager::UnloadAllFonts()
{
    // Each call takes the first record out of the list, so Begin is asked for anew instead of
    // stepping an iterator over a changing list.
    while (!m_fonts.IsEmpty())
        UnloadFont(*m_fonts.Begin());
}

KdFontRecord* KdFontManager::FindFontRecord(const char* name)
{
    if (!name)
        return nullptr;
    KdStringCopy objectName;
    // "Sans" is compared as "Sans.ttf", case included; a name passed with its extension would
    // become "Sans.ttf.ttf" and not match that font.
    objectName.Format("%s.ttf", name);
    for (KdFontRecord* record : m_fonts) {
        const char* fontName = record->font->getName();
        if (fontName && std::strcmp(fontName, objectName.GetText()) == 0)
            return record;
    }
    return nullptr;
}

KdFontRecord* KdFontManager::FindRecordOrDefault(const char* name)
{
    // A null name also ends at the default font, because FindFontRecord answers null for it.
    KdFontRecord* record = FindFontRecord(name);
    return record ? record : FindFontRecord(kDefaultFontName);
}

Zaviz::PFont* KdFontManager::GetFont(const char* name)
{
    KdFontRecord* record = FindFontRecord(name);
    return record ? record->font : nullptr;
}

Zaviz::PFont* KdFontManager::GetSubstituteFont(const char* name)
{
    KdFontRecord* record = FindRecordOrDefault(name);
    return record ? record->substitute : nullptr;
}

int32_t KdFontManager::GetResolutionOffset(const char* name)
{
    KdFontRecord* record = FindRecordOrDefault(name);
    return record ? record->resolutionOffset : 0;
}

int32_t KdFontManager::GetSizeOffset(const char* name)
{
    KdFontRecord* record = FindRecordOrDefault(name);
    return record ? record->sizeOffset : 0;
}

int32_t KdFontManager::GetLineSpaceOffset(const char* name)
{
    KdFontRecord* record = FindRecordOrDefault(name);
    return record ? record->lineSpaceOffset : 0;
}

bool KdFontManager::SetFontSubstitution(const char* name, Zaviz::PFont* substitute, int32_t resolutionOffset,
                                        int32_t sizeOffset, int32_t lineSpaceOffset)
{
    KdFontRecord* record = FindFontRecord(name);
    if (!record) {
        KdLog::Printf("KdFontManager::SetFontSubstitution: no font \"%s\"", name ? name : "");
        return false;
    }
    // A null substitute puts the record's own font back, but the offsets passed are stored all the
    // same, so undoing a substitution takes null and three zeros. The record does not own the
    // substitute, which has to stay loaded while it is set.
    record->substitute = substitute ? substitute : record->font;
    record->resolutionOffset = resolutionOffset;
    record->sizeOffset = sizeOffset;
    record->lineSpaceOffset = lineSpaceOffset;
    return true;
}
