/*
 * Implements the parameter objects that hold what a step's component shows, and the loading of
 * their pictures. The base class answers the fillers it has no storage for with a log line, and
 * the derived classes override those they can keep. Dialogue lines are stored as references only;
 * the line getters pass them to the dialogue manager on each call. RunScript empties the list and
 * lets a script method fill the object again. Pictures are released by the names still stored, so
 * UnloadPictures has to run before those names are cleared or replaced.
 */
#include "game/components/params/CComponentParamIn.h"

#include <cstring>

#include "app/managers/CInfoManager.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/script/KdLSCallStack.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/components/carousel/CComponentCarousel.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/profiler/CComponentProfiler.h"
#include "game/scene/characters/CCharacterManager.h"

namespace {

// The main character, and the sub-object he shows while on the phone.
constexpr char kPhoneCharacter[] = "Kelm";
constexpr char kPhoneSubObject[] = "PhoneKelm";
constexpr char kPhoneMood[] = "Phone";

CDialogManager* Dialogs()
{
    return CDialogManager::GetInstance();
}

// Null without a component manager; pictures are then neither acquired nor released.
KdDatabaseLoaderTexture* TextureLoader()
{
    CComponentManager* manager = CComponentManager::GetInstance();
    return manager ? manager->GetTextureLoader() : nullptr;
}

// The picture file "<prefix><name>.ZAVZ" of the folder, acquired through
// the manager's texture loader. A name that is no single path component is
// refused, so that data never reaches outside the folder.
void AcquirePicture(const char* folder, const char* prefix, const char* name)
{
    KdDatabaseLoaderTexture* loader = TextureLoader();
    if (!loader || !name || !*name)
        return;
    if (!IsPathComponent(name)) {
        KdLog::Printf("CComponentParamIn::LoadPictures: \"%s\" is not a picture name\n", name);
        return;
    }
    // Twice the size of a stored name, which leaves room for the additions: "Fingerprint_" takes
    // 12 characters and ".ZAVZ" 5 more.
    KdStringStatic<CComponentParamIn::kTextSize * 2> file;
    file.Format("%s%s.ZAVZ", prefix, name);
    KdFileManager* files = KdFileManager::GetInstance();
    const char* path = files ? files->FindFile(folder, file.GetText()) : nullptr;
    // A picture that is not found is skipped without a log line.
    if (path && *path)
        loader->AcquireTexture(path);
}

// The counterpart of AcquirePicture, with the same tests on the name, so a name refused there is
// not released here. The texture goes by its file name without folder or extension:
// "ID_Picture_A7.ZAVZ" is released as "ID_Picture_A7".
void ReleasePicture(const char* prefix, const char* name)
{
    KdDatabaseLoaderTexture* loader = TextureLoader();
    if (!loader || !name || !*name || !IsPathComponent(name))
        return;
    KdStringStatic<CComponentParamIn::kTextSize * 2> texture;
    texture.Format("%s%s", prefix, name);
    loader->ReleaseTextureByName(texture.GetText());
}

} // namespace

// ---- base ----

void CComponentParamIn::Clear()
{
    m_duration = -1.0f;
    m_layout = "";
    // Only the pointer is dropped; the script instance itself is not destroyed here.
    m_scriptInstance = nullptr;
    m_scriptFunction = "";
}

// Reached by classes without dialogue. A null name is printed as empty text, since "%s" must not
// get a null pointer.
void CComponentParamIn::SetBlock(const char* name)
{
    KdLog::Printf("CComponentParamIn::SetBlock: the parameter holds no dialogue for \"%s\"\n",
                  name ? name : "");
}

void CComponentParamIn::AddElement(const char* text)
{
    KdLog::Printf("CComponentParamIn::AddElement: the parameter holds no list for \"%s\"\n",
                  text ? text : "");
}

void CComponentParamIn::SetId(const char* text)
{
    KdLog::Printf("CComponentParamIn::SetId: the parameter holds no text id for \"%s\"\n", text ? text : "");
}

void CComponentParamIn::SetSlotValues(const char*, const char*, const char*, const char*)
{
    KdLog::Printf("CComponentParamIn::SetSlotValues: the parameter holds no slot values\n");
}

void CComponentParamIn::AddElementIfEnabled(const char* category, const char* item)
{
    const CInfoManager* info = CInfoManager::GetInstance();
    const int32_t index = CInfoManager::FindCategory(category ? category : "");
    if (index < 0) {
        KdLog::Printf("CComponentParamIn::AddElementIfEnabled: \"%s\" is no info category\n",
                      category ? category : "");
        return;
    }
    // Without an info manager the row becomes -1, and the test below then stops before it uses the
    // null pointer.
    const int32_t row = info ? info->FindItem(index, item ? item : "") : -1;
    if (row >= 0 && info->IsEnabled(index, row))
        AddElement(item);
}

const char* CComponentParamIn::GetLineText(int32_t index) const
{
    CDialogManager* dialogs = Dialogs();
    const DialogLineRef line = GetLineRef(index);
    // An index outside the lines gives a reference without a table, which is answered here; the
    // getters below hand such a reference on to the manager.
    return dialogs && line.table ? dialogs->GetLineText(line) : "";
}

const char* CComponentParamIn::GetLineCharacterId(int32_t index) const
{
    const CDialogManager* dialogs = Dialogs();
    return dialogs ? dialogs->GetLineCharacterId(GetLineRef(index)) : "";
}

const char* CComponentParamIn::GetLineListenerMood(int32_t index) const
{
    const CDialogManager* dialogs = Dialogs();
    return dialogs ? dialogs->GetLineListenerMood(GetLineRef(index)) : "";
}

const char* CComponentParamIn::GetLineCameraProfile(int32_t index) const
{
    const CDialogManager* dialogs = Dialogs();
    return dialogs ? dialogs->GetLineCameraProfile(GetLineRef(index)) : "";
}

float CComponentParamIn::GetLineDelay(int32_t index) const
{
    const CDialogManager* dialogs = Dialogs();
    return dialogs ? dialogs->GetLineDelay(GetLineRef(index)) : -1.0f;
}

const char* CComponentParamIn::GetLineUid(int32_t index) const
{
    const CDialogManager* dialogs = Dialogs();
    return dialogs ? dialogs->GetLineUid(GetLineRef(index)) : "";
}

// The stored mood stands for other characters and for moods that already contain "Phone". With
// "PhoneKelm" visible, a line of "Kelm" with the mood "Angry" gives "Phone", while "PhoneAngry"
// stays as it is.
const char* CComponentParamIn::GetLineTalkerMood(int32_t index) const
{
    const CDialogManager* dialogs = Dialogs();
    if (!dialogs)
        return "";
    const DialogLineRef line = GetLineRef(index);
    const char* mood = dialogs->GetLineTalkerMood(line);
    if (std::strcmp(dialogs->GetLineCharacterId(line), kPhoneCharacter) != 0 ||
        std::strstr(mood, kPhoneMood) != nullptr)
        return mood;
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    if (!characters)
        return mood;
    const int32_t row = characters->FindCharacter(kPhoneCharacter);
    return row >= 0 && characters->GetSubObjectVisible(row, kPhoneSubObject) ? kPhoneMood : mood;
}

void CComponentParamIn::RunScript()
{
    KdLSMachineHost* host = KdLSVirtualMachineQORV::GetHost();
    // Without a host the call still goes on with a null machine, so that the list is emptied all
    // the same.
    RunScript(host ? host->GetGameMachine() : nullptr);
}

void CComponentParamIn::RunScript(KdLSVirtualMachine* vm)
{
    // Comes before the checks, so the old elements are gone even when no script runs. The call is
    // virtual: a text id or the profiler's slot values go too.
    ClearElements();
    if (!m_scriptInstance || m_scriptFunction.IsEmpty())
        return;
    if (!vm) {
        KdLog::Printf("CComponentParamIn::RunScript: no game machine runs \"%s\"\n",
                      m_scriptFunction.GetText());
        return;
    }
    KdLSValueStack& values = vm->GetValueStack();
    // Both stack heights are taken before anything is pushed, so they mark the state to return to.
    const int32_t valueBase = values.GetTop();
    const int32_t frameBase = vm->GetCallStack().GetTop();
    if (!values.PushNewObject("ComponentParamIn", this) || !values.PushInt(1) ||
        !m_scriptInstance->CallMethod(m_scriptFunction.GetText(), vm)) {
        // A failed push or call can leave values behind. If the height was 5 and is now 6, one
        // value is popped; the caller's own values below stay.
        while (values.GetTop() > valueBase)
            values.Pop(true);
        return;
    }
    // The method runs to its end now; what it leaves is cleared.
    vm->ClearAndRun(frameBase, valueBase);
}

// ---- dialogue base ----

void CComponentParamInDialogBase::Clear()
{
    m_blockName = "";
    // Resets the whole array and not just the counted lines, because SetLineCount could bring
    // older entries back into range.
    for (DialogLineRef& line : m_lines)
        line = DialogLineRef();
    m_lineCount = 0;
    m_dialogIndex = -1;
    m_autoNext = true;
    CComponentParamIn::Clear();
}

void CComponentParamInDialogBase::SetBlock(const char* name)
{
    m_blockName = name ? name : "";
    m_lineCount = 0;
    CDialogManager* dialogs = Dialogs();
    if (!dialogs)
        return;
    // This moves the selection of the shared dialogue manager, and GetNextLine then walks that
    // selection. Nothing else may select a dialogue until the loop ends.
    dialogs->SelectDialog(m_blockName.GetText());
    DialogLineRef line;
    while (dialogs->GetNextLine(line)) {
        // The test follows the fetch, so a block of exactly 32 lines is kept without a log line;
        // only a 33rd line reports the cut.
        if (m_lineCount == kMaxLines) {
            KdLog::Printf("CComponentParamIn::SetBlock: \"%s\" is cut to its first %d lines\n",
                          m_blockName.GetText(), int(kMaxLines));
            break;
        }
        m_lines[m_lineCount++] = line;
    }
}

void CComponentParamInDialogBase::SetLineCount(int32_t count)
{
    // For example, -3 becomes 0 and 40 becomes 32. Raising the count fills no entries; it only
    // makes those already in the array readable.
    m_lineCount = count < 0 ? 0 : count > kMaxLines ? kMaxLines : count;
}

DialogLineRef CComponentParamInDialogBase::GetLineRef(int32_t index) const
{
    return index >= 0 && index < m_lineCount ? m_lines[index] : DialogLineRef();
}

// Bounded by the capacity and not by the count, so lines can be written before SetLineCount makes
// them readable.
void CComponentParamInDialogBase::SetLineRef(int32_t index, const DialogLineRef& line)
{
    if (index >= 0 && index < kMaxLines)
        m_lines[index] = line;
}

// ---- lists ----

void CComponentParamInMultiStr::Clear()
{
    // A virtual call: for the profiler's parameter it also empties the slots.
    ClearElements();
    CComponentParamInDialogBase::Clear();
}

void CComponentParamInMultiStr::ClearElements()
{
    for (KdString& item : m_items)
        item = "";
    m_itemCount = 0;
}

const char* CComponentParamInMultiStr::GetElement(int32_t index) const
{
    return index >= 0 && index < m_itemCount ? m_items[index].GetText() : "";
}

// The comparison is exact, including case. Null text finds nothing, and of duplicates the first
// index is returned.
int32_t CComponentParamInMultiStr::FindElement(const char* text) const
{
    for (int32_t index = 0; text && index < m_itemCount; ++index) {
        if (std::strcmp(m_items[index].GetText(), text) == 0)
            return index;
    }
    return -1;
}

// Duplicates are kept. Null text is stored as an empty item that still takes one of the places.
void CComponentParamInMultiStr::AddElement(const char* text)
{
    if (m_itemCount == kMaxItems) {
        KdLog::Printf("CComponentParamIn::AddElement: the list holds %d items; \"%s\" is cut\n",
                      int(kMaxItems), text ? text : "");
        return;
    }
    m_items[m_itemCount++] = text ? text : "";
}

// The item "A7" asks for "ID_Picture_A7.ZAVZ" and "Fingerprint_A7.ZAVZ". An item listed twice is
// acquired twice, and UnloadPictures releases it twice as well.
void CComponentParamInArchiveFile::LoadPictures()
{
    for (int32_t index = 0; index < GetElementCount(); ++index) {
        AcquirePicture("UI/HArchiveFile", "ID_Picture_", GetElement(index));
        AcquirePicture("UI/HArchiveFile", "Fingerprint_", GetElement(index));
    }
}

// Walks the current list, so the items must be the same as when the pictures were loaded.
void CComponentParamInArchiveFile::UnloadPictures()
{
    for (int32_t index = 0; index < GetElementCount(); ++index) {
        ReleasePicture("ID_Picture_", GetElement(index));
        ReleasePicture("Fingerprint_", GetElement(index));
    }
}

void CComponentParamInCarousel::LoadPictures()
{
    CComponentCarousel::AcquireItemPictures(*this);
}

void CComponentParamInCarousel::UnloadPictures()
{
    CComponentCarousel::ReleaseItemPictures(*this);
}

void CComponentParamInProfiler::LoadPictures()
{
    // Without a profiler component nothing is loaded, and the unloading below does nothing either.
    if (CComponentProfiler* profiler = CComponentProfiler::Find())
        profiler->AcquireProfilePictures(*this);
}

void CComponentParamInProfiler::UnloadPictures()
{
    if (CComponentProfiler* profiler = CComponentProfiler::Find())
        profiler->ReleaseProfilePictures(*this);
}

void CComponentParamInProfiler::Clear()
{
    for (KdString& slot : m_slots)
        slot = "";
    CComponentParamInMultiStr::Clear();
}

// RunScript comes through here, so slot values set earlier do not outlive a new script run.
void CComponentParamInProfiler::ClearElements()
{
    for (KdString& slot : m_slots)
        slot = "";
    CComponentParamInMultiStr::ClearElements();
}

void CComponentParamInProfiler::SetSlotValues(const char* first, const char* second, const char* third,
                                              const char* fourth)
{
    const char* values[kSlotCount] = {first, second, third, fourth};
    // Null values become empty text, so all four slots are overwritten on each call.
    for (int32_t index = 0; index < kSlotCount; ++index)
        m_slots[index] = values[index] ? values[index] : "";
}

const char* CComponentParamInProfiler::GetSlotValue(int32_t index) const
{
    return index >= 0 && index < kSlotCount ? m_slots[index].GetText() : "";
}

// ---- text ids ----

void CComponentParamInStrBase::Clear()
{
    m_id = "";
    CComponentParamInDialogBase::Clear();
}

// Null is stored as an empty id, for which no picture is acquired or released.
void CComponentParamInStrBase::SetId(const char* text)
{
    m_id = text ? text : "";
}

void CComponentParamInDialogPicture::LoadPictures()
{
    // With no prefix the id alone names the file: "Map1" looks for "Map1.ZAVZ".
    AcquirePicture("UI/HDialogPicture", "", GetId());
}

void CComponentParamInDialogPicture::UnloadPictures()
{
    ReleasePicture("", GetId());
}

void CComponentParamInPhotoDetail::LoadPictures()
{
    AcquirePicture("UI/HPhotoDetail", "", GetId());
}

void CComponentParamInPhotoDetail::UnloadPictures()
{
    // Uses the id held now, so SetId must not change it between loading and unloading.
    ReleasePicture("", GetId());
}
