/*
 * Exercises KdSerializer from both ends: helpers write three known saves, and the tests check the
 * raw bytes, read them back, or damage them and expect a refusal. Writing goes through BeginWrite,
 * BeginSection, AddObject and the field writes to EndWrite; reading starts with BeginRead, which
 * returns the section count, or -1 when the buffer is refused. The byte helpers hold their own
 * knowledge of the layout, so a test can patch one number and reseal the checksum. The fuzz entry
 * is run on the same buffers, good and damaged, and on the stored seed files.
 */
#include "framework/core/KdSerializer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/framework/core/RecordingLog.h"
#include "tests/support/TempDir.h"

// Declared by hand so that the tests can call the fuzz entry directly. It takes raw bytes of any
// length, and 0 is the result expected for intact buffers and for the stored inputs.
int KdSerializerFuzzOne(const uint8_t* data, size_t size);

namespace {
using Bytes = std::vector<uint8_t>;

// Numbers are assembled byte by byte, lowest first, because the format does not align them: the
// name-area size, for one, is a 32-bit value at offset 10.
uint32_t GetU32(const Bytes& b, uint32_t at)
{
    // The top byte is cast before the shift: it would otherwise be a signed int, and a value of
    // 0x80 or more shifted by 24 does not fit one. The -1 of an empty reference takes this path.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t GetU16(const Bytes& b, uint32_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
void SetU32(Bytes& b, uint32_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void SetU16(Bytes& b, uint32_t at, uint16_t value)
{
    b[at] = static_cast<uint8_t>(value);
    b[at + 1] = static_cast<uint8_t>(value >> 8);
}
// Stores the checksum of the bytes as they now are.
void Reseal(Bytes& b)
{
    // The sum starts at 4 to leave out the checksum's own bytes, and runs to the end of the
    // buffer, not to the used size, so the unused tail counts too.
    uint32_t sum = 0;
    for (size_t i = 4; i < b.size(); ++i)
        sum += b[i];
    SetU32(b, 0, sum);
}

// The longest string a field can hold: the size is one byte and includes the terminator, so 254
// characters give 255.
const std::string kLongText(254, 'x');

// A save with two sections, shared names, every field kind and references
// (one forward, through a fix-up).
Bytes WriteGoodSave()
{
    Bytes buffer(512);
    // The capacities are, in order, sections, objects, reference fix-ups and names. Seven
    // different names are used here, well within 16.
    KdSerializer serializer(4, 8, 4, 16);
    EXPECT_TRUE(serializer.BeginWrite(buffer.data(), 512, 2, 64));
    KdSerializerSection* episode = serializer.BeginSection("Episode", 2);
    KdSerializerObject* global = episode->AddObject("Global");
    global->WriteFloat("StartGameTime", 1234.5f);
    global->WriteString("SpawnWorldId", "Harbour");
    global->WriteBool("Done", true);
    // Reserves the four bytes of the reference. Fields can be added only to the object added last,
    // so a link to an object that comes later needs a placeholder now and its value afterwards.
    global->WriteNullRef("Next");
    KdSerializerObject* second = episode->AddObject("Second");
    second->WriteInt("Count", -7);
    second->WriteBool("Done", false);
    second->WriteString("Long", kLongText.c_str());
    second->WriteNullRef("Next");
    KdSerializerSection* items = serializer.BeginSection("Item", 1);
    KdSerializerObject* item = items->AddObject("Lamp");
    item->WriteInt("Count", 3);
    item->WriteString("Empty", "");
    item->WriteNullRef("Next");
    // The lamp did not exist when the field of "Global" was written, so its placeholder is filled
    // through the fix-up table. Both calls must come before EndWrite, or the checksum would not
    // match the final bytes.
    EXPECT_TRUE(serializer.AddReferenceFixup(global, "Next", item));
    // Overwrites the placeholder in place. No fix-up is needed, since the target was added
    // earlier, and this works although "Second" is no longer the last object.
    EXPECT_TRUE(second->SetObjectRef("Next", global));
    EXPECT_TRUE(serializer.EndWrite());
    return buffer;
}

// One section, one object, a bool and an int: the golden layout below.
Bytes WriteSmallSave()
{
    // Filled with 0xAA so that the layout test can tell whether the writer clears the tail it does
    // not use; a zeroed buffer would hide that.
    Bytes buffer(64, 0xAA);
    // Each capacity is exactly what the save needs: one section, one object, no fix-up and two
    // names.
    KdSerializer serializer(1, 1, 0, 2);
    EXPECT_TRUE(serializer.BeginWrite(buffer.data(), 64, 1, 8));
    KdSerializerObject* object = serializer.BeginSection("S", 1)->AddObject("O");
    object->WriteBool("b", true);
    object->WriteInt("i", -2);
    EXPECT_TRUE(serializer.EndWrite());
    return buffer;
}

// Three sections, the middle one empty, and a float and a string in the last.
Bytes WriteSaveWithAnEmptySection()
{
    Bytes buffer(160);
    KdSerializer serializer(3, 4, 0, 4);
    // The three names take 7 + 5 + 4 = 16 bytes with their terminators, which fills the name area
    // to its last byte.
    EXPECT_TRUE(serializer.BeginWrite(buffer.data(), 160, 3, 16));
    serializer.BeginSection("Options", 1)->AddObject("Audio")->WriteFloat("Volume", 0.75f);
    // A section declared with no objects still gets a record with its name, and the next section
    // can begin at once.
    serializer.BeginSection("Notepad", 0);
    KdSerializerObject* entry = serializer.BeginSection("Info", 1)->AddObject("Entry");
    entry->WriteString("Text", "Dock");
    entry->WriteBool("New", true);
    EXPECT_TRUE(serializer.EndWrite());
    return buffer;
}

// Offsets of the records of a buffer written by WriteGoodSave.
uint32_t SectionOffset(const Bytes& b, uint32_t section)
{
    // The section table follows the 16-byte header: checksum at 0, used size at 4, section count
    // at 8, name-area size at 10, name count at 14. With two sections it ends at 24, the 64-byte
    // name area ends at 88, and section 0 starts there.
    return GetU32(b, 16 + 4 * section);
}
uint32_t ObjectOffset(const Bytes& b, uint32_t section, uint32_t object)
{
    const uint32_t record = SectionOffset(b, section);
    // A section record is a 2-byte object count, the terminated name and one 4-byte offset per
    // object. For "Episode" at 88 the offsets start at 88 + 2 + 7 + 1 = 98, so object 1 is looked
    // up at 102.
    const uint32_t offsets =
        record + 2 + static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(&b[record + 2]))) + 1;
    return GetU32(b, offsets + 4 * object);
}
uint32_t FirstFieldOffset(const Bytes& b, uint32_t objectRecord)
{
    // An object record is a 2-byte field count and the terminated name, then the fields. "Global"
    // at 106 has its first field at 106 + 2 + 6 + 1 = 115.
    return objectRecord + 2 +
           static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(&b[objectRecord + 2]))) + 1;
}
} // namespace

// Pins the format byte for byte, so a change that writer and reader make together, which a round
// trip would not notice, still fails here.
TEST(KdSerializer, WritesTheDocumentedByteLayout)
{
    const Bytes buffer = WriteSmallSave();

    const Bytes expected = {
        0xF0, 0x05, 0x00, 0x00,                      // checksum: byte sum of 4..63 = 1520
        51,   0,    0,    0,                         // used size
        1,    0,                                     // section count
        8,    0,    0,    0,                         // name-area size
        2,    0,                                     // name count
        28,   0,    0,    0,                         // section 0 at 28
        'b',  0,    'i',  0,    0,    0,    0,    0, // name area
        1,    0,    'S',  0,    36,   0,    0,    0, // section: 1 object, name, object at 36
        2,    0,    'O',  0,                         // object: 2 fields, name
        0,    0,    1,    1,                         // field name 0, size 1, true
        1,    0,    4,    0xFE, 0xFF, 0xFF, 0xFF,    // field name 1, size 4, -2
    };
    Bytes whole = expected;
    // The bytes behind the used size of 51 must be zero, although the buffer went in filled with
    // 0xAA. They are part of the checksum and add nothing to it.
    whole.resize(64, 0);
    EXPECT_EQ(buffer, whole);
}

TEST(KdSerializer, RoundTripsEveryFieldKindWithSharedNamesAndReferences)
{
    Bytes buffer = WriteGoodSave();
    EXPECT_TRUE(KdSerializer::CheckChecksum(buffer.data(), 512));

    // No fix-up capacity is needed for reading: the links are already stored as object indices.
    KdSerializer reader(4, 8, 0, 16);
    ASSERT_EQ(reader.BeginRead(buffer.data(), 512), 2);
    // Two objects in "Episode" and one in "Item"; the count covers the whole buffer.
    EXPECT_EQ(reader.GetObjectCount(), 3u);
    EXPECT_EQ(reader.GetNameCount(), 7u) << "Done, Count and Next are stored once";

    KdSerializerSection* episode = reader.FindSection("Episode");
    ASSERT_NE(episode, nullptr);
    // Section names are matched with their case.
    EXPECT_EQ(reader.FindSection("episode"), nullptr);
    KdSerializerObject* global = episode->FindObject("Global");
    KdSerializerObject* second = episode->GetObject(1);
    ASSERT_NE(global, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetName(), "Second");
    EXPECT_EQ(episode->GetObject(2), nullptr);

    float time = 0.0f;
    EXPECT_TRUE(global->ReadFloat("StartGameTime", time));
    EXPECT_FLOAT_EQ(time, 1234.5f);
    char world[128];
    EXPECT_TRUE(global->ReadString("SpawnWorldId", world, sizeof(world)));
    EXPECT_STREQ(world, "Harbour");
    bool done = false;
    EXPECT_TRUE(global->ReadBool("Done", done));
    EXPECT_TRUE(done);
    EXPECT_TRUE(second->ReadBool("Done", done));
    EXPECT_FALSE(done);
    int32_t count = 0;
    EXPECT_TRUE(second->ReadInt("Count", count));
    EXPECT_EQ(count, -7);
    const char* longText = nullptr;
    EXPECT_TRUE(second->GetStringPointer("Long", longText));
    // Compares the characters, not the addresses, because one side is a std::string.
    EXPECT_EQ(longText, kLongText);

    KdSerializerObject* lamp = reader.FindSection("Item")->FindObject("Lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->GetIndex(), 2u) << "objects are numbered over the sections in order";
    KdSerializerObject* target = nullptr;
    EXPECT_TRUE(global->ReadObjectRef("Next", target));
    // The indices are Global 0, Second 1 and Lamp 2, so the patched field holds 2 and leads across
    // to the other section.
    EXPECT_EQ(target, lamp) << "applied fix-up";
    EXPECT_TRUE(second->ReadObjectRef("Next", target));
    EXPECT_EQ(target, global);
    // Preset to a real object to show that a null reference counts as a successful read and clears
    // the output, unlike a missing field, which leaves it alone.
    target = global;
    EXPECT_TRUE(lamp->ReadObjectRef("Next", target));
    EXPECT_EQ(target, nullptr);
    char empty[4] = "old";
    EXPECT_TRUE(lamp->ReadString("Empty", empty, sizeof(empty)));
    EXPECT_STREQ(empty, "");
}

TEST(KdSerializer, FieldEncodingsAndSharedNameIndices)
{
    Bytes buffer = WriteGoodSave();
    // Both "Done" fields carry the one index of that name.
    const uint32_t globalFields = FirstFieldOffset(buffer, ObjectOffset(buffer, 0, 0));
    // Each field is a 2-byte name index, a 1-byte size and the value. The float takes 3 + 4 bytes
    // and "Harbour" 3 + 8 with its terminator, so "Done" lies 18 bytes in, at 133.
    const uint32_t doneInGlobal = globalFields + 3 + 4 + 3 + 8; // after StartGameTime and "Harbour"
    const uint32_t secondFields = FirstFieldOffset(buffer, ObjectOffset(buffer, 0, 1));
    const uint32_t doneInSecond = secondFields + 3 + 4; // after Count
    // Names are numbered in the order of first use: StartGameTime 0, SpawnWorldId 1, Done 2.
    EXPECT_EQ(GetU16(buffer, doneInGlobal), 2);
    EXPECT_EQ(GetU16(buffer, doneInSecond), 2);
    // The 254-character string has size 255 and ends with its terminator.
    const uint32_t longField = doneInSecond + 3 + 1;
    EXPECT_EQ(buffer[longField + 2], 255);
    EXPECT_EQ(buffer[longField + 3 + 254], 0);
    // A reference holds the target's index; none is -1.
    const uint32_t lampFields = FirstFieldOffset(buffer, ObjectOffset(buffer, 1, 0));
    // Skips Count, 3 + 4 bytes, and the empty string, which still takes 3 + 1 for its terminator.
    const uint32_t lampNext = lampFields + 7 + 4;
    EXPECT_EQ(GetU32(buffer, lampNext + 3), 0xFFFFFFFFu);
}

TEST(KdSerializer, MissingOrMismatchedFieldsLeaveTheOutput)
{
    Bytes buffer = WriteGoodSave();
    KdSerializer reader(4, 8, 0, 16);
    ASSERT_EQ(reader.BeginRead(buffer.data(), 512), 2);
    KdSerializerObject* global = reader.FindSection("Episode")->FindObject("Global");
    EXPECT_EQ(reader.FindSection("Notepad"), nullptr);
    EXPECT_EQ(reader.FindSection("Episode")->FindObject("Third"), nullptr);

    int32_t value = 99;
    EXPECT_FALSE(global->ReadInt("Missing", value));
    EXPECT_FALSE(global->ReadInt("Done", value)) << "a 1-byte field is no int";
    EXPECT_FALSE(global->ReadInt("Count", value)) << "the name exists, but not in this object";
    EXPECT_EQ(value, 99);
    char text[8] = "keep";
    // The value 1234.5 is stored as 00 50 9A 44. It contains a zero byte, but the last one is
    // 0x44, and a string must end with its terminator.
    EXPECT_FALSE(global->ReadString("StartGameTime", text, sizeof(text)))
        << "an unterminated value is no string";
    EXPECT_STREQ(text, "keep");
    char small[4];
    RecordingLog log;
    // A cut is not a failure: the call returns true, keeps three characters and the terminator,
    // and logs one line.
    EXPECT_TRUE(global->ReadString("SpawnWorldId", small, sizeof(small)));
    EXPECT_STREQ(small, "Har") << "cut to the caller's capacity";
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(KdSerializer, AnyChangedByteFailsTheChecksum)
{
    const Bytes good = WriteGoodSave();
    for (size_t i = 4; i < good.size(); ++i) {
        Bytes damaged = good;
        // Flipping this one bit moves the byte by exactly 16 up or down, so the byte sum cannot
        // stay the same. The loop also covers the zero tail behind the used size.
        damaged[i] ^= 0x10;
        ASSERT_FALSE(KdSerializer::CheckChecksum(damaged.data(), 512)) << "byte " << i;
    }
    Bytes damaged = good;
    // Bytes 0 to 3 are the stored checksum, left out of the loop; here the sum is right and the
    // stored value is not.
    damaged[0] ^= 1;
    EXPECT_FALSE(KdSerializer::CheckChecksum(damaged.data(), 512));
    RecordingLog log;
    KdSerializer reader(4, 8, 0, 16);
    EXPECT_EQ(reader.BeginRead(damaged.data(), 512), -1) << "reading checks the checksum first";
    EXPECT_EQ(reader.FindSection("Episode"), nullptr);
    EXPECT_FALSE(KdSerializer::CheckChecksum(good.data(), 8)) << "too short for a header";
}

TEST(KdSerializer, DamagedBuffersAreRefusedWhole)
{
    const Bytes good = WriteGoodSave();
    const uint32_t used = GetU32(good, 4);
    const uint32_t nameArea = 16 + 4 * 2;
    const uint32_t episode = SectionOffset(good, 0);
    const uint32_t global = ObjectOffset(good, 0, 0);
    const uint32_t lamp = ObjectOffset(good, 1, 0);
    const uint32_t lampFields = FirstFieldOffset(good, lamp);

    // One change to a good buffer, with the reader's capacities. A case that names no capacities
    // keeps 4, 8 and 16, which are enough for the undamaged save.
    struct Case {
        const char* label;
        std::function<void(Bytes&)> damage;
        uint32_t sectionCapacity = 4;
        uint32_t objectCapacity = 8;
        uint32_t nameCapacity = 16;
    };
    // In the good save "Episode" is at 88, "Global" at 106, "Lamp" at 440 with fields from 447,
    // and the used size is 465. For example, the lamp's reference starts at 447 + 7 + 4 = 458;
    // with size 0xFF it would end at 458 + 3 + 255 = 716, far past 465.
    const Case cases[] = {
        {"truncated before the used size", [&](Bytes& b) { b.resize(used - 1); }},
        {"truncated inside the header", [](Bytes& b) { b.resize(15); }},
        {"used size beyond the buffer", [](Bytes& b) { SetU32(b, 4, 513); }},
        {"used size inside the name area", [&](Bytes& b) { SetU32(b, 4, nameArea + 8); }},
        {"name-area size running past", [](Bytes& b) { SetU32(b, 10, 0xFFFFFFF0u); }},
        {"more sections than the table holds", [](Bytes& b) { SetU16(b, 8, 0xFFFF); }},
        {"more sections than the reader holds", [](Bytes&) {}, 1},
        {"section offset beyond the used size", [&](Bytes& b) { SetU32(b, 20, used); }},
        {"section offset into the header", [](Bytes& b) { SetU32(b, 16, 4); }},
        {"section object count running past", [&](Bytes& b) { SetU16(b, episode, 0xFFFF); }},
        {"more objects than the reader holds", [](Bytes&) {}, 4, 2},
        {"object offset beyond the used size", [&](Bytes& b) { SetU32(b, episode + 2 + 8, 0xFFFFFFFFu); }},
        {"more names than the reader holds", [](Bytes&) {}, 4, 8, 6},
        {"name count beyond the names stored", [](Bytes& b) { SetU16(b, 14, 40); }},
        {"unterminated name area", [&](Bytes& b) { std::memset(&b[nameArea], 'n', 64); }},
        {"field name index beyond the names", [&](Bytes& b) { SetU16(b, lampFields, 9); }},
        {"field size running past the end", [&](Bytes& b) { b[lampFields + 7 + 4 + 2] = 0xFF; }},
        {"field count running past the end", [&](Bytes& b) { SetU16(b, global, 0x7FFF); }},
        {"unterminated object name at the end",
         [&](Bytes& b) {
             // The used size now ends after the field count and the letters "La". With no fields
             // left to parse, the missing terminator is the only thing wrong.
             SetU32(b, 4, lamp + 4);
             SetU16(b, lamp, 0);
         }},
    };
    for (const Case& c : cases) {
        Bytes damaged = good;
        c.damage(damaged);
        // Without a new checksum BeginRead would stop at that check, and the damage itself would
        // not be reached. A buffer under 16 bytes has no full header and is left unsealed.
        if (damaged.size() >= 16)
            Reseal(damaged);
        KdSerializer reader(c.sectionCapacity, c.objectCapacity, 0, c.nameCapacity);
        RecordingLog log;
        EXPECT_EQ(reader.BeginRead(damaged.data(), static_cast<uint32_t>(damaged.size())), -1) << c.label;
        // A refused read leaves nothing behind: no sections or objects from the part parsed before
        // the damage was met.
        EXPECT_EQ(reader.GetSectionCount(), 0u) << c.label;
        EXPECT_EQ(reader.GetObjectCount(), 0u) << c.label;
        EXPECT_EQ(reader.FindSection("Episode"), nullptr) << c.label;
        // One refusal gives one log line, and the rfind with position 0 tests that it begins with
        // the method's name.
        ASSERT_EQ(log.lines.size(), 1u) << c.label;
        EXPECT_EQ(log.lines[0].rfind("KdSerializer::BeginRead: ", 0), 0u) << c.label;
        // The fuzz entry reads the same damaged bytes without a fault.
        KdSerializerFuzzOne(damaged.data(), damaged.size());
    }

    // At each limit the buffer is read whole.
    const uint16_t sections = GetU16(good, 8);
    const uint16_t names = GetU16(good, 14);
    uint32_t objects = 0;
    {
        // Takes the object count from a reader with room to spare; the limit cases below then use
        // that count, 3, as the exact capacity.
        KdSerializer reader(4, 8, 0, 16);
        ASSERT_EQ(reader.BeginRead(good.data(), uint32_t(good.size())), int32_t(sections));
        objects = reader.GetObjectCount();
    }
    // The counterparts of the refusals above, one step inside each limit: a used size of 512
    // instead of 513, or a name index of 6 out of 7 names. They catch a bound that is too strict
    // by one.
    const Case limits[] = {
        {"used size of the whole buffer", [](Bytes& b) { SetU32(b, 4, uint32_t(b.size())); }},
        {"as many sections as the reader holds", [](Bytes&) {}, sections},
        {"as many objects as the reader holds", [](Bytes&) {}, 4, objects},
        {"as many names as the reader holds", [](Bytes&) {}, 4, 8, names},
        {"field name index of the last name", [&](Bytes& b) { SetU16(b, lampFields, uint16_t(names - 1)); }},
    };
    for (const Case& c : limits) {
        Bytes buffer = good;
        c.damage(buffer);
        Reseal(buffer);
        KdSerializer reader(c.sectionCapacity, c.objectCapacity, 0, c.nameCapacity);
        EXPECT_EQ(reader.BeginRead(buffer.data(), uint32_t(buffer.size())), int32_t(sections)) << c.label;
        EXPECT_EQ(reader.GetObjectCount(), objects) << c.label;
    }
}

TEST(KdSerializer, ReferencesOutsideTheBufferAreNotFollowed)
{
    Bytes buffer = WriteGoodSave();
    const uint32_t lampFields = FirstFieldOffset(buffer, ObjectOffset(buffer, 1, 0));
    SetU32(buffer, lampFields + 7 + 4 + 3, 3); // "Next" of the lamp: object 3 of 3
    Reseal(buffer);
    KdSerializer reader(4, 8, 0, 16);
    // The bad index does not make BeginRead fail. References are checked when they are followed,
    // so the rest of the save stays readable.
    ASSERT_EQ(reader.BeginRead(buffer.data(), 512), 2);
    KdSerializerObject* lamp = reader.FindSection("Item")->GetObject(0);
    KdSerializerObject* target = lamp;
    RecordingLog log;
    // Valid indices are 0 to 2. Index 3 is refused, and the caller's pointer keeps its old value.
    EXPECT_FALSE(lamp->ReadObjectRef("Next", target));
    EXPECT_EQ(target, lamp);
}

TEST(KdSerializer, WritesBeyondTheDeclaredSizesAreRefused)
{
    RecordingLog log;
    Bytes buffer(128);
    KdSerializer serializer(2, 2, 1, 3);
    // One section and 8 name bytes need 16 + 4 + 8 = 28 bytes. After the refusal no section can be
    // begun.
    EXPECT_FALSE(serializer.BeginWrite(buffer.data(), 16, 1, 8)) << "header larger than the buffer";
    EXPECT_EQ(serializer.BeginSection("S", 1), nullptr);
    EXPECT_FALSE(serializer.BeginWrite(buffer.data(), 128, 3, 8)) << "more sections than the capacity";

    ASSERT_TRUE(serializer.BeginWrite(buffer.data(), 128, 1, 6));
    KdSerializerSection* section = serializer.BeginSection("S", 1);
    KdSerializerObject* first = section->AddObject("A");
    EXPECT_EQ(section->AddObject("B"), nullptr) << "more objects than the section declared";
    // Needs a size of 256 with the terminator, which one byte cannot hold. The name "s" must not
    // be stored either: "ab" and "cd" below need all 6 bytes of the name area.
    EXPECT_FALSE(first->WriteString("s", std::string(255, 'y').c_str())) << "string of 255 characters";
    EXPECT_TRUE(first->WriteInt("ab", 1));
    EXPECT_TRUE(first->WriteInt("cd", 2));
    // The name table still has room for a third name; it is the bytes that have run out, 3 + 3 of
    // 6.
    EXPECT_FALSE(first->WriteInt("e", 3)) << "name area of 6 bytes is full";
    EXPECT_EQ(serializer.BeginSection("T", 0), nullptr) << "more sections than declared";
    // The name is known already, so only space decides: the fields so far end at 52, and 3 + 201
    // more bytes would pass 128.
    EXPECT_FALSE(first->WriteString("ab", std::string(200, 'z').c_str())) << "beyond the buffer";
    EXPECT_FALSE(serializer.EndWrite()) << "a refused part fails the write";

    // The buffer still reads back with what was accepted.
    KdSerializer reader(2, 2, 0, 3);
    ASSERT_EQ(reader.BeginRead(buffer.data(), 128), 1);
    int32_t value = 0;
    EXPECT_TRUE(reader.FindSection("S")->FindObject("A")->ReadInt("cd", value));
    EXPECT_EQ(value, 2);

    // Fields go only to the object added last; reading serializers take none.
    ASSERT_TRUE(serializer.BeginWrite(buffer.data(), 128, 1, 16));
    section = serializer.BeginSection("S", 2);
    first = section->AddObject("A");
    KdSerializerObject* second = section->AddObject("B");
    EXPECT_FALSE(first->WriteBool("late", true));
    EXPECT_TRUE(second->WriteNullRef("ref"));
    EXPECT_TRUE(serializer.AddReferenceFixup(second, "ref", first));
    // The table was built for one fix-up, so even a repeat of the same one needs a slot that is
    // not there.
    EXPECT_FALSE(serializer.AddReferenceFixup(second, "ref", first)) << "fix-up table full";
    EXPECT_FALSE(serializer.EndWrite());
    ASSERT_EQ(reader.BeginRead(buffer.data(), 128), 1);
    EXPECT_FALSE(reader.FindSection("S")->FindObject("A")->WriteInt("x", 1));
}

TEST(KdSerializer, SeedCorpusIsTheWritersOutputAndReplaysCleanly)
{
    // The fuzz target's seeds (tests/data/fuzz/KdSerializerFuzz, given to the
    // fuzzer by `make fuzz`) are buffers of this writer; they must stay what
    // it writes today. QORV_UPDATE_FUZZ_SEEDS=1 rewrites them after a change.
    const std::string folder = qorvtest::DataPath("fuzz/KdSerializerFuzz");
    const struct {
        const char* file;
        Bytes bytes;
    } seeds[] = {
        {"small-save", WriteSmallSave()},
        {"every-field-kind", WriteGoodSave()},
        {"empty-section", WriteSaveWithAnEmptySection()},
    };
    // Only the presence of the variable counts; setting it to 0 rewrites the seeds as well.
    const bool update = std::getenv("QORV_UPDATE_FUZZ_SEEDS") != nullptr;
    for (const auto& seed : seeds) {
        const std::string path = folder + "/" + seed.file;
        if (update) {
            std::filesystem::create_directories(folder);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.bytes.data()),
                       static_cast<std::streamsize>(seed.bytes.size()));
        }
        const std::string stored = qorvtest::TempDir::Read(path);
        EXPECT_EQ(Bytes(stored.begin(), stored.end()), seed.bytes) << seed.file;
        // One reader setup must fit all the seeds: at most 3 sections, 3 objects and 7 names.
        KdSerializer reader(4, 8, 0, 16);
        EXPECT_GT(reader.BeginRead(seed.bytes.data(), static_cast<uint32_t>(seed.bytes.size())), 0)
            << seed.file;
    }

    // Every input of the folder, the seeds and any kept finding, replays
    // through the fuzz entry without a fault.
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string bytes = qorvtest::TempDir::Read(entry.path().string());
        EXPECT_EQ(KdSerializerFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
            << entry.path();
        ++replayed;
    }
    // At least, not exactly: inputs added to the folder beside the seeds are replayed too.
    EXPECT_GE(replayed, std::size(seeds));
}

TEST(KdSerializer, FuzzEntryReadsTheWritersBuffersAndTheirDamagedForms)
{
    // Seeds for the fuzz target: every good buffer the writer makes here and
    // each with single bytes changed; none may fault.
    const Bytes good = WriteGoodSave();
    EXPECT_EQ(KdSerializerFuzzOne(good.data(), good.size()), 0);
    for (size_t i = 0; i < good.size(); i += 3) {
        Bytes damaged = good;
        // The addition wraps at 256, and since 0x7F is no multiple of 256 the byte changes
        // whatever it held.
        damaged[i] = static_cast<uint8_t>(damaged[i] + 0x7F);
        KdSerializerFuzzOne(damaged.data(), damaged.size());
        // Passes only the bytes before the changed one, which makes it a plain truncation; the
        // first round has length 0.
        KdSerializerFuzzOne(damaged.data(), i);
    }
    KdSerializerFuzzOne(nullptr, 0);
}
