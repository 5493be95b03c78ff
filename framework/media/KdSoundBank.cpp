/*
 * Opens an .fsb bank through FMOD and hands out its sub-sounds by name. Open drops whatever was
 * open, creates the sound and, for a bank of two or more sub-sounds, loads the name table beside
 * it into m_indexMap. GetSubSound goes by that map when there is one and otherwise by the names
 * stored in the bank. A non-null m_sound is what marks the bank as open, and Close sets both
 * pointers back to null.
 */
#include "framework/media/KdSoundBank.h"

#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/core/KdTextTable.h"
#include "framework/media/KdSoundManager.h"
#include "platform/sound/Fmod.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kFilePrefix[] = "file:";
constexpr char kBankExtension[] = ".fsb";
constexpr char kIndexSuffix[] = "_Index.txt";

// The index of a table cell: a decimal int32, or false.
bool ParseIndex(const char* text, int32_t& index)
{
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // end == text means no digits were found. The explicit limits matter where long has 64 bits:
    // 3000000000 raises no ERANGE there, yet does not fit an int32.
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return false;
    index = int32_t(value);
    return true;
}

} // namespace

KdSoundBank::~KdSoundBank()
{
    Close();
}

bool KdSoundBank::Open(const char* path, bool is3D, bool stream)
{
    Close();
    m_mode = (stream ? FMOD_CREATESTREAM | FMOD_CREATECOMPRESSEDSAMPLE : 0) | FMOD_SOFTWARE |
             (is3D ? FMOD_3D : FMOD_2D);
    const char* fullPath = path ? path : "";
    const size_t prefixLength = std::strlen(kFilePrefix);
    // "file:Sound/A.fsb" becomes "Sound/A.fsb"; a path without the prefix is taken whole. A bare
    // "file:" leaves an empty name and is refused below.
    m_name.Assign(std::strncmp(fullPath, kFilePrefix, prefixLength) == 0 ? fullPath + prefixLength
                                                                         : fullPath);
    if (m_name.IsEmpty()) {
        KdLog::Printf("KdSoundBank::Open: no bank file to open\n");
        return false;
    }
    KdSoundManager* manager = KdSoundManager::GetInstance();
    FMOD::System* system = manager ? manager->GetSystem() : nullptr;
    if (!system) {
        KdLog::Printf("KdSoundBank::Open: \"%s\": the sound system is not running\n", m_name.GetText());
        return false;
    }
    const FMOD_RESULT result = system->createSound(m_name.GetText(), m_mode, nullptr, &m_sound);
    if (result != FMOD_OK || !m_sound) {
        // Starts as an empty string so that the log line has text to print if the call sets
        // nothing.
        const char* detail = "";
        system->getLastErrorDetail(&detail);
        KdLog::Printf("KdSoundBank::Open: \"%s\": %s (%s)\n", m_name.GetText(), FMOD_ErrorString(result),
                      detail);
        m_sound = nullptr;
        return false;
    }
    int subSoundCount = 0;
    m_sound->getNumSubSounds(&subSoundCount);
    // From here on the bank counts as open, so a missing or unreadable table still returns true.
    // m_indexMap is then null, since Close cleared it, and lookups use the bank's own names.
    if (subSoundCount < 2)
        return true;

    // The name table: the bank's file name with its first ".fsb" made
    // "_Index.txt", in the bank's folder.
    KdStringCopy folder;
    KdStringCopy file;
    SplitPath(fullPath, folder, file);
    int32_t extension = 0;
    if (!file.Find(kBankExtension, extension))
        return true;
    // In "Menu.fsb" the extension is found at 4 and its four characters are replaced, giving
    // "Menu_Index.txt".
    file.Replace(extension, int32_t(std::strlen(kBankExtension)), kIndexSuffix);
    KdStringCopy indexPath;
    JoinPath(folder.GetText(), file.GetText(), indexPath);
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files || !files->FileExists(indexPath.GetText()))
        return true;
    KdTextTable table(2);
    if (!table.Load(indexPath.GetText())) {
        KdLog::Printf("KdSoundBank::Open: name table \"%s\" cannot be read\n", indexPath.GetText());
        return true;
    }
    ReadIndexTable(table);
    return true;
}

void KdSoundBank::ReadIndexTable(const KdTextTable& table)
{
    // The map is made even when the table has no usable row, and GetSubSound then finds nothing
    // instead of falling back to the bank's names. A second call adds to the same map.
    if (!m_indexMap)
        m_indexMap = new std::map<std::string, int32_t>();
    for (int32_t row = 0; row < table.GetRowCount(); ++row) {
        int32_t index = 0;
        if (ParseIndex(table.GetCell(row, 1), index))
            (*m_indexMap)[table.GetCell(row, 0)] = index;
    }
}

void KdSoundBank::Close()
{
    // Deleting a null map does nothing, so the destructor may run after an explicit Close.
    delete m_indexMap;
    m_indexMap = nullptr;
    // A bank still open when the sound system went away was freed with it.
    KdSoundManager* manager = KdSoundManager::GetInstance();
    if (m_sound && manager && manager->GetSystem())
        m_sound->release();
    m_sound = nullptr;
}

FMOD::Sound* KdSoundBank::GetSubSound(const char* name) const
{
    if (!m_sound || !name)
        return nullptr;
    FMOD::Sound* subSound = nullptr;
    if (m_indexMap) {
        KdStringCopy key(name);
        // Only the query is upper-cased; ReadIndexTable stores keys as the table spells them.
        // "menu_change" therefore matches a key written "MENU_CHANGE".
        key.ToUpper();
        const auto found = m_indexMap->find(key.GetText());
        if (found != m_indexMap->end())
            m_sound->getSubSound(found->second, &subSound);
        return subSound;
    }
    int count = 0;
    m_sound->getNumSubSounds(&count);
    // Without a map this is a linear, case-sensitive search. A sub-sound that cannot be fetched or
    // named is passed over and the search goes on.
    for (int i = 0; i < count; ++i) {
        char subName[256];
        if (m_sound->getSubSound(i, &subSound) == FMOD_OK && subSound &&
            subSound->getName(subName, sizeof subName) == FMOD_OK && std::strcmp(subName, name) == 0)
            return subSound;
    }
    return nullptr;
}

FMOD::Sound* KdSoundBank::GetFirstSubSound() const
{
    FMOD::Sound* subSound = nullptr;
    if (m_sound)
        m_sound->getSubSound(0, &subSound);
    return subSound;
}
