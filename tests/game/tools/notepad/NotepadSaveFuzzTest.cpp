// The notepad's save fuzz target over its seeds, made here by the project's
// serializer (a whole section, an older one with fields and objects
// missing, one whose fields have other types), and over every cut and
// inverted byte of the first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/KdSerializer.h"
#include "framework/core/KdSerializerObject.h"
#include "framework/core/KdSerializerSection.h"
#include "game/components/manager/CComponentManager.h"
#include "game/tools/notepad/CComponentPlayerBookNotepad.h"
#include "tests/support/FuzzDamage.h"

int NotepadSaveFuzzOne(const uint8_t* data, size_t size);

namespace {

using Writer = std::function<bool(KdSerializer&)>;

std::string Buffer(uint32_t sectionCount, const Writer& writer)
{
    std::vector<uint8_t> bytes(8 * 1024, 0);
    KdSerializer serializer(8, 64, 0, 64);
    EXPECT_TRUE(serializer.BeginWrite(bytes.data(), uint32_t(bytes.size()), sectionCount, 1024));
    EXPECT_TRUE(writer(serializer));
    EXPECT_TRUE(serializer.EndWrite());
    uint32_t used = 0;
    std::memcpy(&used, bytes.data() + 4, sizeof used);
    return std::string(bytes.begin(), bytes.begin() + used);
}

std::string Whole()
{
    return Buffer(1, [](KdSerializer& serializer) {
        KdSerializerSection* section = serializer.BeginSection("Notepad", 7);
        KdSerializerObject* global = section ? section->AddObject("Global") : nullptr;
        bool written = global && global->WriteBool("NotepadLaunchActive", true);
        int tab = 0;
        for (const char* name : CComponentPlayerBookNotepad::kTabNames) {
            KdSerializerObject* object = section->AddObject(name);
            written = written && object && object->WriteBool("Visible", tab % 2 == 0) &&
                      object->WriteBool("Lock", tab % 3 == 0);
            ++tab;
        }
        return written;
    });
}

std::string Older()
{
    return Buffer(2, [](KdSerializer& serializer) {
        KdSerializerSection* other = serializer.BeginSection("InfoMonitor", 0);
        KdSerializerSection* section = serializer.BeginSection("Notepad", 3);
        return other && section && section->AddObject("Global") &&
               section->AddObject("NotepadFact")->WriteBool("Lock", true) &&
               section->AddObject("NotepadElsewhere")->WriteBool("Visible", false);
    });
}

std::string WrongTypes()
{
    return Buffer(1, [](KdSerializer& serializer) {
        KdSerializerSection* section = serializer.BeginSection("Notepad", 2);
        return section && section->AddObject("Global")->WriteInt("NotepadLaunchActive", 7) &&
               section->AddObject("NotepadMap")->WriteString("Visible", "yes");
    });
}

TEST(NotepadSaveFuzz, SeedsAndTheirDamageLeaveNothingTaken)
{
    const std::string whole = qorvtest::readFuzzSeed("NotepadSaveFuzz", "whole", &Whole);
    const std::string older = qorvtest::readFuzzSeed("NotepadSaveFuzz", "older", &Older);
    const std::string wrongTypes = qorvtest::readFuzzSeed("NotepadSaveFuzz", "wrong-types", &WrongTypes);
    for (const std::string& seed : {whole, older, wrongTypes}) {
        ASSERT_FALSE(seed.empty());
        std::vector<uint8_t> bytes(seed.begin(), seed.end());
        EXPECT_EQ(NotepadSaveFuzzOne(bytes.data(), bytes.size()), 0);
        EXPECT_EQ(CComponentManager::GetInstance(), nullptr);
    }
    EXPECT_EQ(NotepadSaveFuzzOne(nullptr, 0), 0);
    qorvtest::expectDamageSurvived(whole, &NotepadSaveFuzzOne, 3);
}

} // namespace
