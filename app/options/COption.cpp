/*
 * Moves the player's options between the sound manager, the dialogue component and one fixed
 * buffer that the save manager writes or fills. For a save, SaveBegin builds the buffer and then
 * registers it as a file. For a load, LoadBegin registers the same buffer and LoadEnd reads it
 * after the job. Wherever a file turns out missing or unusable, the defaults are applied.
 */
#include "app/options/COption.h"

#include <cstring>

#include "app/options/CDialogOptionServices.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSaveManager.h"
#include "framework/media/QORVSoundManager.h"

namespace {

constexpr char kMenuDictionary[] = "Menu";
constexpr char kSubtitleId[] = "HSaveLoad_OptionsSubtitle";

} // namespace

// The literals 1024 and 256 equal kBufferSize and kNameAreaSize; a change to those constants does
// not reach this line by itself.
COption::COption() : m_serializer(32, 1024, 0, 256)
{
}

bool COption::Build()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    CDialogOptionServices* dialog = CDialogOptionServices::Get();
    if (!sound || !dialog) {
        KdLog::Printf("COption::Build: no %s; the options are not written",
                      sound ? "dialogue options" : "sound manager");
        return false;
    }
    // The whole buffer goes into the file, not just the used part, so bytes of an earlier build or
    // load must be cleared.
    std::memset(m_buffer, 0, sizeof m_buffer);
    const bool written = m_serializer.BeginWrite(m_buffer, m_bufferSize, kSectionCount, kNameAreaSize) &&
                         sound->SaveVolumes(m_serializer) && dialog->SaveOptions(m_serializer);
    // EndWrite also tells whether any part of the write was refused.
    if (!m_serializer.EndWrite() || !written) {
        KdLog::Printf("COption::Build: the options do not fit their buffer; not written");
        return false;
    }
    return true;
}

void COption::AddOptionFile()
{
    KdSaveManager* saves = KdSaveManager::GetInstance();
    if (!saves)
        return;
    saves->SetContainerTag("OPT");
    saves->SetContainerName(kContainerName);
    saves->SetFlagA(1);
    saves->SetFlagB(0);
    // Hands over the member buffer itself. A load fills it in place, and LoadEnd then reads it
    // from there.
    saves->AddFile(kFileName, m_buffer, m_bufferSize, true, false);
}

bool COption::Read()
{
    // Defaults go in first, so a section or field absent from an intact file keeps its default
    // instead of the value in use before.
    ApplyDefaults();
    // The whole buffer is checked (checksum and structure) before any of it is used.
    if (m_serializer.BeginRead(m_buffer, m_bufferSize) < 0) {
        KdLog::Printf("COption::Read: \"%s\" is damaged or not an options file; the defaults apply",
                      kFileName);
        return false;
    }
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->LoadVolumes(m_serializer);
    if (CDialogOptionServices* dialog = CDialogOptionServices::Get())
        dialog->LoadOptions(m_serializer);
    return true;
}

void COption::ApplyDefaults()
{
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->ResetVolumes();
    if (CDialogOptionServices* dialog = CDialogOptionServices::Get())
        dialog->ResetOptions();
}

void COption::SaveBegin()
{
    COption* options = GetInstance();
    KdSaveManager* saves = KdSaveManager::GetInstance();
    // Without a built buffer no file joins the job, which then fails.
    if (!options || !saves || !options->Build())
        return;
    options->AddOptionFile();
    // Starts as the id, so the save still has a subtitle when no dictionary manager exists.
    const char* subtitle = kSubtitleId;
    if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
        dictionaries->LookupString(kMenuDictionary, kSubtitleId, subtitle);
    saves->SetSubtitle(subtitle);
    saves->SetDetails("");
}

void COption::ExistBegin()
{
    if (COption* options = GetInstance())
        options->AddOptionFile();
}

// Only a failed test resets the options; when the file exists they stay as they are until a load.
void COption::ExistEnd()
{
    COption* options = GetInstance();
    KdSaveManager* saves = KdSaveManager::GetInstance();
    if (options && (!saves || !saves->GetResult()))
        options->ApplyDefaults();
}

void COption::LoadBegin()
{
    if (COption* options = GetInstance())
        options->AddOptionFile();
}

void COption::LoadEnd()
{
    COption* options = GetInstance();
    if (!options)
        return;
    KdSaveManager* saves = KdSaveManager::GetInstance();
    KdSaveFileEntry* entry = saves && saves->GetResult() ? saves->FindFile(kFileName) : nullptr;
    // A successful job is not enough: this file's own entry must be marked done, otherwise the
    // buffer may hold no loaded data.
    if (entry && entry->done)
        options->Read();
    else
        options->ApplyDefaults();
}
