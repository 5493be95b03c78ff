// libFuzzer target: the item tables and the episode's section "Item", read
// as the game reads them, then every row put through the operations behind
// the "ItemManager" natives and an animated item's state machine walking
// the row's states. Whatever the data, rows keep interaction types inside
// their table and wanted states inside their 64 characters, the section
// written back holds exactly the rows of scenes that do not begin with
// "mgi", and reading it back gives the same states.
//
// Input: three parts separated by form feeds (0x0C): two item tables (with
// their header rows) and the saved section as lines
// "object<TAB>field<TAB>value" (the field's kind follows its name; other
// fields are written as texts).
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "game/scene/entities/CEntityAnimState.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The entry, also called by the tests over damaged tables and sections.
int ItemTableFuzzOne(const uint8_t* data, size_t size);

namespace {

// Rows, and states of a row's list, tried at most.
constexpr int32_t kRowsTried = 64;
constexpr size_t kStatesTried = 16;

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::string> SplitParts(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0x0C && parts.size() < 3)
            parts.emplace_back();
        else
            parts.back().push_back(char(data[i]));
    }
    parts.resize(3);
    return parts;
}

// The section's lines written into a buffer; an empty buffer when the
// serializer refuses them.
std::vector<uint8_t> WriteSection(const std::string& lines)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream stream(lines);
    for (std::string line; std::getline(stream, line) && rows.size() < 256;) {
        std::vector<std::string> cells;
        std::istringstream cellStream(line);
        for (std::string cell; std::getline(cellStream, cell, '\t');)
            cells.push_back(cell);
        if (cells.size() >= 2)
            rows.push_back(cells);
    }
    std::vector<uint8_t> buffer(16384, 0);
    KdSerializer serializer(4, 512, 0, 128);
    if (!serializer.BeginWrite(buffer.data(), uint32_t(buffer.size()), 1, 4096))
        return {};
    KdSerializerSection* section = serializer.BeginSection("Item", uint32_t(rows.size()));
    for (const std::vector<std::string>& row : rows) {
        KdSerializerObject* object = section ? section->AddObject(row[0].c_str()) : nullptr;
        if (!object)
            break;
        const std::string& field = row[1];
        const std::string value = row.size() > 2 ? row[2] : "";
        if (field == "Visible" || field == "Interactive" || field == "InteractiveLock")
            object->WriteBool(field.c_str(), value == "1");
        else if (field == "InteractionType")
            object->WriteInt(field.c_str(), int32_t(std::strtol(value.c_str(), nullptr, 10)));
        else
            object->WriteString(field.c_str(), value.c_str());
    }
    if (!serializer.EndWrite())
        return {};
    return buffer;
}

void CheckRows(CItemManager& items, int32_t group)
{
    for (const CItemTable* table : items.GetGroup(group)->tables) {
        for (int32_t row = 0; row < table->rowCount; ++row) {
            const ItemState& state = table->states[row];
            Check(state.InteractionType >= 0 && state.InteractionType < CItemManager::kInteractionTypeCount);
            Check(std::strlen(state.WantedAnimState) < sizeof state.WantedAnimState);
        }
    }
}

// The section written back: exactly the rows outside mini-game scenes, and
// read back into the same states.
void CheckSaveRoundTrip(CItemManager& items, int32_t group)
{
    std::vector<uint8_t> buffer(65536, 0);
    KdSerializer writer(4, 4096, 0, 64);
    Check(writer.BeginWrite(buffer.data(), uint32_t(buffer.size()), 1, 4096));
    const bool saved = items.SaveGroup(group, writer);
    if (!writer.EndWrite() || !saved)
        return; // names beyond what a buffer holds: refused, not saved
    uint32_t expected = 0;
    std::vector<ItemState> before;
    for (CItemTable* table : items.GetGroup(group)->tables) {
        for (int32_t row = 0; row < table->rowCount; ++row) {
            expected += std::strncmp(items.GetScene(ItemReference{table, row}), "mgi", 3) != 0 ? 1 : 0;
            before.push_back(table->states[row]);
        }
    }
    KdSerializer reader(4, 4096, 0, 64);
    Check(reader.BeginRead(buffer.data(), uint32_t(buffer.size())) == 1);
    KdSerializerSection* section = reader.FindSection("Item");
    Check(section && section->GetObjectCount() == expected);
    items.LoadGroupState(group, reader);
    size_t index = 0;
    for (CItemTable* table : items.GetGroup(group)->tables) {
        for (int32_t row = 0; row < table->rowCount; ++row, ++index) {
            const ItemReference item{table, row};
            // A name met twice reads the first row's object.
            ItemReference first;
            Check(items.FindItem(items.GetName(item), &first));
            if (std::strncmp(items.GetScene(item), "mgi", 3) == 0 || first.table != table || first.row != row)
                continue;
            const ItemState& now = table->states[row];
            Check(now.Visible == before[index].Visible && now.Interactive == before[index].Interactive &&
                  now.InteractiveLock == before[index].InteractiveLock &&
                  now.InteractionType == before[index].InteractionType &&
                  std::strcmp(now.WantedAnimState, before[index].WantedAnimState) == 0);
        }
    }
}

// The state names of a list: its parts between commas.
std::vector<std::string> ListedStates(const char* list)
{
    std::vector<std::string> states;
    std::istringstream stream(list);
    for (std::string part; std::getline(stream, part, ',') && states.size() < kStatesTried;)
        states.push_back(part);
    return states;
}

void ExerciseRow(CItemManager& items, const ItemReference& item)
{
    ItemReference found;
    Check(items.FindItem(items.GetName(item), &found) && found.IsValid());
    // The natives' operations.
    const int32_t chain = CEntityAnimState::GetChainNumber(items.GetDefaultWantedAnimState(item));
    Check(chain >= -1);
    char target[64];
    items.GetTarget(item, 0, target, sizeof target);
    items.GetTarget(item, 1, target, sizeof target);
    Check(items.GetTargetKind(item) >= -1 && items.GetTargetKind(item) < CItemManager::kTargetKindCount);
    Check(items.GetSelectorTool(item) >= 0 && items.GetSelectorTool(item) < CItemManager::kSelectorToolCount);
    items.SetInteractive(item, !items.GetInteractive(item));
    items.SetInteractiveLock(item, !items.GetInteractiveLock(item));
    items.SetInteractionType(item, CItemManager::GetInteractionTypeIndex(items.GetCursorName(item)));
    Check(items.GetInteractionTypeName(item)[0] != '\0');
    items.SetVisible(item, !items.GetVisible(item));

    // An animated item walking every listed state, without clips.
    CSceneItemAnimState entity;
    entity.Setup(item, nullptr, nullptr, nullptr, nullptr);
    entity.Start();
    for (const std::string& state : ListedStates(items.GetStateList(item))) {
        Check(items.GetVariantCount(item, state.c_str()) >= 0 &&
              items.GetVariantCount(item, state.c_str()) <= 9);
        items.IsStableState(item, state.c_str());
        items.IsLoopingState(item, state.c_str());
        Check(CEntityAnimState::GetChainNumber(state.c_str()) >= -1);
        items.SetWantedAnimState(item, state.c_str());
        for (int step = 0; step < 4; ++step)
            entity.Update();
        Check(std::strlen(entity.GetCurrentState()) < size_t(CEntityAnimState::kStateNameSize));
        entity.IsIdle();
    }
    entity.Stop();
}

} // namespace

int ItemTableFuzzOne(const uint8_t* data, size_t size)
{
    QuietLog log;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&log);
    {
        const std::vector<std::string> parts = SplitParts(data, size);
        auto dictionaries = std::make_unique<KdDictionaryManager>();
        auto items = std::make_unique<CItemManager>();
        const int32_t group = items->CreateGroup("ItemGame");
        Check(group == 0);
        for (int table = 0; table < 2; ++table) {
            const std::string name = "ItemGame" + std::to_string(table);
            Check(items->AddTable(group, dictionaries->Add(KdDictionary::CopyOf(
                                             parts[size_t(table)].data(),
                                             uint32_t(parts[size_t(table)].size()), name.c_str()))));
        }
        items->ResetGroupState(group);
        CheckRows(*items, group);

        const std::vector<uint8_t> section = WriteSection(parts[2]);
        if (!section.empty()) {
            KdSerializer reader(4, 512, 0, 128);
            Check(reader.BeginRead(section.data(), uint32_t(section.size())) == 1);
            items->LoadGroupState(group, reader);
            CheckRows(*items, group);
        }
        CheckSaveRoundTrip(*items, group);

        int32_t tried = 0;
        for (CItemTable* table : items->GetGroup(group)->tables) {
            for (int32_t row = 0; row < table->rowCount && tried < kRowsTried; ++row, ++tried)
                ExerciseRow(*items, ItemReference{table, row});
        }
        CheckRows(*items, group);
        items->UnloadGroup("ItemGame");
        Check(dictionaries->GetCount() == 0);
    }
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ItemTableFuzzOne(data, size);
}
#endif
