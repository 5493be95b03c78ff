/*
 * Saves, loads and resets the automatic-advance flag, and offers these operations to the options
 * through a small object that forwards each virtual call to the static functions. Saving and
 * loading share the name constants below, so a changed name would no longer find the value in
 * options already saved.
 */
#include "game/components/CComponentDialog.h"

#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "framework/core/KdSerializer.h"

namespace {

constexpr char kSection[] = "ComponentDialogSection";
constexpr char kObject[] = "Parameters";
constexpr char kField[] = "AutoNextDialog";

class DialogOptions : public CDialogOptionServices {
public:
    bool SaveOptions(KdSerializer& serializer) override { return CComponentDialog::SaveOptions(serializer); }
    void LoadOptions(KdSerializer& serializer) override { CComponentDialog::LoadOptions(serializer); }
    void ResetOptions() override { CComponentDialog::ResetOptions(); }
};

} // namespace

bool CComponentDialog::GetDefaultAutoNext()
{
    // Starts at the built-in default, which is the answer when there is no configuration manager.
    bool flag = CConfigKeys::ComponentDialogAutoNextDialogDefault;
    if (const CConfigManager* config = CConfigManager::GetInstance())
        config->GetBoolDefault(CConfigKeys::ComponentDialogAutoNextDialog, flag,
                               CConfigKeys::ComponentDialogAutoNextDialogDefault);
    return flag;
}

bool CComponentDialog::SaveOptions(KdSerializer& serializer)
{
    KdSerializerSection* section = serializer.BeginSection(kSection, 1);
    KdSerializerObject* object = section ? section->AddObject(kObject) : nullptr;
    // False when the section or the object could not be made, as well as when the write itself
    // fails.
    return object && object->WriteBool(kField, s_autoNextDialog);
}

void CComponentDialog::LoadOptions(KdSerializer& serializer)
{
    KdSerializerSection* section = serializer.FindSection(kSection);
    KdSerializerObject* object = section ? section->FindObject(kObject) : nullptr;
    if (object)
        object->ReadBool(kField, s_autoNextDialog);
}

void CComponentDialog::InstallOptionServices()
{
    // Static, so the address handed over stays valid after this function returns; a second call
    // hands over the same object.
    static DialogOptions options;
    CDialogOptionServices::Install(&options);
}
