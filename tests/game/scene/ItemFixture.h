// What the scene's tests share around items: item tables written as text
// (a header row and CR LF rows of the thirteen columns), a dictionary
// manager and an item manager for one test, and a log that keeps what the
// code under test reported.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "game/scene/items/CItemManager.h"
#include "tests/framework/core/RecordingLog.h"

namespace itemtest {

// One row: name, scene, type, Visible, Interactive, wanted, state list,
// stability; the other columns are empty unless given.
using Row = std::vector<std::string>;

inline std::string ItemTable(const std::vector<Row>& rows)
{
    std::string text = "Name\tScene\tType\tVisible\tInteractive\tWanted\tStates\tStability\tTargetKind\t"
                       "Targets\tPickView\tTool\tCursor\r\n";
    for (const Row& row : rows) {
        for (size_t column = 0; column < 13; ++column)
            text += (column ? "\t" : "") + (column < row.size() ? row[column] : std::string());
        text += "\r\n";
    }
    return text;
}

inline bool Logged(const RecordingLog& log, const std::string& text)
{
    for (const std::string& line : log.lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

class ItemFixture : public ::testing::Test {
protected:
    ItemFixture()
    {
        m_dictionaries = KdCreateSingleton<KdDictionaryManager>();
        m_items = KdCreateSingleton<CItemManager>();
    }
    ~ItemFixture() override
    {
        KdDestroySingleton<CItemManager>();
        KdDestroySingleton<KdDictionaryManager>();
    }

    // A group of tables given as text, its rows reset to their defaults.
    int32_t AddGroup(const char* name, const std::vector<std::string>& tables)
    {
        const int32_t group = m_items->CreateGroup(name);
        EXPECT_GE(group, 0);
        int32_t index = 0;
        for (const std::string& text : tables) {
            const std::string tableName = std::string(name) + std::to_string(index++);
            KdDictionary* dictionary = m_dictionaries->Add(
                KdDictionary::CopyOf(text.data(), uint32_t(text.size()), tableName.c_str()));
            EXPECT_TRUE(m_items->AddTable(group, dictionary));
        }
        m_items->ResetGroupState(group);
        return group;
    }
    ItemReference Item(const char* name)
    {
        ItemReference item;
        EXPECT_TRUE(m_items->FindItem(name, &item)) << name;
        return item;
    }

    RecordingLog m_log;
    KdDictionaryManager* m_dictionaries = nullptr;
    CItemManager* m_items = nullptr;
};

} // namespace itemtest
