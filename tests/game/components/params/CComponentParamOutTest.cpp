/*
 * Checks the results a component step hands out: their hit tests, their saved form and their
 * refusal of indexes out of range. WriteObject and ReadInto meet in a SaveBuffer: one saves a
 * parameter as an object, the other reads that object into a second parameter, so a matching value
 * has gone through the saved bytes. FieldNames takes a shorter way and decodes the names straight
 * from a buffer of its own, which pins their order. A SaveBuffer must be written before it is
 * read, and can then be read into several parameters.
 */
#include "game/components/params/CComponentParamOut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/KdSerializer.h"
#include "framework/core/KdSerializerObject.h"
#include "framework/core/KdSerializerSection.h"
#include "tests/app/managers/ManagerFixture.h"

namespace {

using qorvtest::SaveBuffer;

// Writes the parameter into one object "test" of section "S" and reads it
// back into the other parameter.
template <class Writer> void WriteObject(SaveBuffer& buffer, Writer writer)
{
    // A missing section, a missing object or a false from the writer makes the lambda return
    // false, and the ASSERT reports it. The ASSERT leaves just this helper, so the calling test
    // runs on.
    ASSERT_TRUE(buffer.Write(1, [&](KdSerializer& serializer) {
        KdSerializerSection* section = serializer.BeginSection("S", 1);
        KdSerializerObject* object = section ? section->AddObject("test") : nullptr;
        return object && writer(*object);
    }));
}

// Reads the first object of section "S". A failed ASSERT returns from the lambda alone: the
// failure is recorded, Read is skipped and the parameter keeps what it held.
void ReadInto(SaveBuffer& buffer, CComponentParamOut& parameter)
{
    buffer.Read([&](KdSerializer& serializer) {
        KdSerializerSection* section = serializer.FindSection("S");
        ASSERT_NE(section, nullptr);
        KdSerializerObject* object = section->GetObject(0);
        ASSERT_NE(object, nullptr);
        parameter.Read(*object);
    });
}

TEST(CComponentParamOut, IsAroundTakesTheRadiusAsADistanceAndIncludesTheBoundary)
{
    CComponentParamOutPhotoDetail photo;
    photo.Clear();
    photo.SetPosX(3.0f);
    photo.SetPosY(4.0f);
    struct Case {
        float x, y, radius;
        bool around;
        const char* label;
    };
    // The point (3, 4) lies exactly 5 from the origin, so the squares 25 and 25 meet without
    // rounding. A radius of -4.9 squares to 24.01 and misses. The last case is 0.5 away: 0.25 is
    // more than 0.4 squared (0.16) but less than 0.4, so it catches a radius that was not squared.
    const Case cases[] = {
        {0.0f, 0.0f, 5.0f, true, "on the boundary"},
        {0.0f, 0.0f, -5.0f, true, "negative radius, on the boundary"},
        {0.0f, 0.0f, -4.9f, false, "negative radius, outside"},
        {3.0f, 4.0f, 0.0f, true, "on the point with radius 0"},
        {3.0f, 4.5f, 0.4f, false, "just outside"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(photo.IsAround(c.x, c.y, c.radius), c.around) << c.label;
}

TEST(CComponentParamOut, IsInBoxIncludesItsBoundsAndAReversedBoxHoldsNothing)
{
    CComponentParamOutPhotoDetail photo;
    photo.SetPosX(1.0f);
    photo.SetPosY(2.0f);
    // The arguments are the low x, low y, high x and high y. Here the box has shrunk to the point
    // itself, which still counts as inside.
    EXPECT_TRUE(photo.IsInBox(1.0f, 2.0f, 1.0f, 2.0f));
    EXPECT_TRUE(photo.IsInBox(0.0f, 0.0f, 5.0f, 5.0f));
    // The x bounds run from 5 down to 0. Were the bounds sorted first, the point (1, 2) would be
    // inside; the next line does the same for y.
    EXPECT_FALSE(photo.IsInBox(5.0f, 0.0f, 0.0f, 5.0f));
    EXPECT_FALSE(photo.IsInBox(0.0f, 5.0f, 5.0f, 0.0f));
    EXPECT_FALSE(photo.IsInBox(1.5f, 0.0f, 5.0f, 5.0f));
}

// The names of the fields the writer puts into one object, in writing
// order: a fresh buffer's name area lists the field names as they are first
// used.
template <class Writer> std::vector<std::string> FieldNames(Writer writer)
{
    std::vector<uint8_t> bytes(4096, 0);
    KdSerializer serializer(4, 16, 0, 64);
    EXPECT_TRUE(serializer.BeginWrite(bytes.data(), uint32_t(bytes.size()), 1, 1024));
    KdSerializerObject* object = serializer.BeginSection("S", 1)->AddObject("test");
    EXPECT_TRUE(writer(*object));
    EXPECT_TRUE(serializer.EndWrite());
    // The name count is a 16-bit number with its low byte first: bytes 9 and 0 give nine names. It
    // is read after EndWrite has closed the buffer.
    const uint32_t nameCount = uint32_t(bytes[14]) | uint32_t(bytes[15]) << 8;
    std::vector<std::string> names;
    // The names follow one another from four bytes past the header, each ended by a zero. After
    // "Result" the pointer moves on by 6 + 1 bytes to the next name.
    const char* name = reinterpret_cast<const char*>(bytes.data() + KdSerializer::kHeaderSize + 4);
    for (uint32_t i = 0; i < nameCount; ++i) {
        names.push_back(name);
        name += names.back().size() + 1;
    }
    return names;
}

TEST(CComponentParamOut, AMultipleResultSavesItsNineFieldsInOrderAndReadsThemBack)
{
    CComponentParamOutMultiResult saved;
    saved.Clear();
    // The empty third text checks that a text of no length is saved as a field of its own and does
    // not shift the ones after it.
    const char* texts[] = {"Knife", "Rope", "", "Candle"};
    for (int32_t i = 0; i < 4; ++i) {
        saved.SetStrResult(i, texts[i]);
        saved.SetBoolResult(i, i % 2 == 0);
    }
    saved.SetValidated(true);
    // One attempt is counted so that the zero read from the loaded parameter further down shows a
    // value that was left out of the save.
    saved.AddAttempt();
    const std::vector<std::string> order = {"StrResult_00",  "BoolResult_00", "StrResult_01",
                                            "BoolResult_01", "StrResult_02",  "BoolResult_02",
                                            "StrResult_03",  "BoolResult_03", "IsValidated"};
    EXPECT_EQ(FieldNames([&](KdSerializerObject& object) { return saved.Write(object); }), order);

    SaveBuffer buffer;
    WriteObject(buffer, [&](KdSerializerObject& object) { return saved.Write(object); });
    CComponentParamOutMultiResult loaded;
    loaded.Clear();
    ReadInto(buffer, loaded);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(loaded.GetStrResult(i), texts[i]);
        EXPECT_EQ(loaded.GetBoolResult(i), i % 2 == 0);
    }
    EXPECT_TRUE(loaded.IsValidated());
    // The attempts are not saved; Reset keeps them, Clear does not.
    EXPECT_EQ(loaded.GetAttempts(), 0);
    // Reset is tried on the parameter that was saved, which still holds "Knife", the validation
    // and one attempt, so what it empties and what it keeps can be told apart.
    saved.Reset();
    EXPECT_EQ(saved.GetAttempts(), 1);
    EXPECT_FALSE(saved.IsValidated());
    EXPECT_STREQ(saved.GetStrResult(0), "");
    saved.Clear();
    EXPECT_EQ(saved.GetAttempts(), 0);
}

TEST(CComponentParamOut, TheOtherResultsSaveTheirFieldsBeforeIsValidatedAndReadThemBack)
{
    CComponentParamOutResult result;
    result.Clear();
    result.SetResult(2);
    result.SetValidated(true);
    SaveBuffer buffer;
    WriteObject(buffer, [&](KdSerializerObject& object) { return result.Write(object); });
    CComponentParamOutResult loaded;
    loaded.Clear();
    ReadInto(buffer, loaded);
    EXPECT_EQ(loaded.GetResult(), 2);
    EXPECT_TRUE(loaded.IsValidated());
    EXPECT_EQ(FieldNames([&](KdSerializerObject& object) { return result.Write(object); }),
              (std::vector<std::string>{"Result", "IsValidated"}));

    CComponentParamOutPhotoDetail photo;
    photo.SetPosX(-7.5f);
    photo.SetPosY(12.25f);
    SaveBuffer photoBuffer;
    WriteObject(photoBuffer, [&](KdSerializerObject& object) { return photo.Write(object); });
    CComponentParamOutPhotoDetail photoLoaded;
    ReadInto(photoBuffer, photoLoaded);
    EXPECT_FLOAT_EQ(photoLoaded.GetPosX(), -7.5f);
    EXPECT_FLOAT_EQ(photoLoaded.GetPosY(), 12.25f);
    // The photo was not validated here, yet "IsValidated" is written: the field does not depend on
    // its value.
    EXPECT_EQ(FieldNames([&](KdSerializerObject& object) { return photo.Write(object); }),
              (std::vector<std::string>{"PosX", "PosY", "IsValidated"}));
}

TEST(CComponentParamOut, ASavedTextIsReadCutToItsFieldAndAMissingFieldKeepsItsValue)
{
    RecordingLog log;
    SaveBuffer buffer;
    const std::string longText(250, 'x');
    // One object serves three parameters. "Result" as a text fits the text result but has the
    // wrong type for the integer result, "BoolResult_00" is an integer where a flag is expected,
    // and "StrResult_01" is absent.
    WriteObject(buffer, [&](KdSerializerObject& object) {
        return object.WriteString("Result", longText.c_str()) && object.WriteString("StrResult_00", "Kept") &&
               object.WriteInt("BoolResult_00", 7);
    });
    CComponentParamOutStrResult text;
    text.Clear();
    ReadInto(buffer, text);
    // Of the 250 characters saved, the first 127 are kept.
    EXPECT_EQ(std::string(text.GetText()), std::string(127, 'x'));
    EXPECT_FALSE(text.IsValidated());

    // A field of the wrong type and missing fields leave the values.
    CComponentParamOutMultiResult multi;
    multi.Clear();
    multi.SetBoolResult(0, true);
    multi.SetStrResult(1, "Before");
    ReadInto(buffer, multi);
    EXPECT_STREQ(multi.GetStrResult(0), "Kept");
    EXPECT_TRUE(multi.GetBoolResult(0));
    EXPECT_STREQ(multi.GetStrResult(1), "Before");

    CComponentParamOutResult result;
    result.Clear();
    // The 4 is set beforehand because the saved "Result" is a text: the integer read must leave it
    // standing.
    result.SetResult(4);
    ReadInto(buffer, result);
    EXPECT_EQ(result.GetResult(), 4);
}

TEST(CComponentParamOut, ResultsOutsideTheFourAreRefused)
{
    CComponentParamOutMultiResult multi;
    multi.Clear();
    // Valid indexes run from 0 to 3. A write outside them is dropped, and a read outside them
    // gives the empty text or false.
    multi.SetStrResult(4, "Far");
    multi.SetBoolResult(-1, true);
    EXPECT_STREQ(multi.GetStrResult(4), "");
    EXPECT_FALSE(multi.GetBoolResult(-1));
    RecordingLog log;
    // A count of 5 is refused as a whole, so not even result 0 is set. A count of 2 then sets
    // results 0 and 1 and leaves result 2 alone.
    multi.SetAllBoolResults(true, 5);
    EXPECT_FALSE(multi.GetBoolResult(0));
    multi.SetAllBoolResults(true, 2);
    EXPECT_TRUE(multi.GetBoolResult(1));
    EXPECT_FALSE(multi.GetBoolResult(2));
    multi.SetStrResult(0, "A");
    multi.SetStrResult(1, "A");
    // The first two texts are "A" and the third is still empty, so a count of 3 fails. A count of
    // 0 compares nothing and is true even for "Z", while 5 is out of range and false.
    EXPECT_TRUE(multi.MatchAllStrResults("A", 2));
    EXPECT_FALSE(multi.MatchAllStrResults("A", 3));
    EXPECT_TRUE(multi.MatchAllStrResults("Z", 0));
    EXPECT_FALSE(multi.MatchAllStrResults("A", 5));
    // Text result 0 and the text are one place.
    EXPECT_STREQ(multi.GetText(), "A");
}

} // namespace
