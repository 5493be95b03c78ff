// Fuzz target: an item table's rows validated through the selector's
// dispatch, with recording targets. Each row becomes an item entity of each
// kind, validated with the first and with the second validation command;
// the targets it reaches must get terminated ids within their bounds (world
// and view ids under 128 characters, a World target only with its "_"), and
// no kind but a plain item may reach one. A damaged table must fail cleanly
// or dispatch: never a crash, a hang or an overlong id.
//
// Input: the item table's text.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "game/exploration/selector/CSelector.h"
#include "game/exploration/selector/CSelectorMode.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"

// The entry, also called by the tests over damaged tables.
int SelectorDispatchFuzzOne(const uint8_t* data, size_t size);

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietSounds : public CSelectorSounds {
public:
    void Play(const char* name, bool) override { Check(name && std::strlen(name) < 256); }
    void Stop(const char*) override {}
    static void Check(bool condition)
    {
        if (!condition)
            __builtin_trap();
    }
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// An item entity of any kind over a row, without a node.
class DispatchItem : public CSceneItem {
public:
    DispatchItem(const ItemReference& item, int32_t kind)
    {
        m_item = item;
        m_kind = kind;
    }
};

int s_followed = 0;

void World(const char* world, const char* view)
{
    Check(std::strlen(world) < size_t(CSelector::kIdSize) && std::strlen(view) < size_t(CSelector::kIdSize));
    ++s_followed;
}

void View(const char* view)
{
    Check(std::strlen(view) < size_t(CSelector::kIdSize));
    ++s_followed;
}

bool HQTool(const char* name)
{
    Check(std::strlen(name) < size_t(CSelector::kTargetPartSize));
    ++s_followed;
    return std::strcmp(name, "Map") == 0;
}

void Conclusion()
{
    ++s_followed;
}

} // namespace

int SelectorDispatchFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietSounds sounds;
    CSelectorSounds::Set(&sounds);
    CSelectorTargets& targets = CSelectorTargets::Get();
    const CSelectorTargets previousTargets = targets;
    targets.world = &World;
    targets.view = &View;
    targets.hqTool = &HQTool;
    targets.conclusion = &Conclusion;

    KdDictionaryManager* ownDictionaries =
        KdDictionaryManager::GetInstance() ? nullptr : new KdDictionaryManager();
    {
        const bool ownItems = !CItemManager::GetInstance();
        CItemManager* items = ownItems ? new CItemManager() : CItemManager::GetInstance();
        const int32_t group = items->CreateGroup("SelectorDispatchFuzz");
        KdDictionary* table = KdDictionaryManager::GetInstance()->Add(KdDictionary::CopyOf(
            reinterpret_cast<const char*>(data), uint32_t(size), "SelectorDispatchFuzz"));
        if (group >= 0 && items->AddTable(group, table)) {
            items->ResetGroupState(group);
            CSelector selector(nullptr);
            const std::string text(reinterpret_cast<const char*>(data), size);
            size_t line = 0;
            while (line < text.size()) {
                const size_t end = std::min(text.find_first_of("\r\n", line), text.size());
                const std::string name = text.substr(line, std::min(text.find('\t', line), end) - line);
                line = end + 1;
                ItemReference item;
                if (name.empty() || !items->FindItem(name.c_str(), &item))
                    continue;
                for (int32_t kind = CSceneEntity::kKindItem; kind <= CSceneEntity::kKindActorAnimStates;
                     ++kind) {
                    DispatchItem entity(item, kind);
                    for (const bool secondary : {false, true}) {
                        s_followed = 0;
                        selector.Validate(&entity, !secondary, secondary);
                        Check(s_followed <= 1);
                        Check(kind == CSceneEntity::kKindItem || s_followed == 0);
                    }
                }
            }
        } else if (table) {
            KdDictionaryManager::GetInstance()->Unload(table);
        }
        if (group >= 0)
            items->UnloadGroup("SelectorDispatchFuzz");
        if (ownItems)
            delete items;
    }
    delete ownDictionaries;

    targets = previousTargets;
    CSelectorSounds::Set(nullptr);
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return SelectorDispatchFuzzOne(data, size);
}
#endif
