// The notepad's and the information monitor's save fuzz target over its
// seeds, made here by the project's serializer (a whole notepad section, an
// older one with fields and objects missing, one whose fields have other
// types, the monitor's sections whole and damaged), and over every cut and
// inverted byte of the whole ones.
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

// The serializer builds each seed, which then goes to the target declared here as raw bytes and a
// length. The four builders fill their sections through one helper that cuts the buffer to its
// used length. Each seed runs once as it stands and must return 0 with no component manager left
// behind. Then the two that stand for whole sections are damaged and run again.
int NotepadSaveFuzzOne(const uint8_t* data, size_t size);

namespace {

using Writer = std::function<bool(KdSerializer&)>;

// The caller passes as sectionCount the number of sections its writer begins, for example 2 in
// Older and 3 in Monitor. A writer reports failure by returning false, which fails the test here.
std::string Buffer(uint32_t sectionCount, const Writer& writer)
{
    std::vector<uint8_t> bytes(8 * 1024, 0);
    KdSerializer serializer(8, 64, 0, 64);
    EXPECT_TRUE(serializer.BeginWrite(bytes.data(), uint32_t(bytes.size()), sectionCount, 1024));
    EXPECT_TRUE(writer(serializer));
    EXPECT_TRUE(serializer.EndWrite());
    uint32_t used = 0;
    // The used length stands at offset 4 once EndWrite has run. Without the cut the seed would
    // keep the zeros up to 8192 bytes, and the damage would run over padding.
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
            // Index 0 sets both fields, 1 neither, 2 only "Visible" and 3 only "Lock", so a reader
            // that mixes the two up gets different values.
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
        // The monitor's section stays empty and comes first, so the notepad's section is not at
        // the start. "Global" has no field, and "NotepadFact" has "Lock" without "Visible".
        KdSerializerSection* other = serializer.BeginSection("InfoMonitor", 0);
        KdSerializerSection* section = serializer.BeginSection("Notepad", 3);
        return other && section && section->AddObject("Global") &&
               section->AddObject("NotepadFact")->WriteBool("Lock", true) &&
               section->AddObject("NotepadElsewhere")->WriteBool("Visible", false);
    });
}

// The monitor's section whole, then without "Global", then with its field of another type.
std::string Monitor()
{
    return Buffer(3, [](KdSerializer& serializer) {
        KdSerializerSection* whole = serializer.BeginSection("InfoMonitor", 1);
        // Each section is begun only after the one before it was filled. A failed step hands on a
        // null pointer, so the last line returns false.
        KdSerializerSection* other =
            whole && whole->AddObject("Global")->WriteBool("InfoMonitorEnabled", true)
                ? serializer.BeginSection("InfoMonitor", 1)
                : nullptr;
        KdSerializerSection* wrong =
            other && other->AddObject("Other") ? serializer.BeginSection("InfoMonitor", 1) : nullptr;
        return wrong && wrong->AddObject("Global")->WriteInt("InfoMonitorEnabled", 1);
    });
}

std::string WrongTypes()
{
    return Buffer(1, [](KdSerializer& serializer) {
        KdSerializerSection* section = serializer.BeginSection("Notepad", 2);
        // Both names are ones that Whole writes as bools. Here they hold the integer 7 and the
        // string "yes", so a lookup by name succeeds and the type differs.
        return section && section->AddObject("Global")->WriteInt("NotepadLaunchActive", 7) &&
               section->AddObject("NotepadMap")->WriteString("Visible", "yes");
    });
}

TEST(NotepadSaveFuzz, SeedsAndTheirDamageLeaveNothingTaken)
{
    const std::string whole = qorvtest::readFuzzSeed("NotepadSaveFuzz", "whole", &Whole);
    const std::string older = qorvtest::readFuzzSeed("NotepadSaveFuzz", "older", &Older);
    const std::string wrongTypes = qorvtest::readFuzzSeed("NotepadSaveFuzz", "wrong-types", &WrongTypes);
    const std::string monitor = qorvtest::readFuzzSeed("NotepadSaveFuzz", "info-monitor", &Monitor);
    for (const std::string& seed : {whole, older, wrongTypes, monitor}) {
        ASSERT_FALSE(seed.empty());
        std::vector<uint8_t> bytes(seed.begin(), seed.end());
        EXPECT_EQ(NotepadSaveFuzzOne(bytes.data(), bytes.size()), 0);
        // The target has to take down the manager it makes, or the next seed would start with the
        // state of this one.
        EXPECT_EQ(CComponentManager::GetInstance(), nullptr);
    }
    // Empty input comes as a null pointer with size 0 and has to return 0 like the others.
    EXPECT_EQ(NotepadSaveFuzzOne(nullptr, 0), 0);
    qorvtest::expectDamageSurvived(whole, &NotepadSaveFuzzOne, 3);
    qorvtest::expectDamageSurvived(monitor, &NotepadSaveFuzzOne, 2);
}

} // namespace
