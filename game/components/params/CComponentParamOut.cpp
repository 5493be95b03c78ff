/*
 * Stores, saves, loads and compares what a step answered. The base class holds only the validated
 * flag, and its comparing helpers read the answers through the virtual getters, so they also run
 * on classes that lack the answer and then see its cleared value. Each derived class writes its
 * own fields first and hands over to the base for the flag, stopping at the first write that
 * fails. Loading follows the same order and names.
 */
#include "game/components/params/CComponentParamOut.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/core/KdSerializerObject.h"

namespace {

// Guards the four-element arrays: 0 to 3 pass, -1 and 4 do not.
bool IsResultIndex(int32_t index)
{
    return index >= 0 && index < CComponentParamOut::kResultCount;
}

// A saved text is outside data: it is read into a buffer of the field's size
// (longer texts are cut to 127 characters by the reader) and kept only when
// the field is there.
void ReadText(const KdSerializerObject& object, const char* name, KdString& text)
{
    char buffer[CComponentParamOut::kTextSize] = {};
    if (object.ReadString(name, buffer, sizeof buffer))
        text = buffer;
}

// Taking the array by reference keeps sizeof at 32; a plain pointer would give the pointer's size.
// Index 3 with "StrResult_%02d" gives "StrResult_03".
void FieldName(char (&name)[32], const char* format, int32_t index)
{
    std::snprintf(name, sizeof name, format, int(index));
}

} // namespace

bool CComponentParamOut::Write(KdSerializerObject& object) const
{
    return object.WriteBool("IsValidated", m_validated);
}

void CComponentParamOut::Read(const KdSerializerObject& object)
{
    object.ReadBool("IsValidated", m_validated);
}

bool CComponentParamOut::MatchAllStrResults(const char* text, int32_t count) const
{
    // This is a count, not an index, so 4 itself is allowed.
    if (count < 0 || count > kResultCount) {
        KdLog::Printf("CComponentParamOut::MatchAllStrResults: %d texts asked, there are %d\n", int(count),
                      int(kResultCount));
        return false;
    }
    for (int32_t index = 0; index < count; ++index) {
        // A null text compares as empty. A class without texts answers "" for each index, so it
        // matches an empty text and no other.
        if (std::strcmp(GetStrResult(index), text ? text : "") != 0)
            return false;
    }
    return true;
}

void CComponentParamOut::SetAllBoolResults(bool flag, int32_t count)
{
    // An invalid count changes nothing, rather than setting the booleans that do exist.
    if (count < 0 || count > kResultCount) {
        KdLog::Printf("CComponentParamOut::SetAllBoolResults: %d booleans asked, there are %d\n", int(count),
                      int(kResultCount));
        return;
    }
    for (int32_t index = 0; index < count; ++index)
        SetBoolResult(index, flag);
}

bool CComponentParamOut::IsAround(float x, float y, float radius) const
{
    const float dx = GetPosX() - x;
    const float dy = GetPosY() - y;
    const float reach = std::fabs(radius);
    // Comparing squares avoids a square root: an offset of (3, 4) with radius 5 gives 25 <= 25,
    // which is inside.
    return dx * dx + dy * dy <= reach * reach;
}

bool CComponentParamOut::IsInBox(float x1, float y1, float x2, float y2) const
{
    const float x = GetPosX();
    const float y = GetPosY();
    // The bounds must be given in ascending order; with x1 greater than x2 no position matches.
    return x1 <= x && x <= x2 && y1 <= y && y <= y2;
}

// ---- integer result ----

void CComponentParamOutResult::Clear()
{
    CComponentParamOut::Clear();
    // The same value the base class answers for a class without an integer result.
    m_result = -1;
}

bool CComponentParamOutResult::Write(KdSerializerObject& object) const
{
    return object.WriteInt("Result", m_result) && CComponentParamOut::Write(object);
}

void CComponentParamOutResult::Read(const KdSerializerObject& object)
{
    object.ReadInt("Result", m_result);
    CComponentParamOut::Read(object);
}

// ---- multiple results ----

void CComponentParamOutMultiResult::Clear()
{
    Reset();
    m_attempts = 0;
}

void CComponentParamOutMultiResult::Reset()
{
    // The qualified call matters: a virtual Clear would come back to this class's Clear, which
    // calls Reset, and never end.
    CComponentParamOut::Clear();
    for (int32_t index = 0; index < kResultCount; ++index) {
        m_texts[index] = "";
        m_flags[index] = false;
    }
}

bool CComponentParamOutMultiResult::Write(KdSerializerObject& object) const
{
    char name[32];
    // Text and boolean alternate: StrResult_00, BoolResult_00, StrResult_01 and so on. Read must
    // keep these names, or saved answers are no longer found.
    for (int32_t index = 0; index < kResultCount; ++index) {
        FieldName(name, "StrResult_%02d", index);
        if (!object.WriteString(name, m_texts[index].GetText()))
            return false;
        FieldName(name, "BoolResult_%02d", index);
        if (!object.WriteBool(name, m_flags[index]))
            return false;
    }
    return CComponentParamOut::Write(object);
}

void CComponentParamOutMultiResult::Read(const KdSerializerObject& object)
{
    char name[32];
    for (int32_t index = 0; index < kResultCount; ++index) {
        FieldName(name, "StrResult_%02d", index);
        ReadText(object, name, m_texts[index]);
        FieldName(name, "BoolResult_%02d", index);
        object.ReadBool(name, m_flags[index]);
    }
    CComponentParamOut::Read(object);
}

const char* CComponentParamOutMultiResult::GetStrResult(int32_t index) const
{
    // Out of range gives an empty text, never null, because MatchAllStrResults passes the answer
    // straight to strcmp.
    return IsResultIndex(index) ? m_texts[index].GetText() : "";
}

void CComponentParamOutMultiResult::SetStrResult(int32_t index, const char* text)
{
    // A null text empties the entry; a bad index leaves all entries alone.
    if (IsResultIndex(index))
        m_texts[index] = text ? text : "";
}

bool CComponentParamOutMultiResult::GetBoolResult(int32_t index) const
{
    return IsResultIndex(index) && m_flags[index];
}

void CComponentParamOutMultiResult::SetBoolResult(int32_t index, bool flag)
{
    if (IsResultIndex(index))
        m_flags[index] = flag;
}

// ---- text result ----

void CComponentParamOutStrResult::Clear()
{
    CComponentParamOut::Clear();
    m_text = "";
}

bool CComponentParamOutStrResult::Write(KdSerializerObject& object) const
{
    return object.WriteString("Result", m_text.GetText()) && CComponentParamOut::Write(object);
}

void CComponentParamOutStrResult::Read(const KdSerializerObject& object)
{
    ReadText(object, "Result", m_text);
    CComponentParamOut::Read(object);
}

const char* CComponentParamOutStrResult::GetStrResult(int32_t index) const
{
    // The single text sits at index 0, where GetText and SetText look. Matching "a" over two texts
    // therefore fails, as index 1 answers "".
    return index == 0 ? m_text.GetText() : "";
}

void CComponentParamOutStrResult::SetStrResult(int32_t index, const char* text)
{
    if (index == 0)
        m_text = text ? text : "";
}

// ---- photo detail ----

void CComponentParamOutPhotoDetail::Clear()
{
    CComponentParamOut::Clear();
    // (0, 0) is also a position a player can pick, so only the validated flag tells a cleared
    // answer from a real one.
    m_x = 0.0f;
    m_y = 0.0f;
}

bool CComponentParamOutPhotoDetail::Write(KdSerializerObject& object) const
{
    return object.WriteFloat("PosX", m_x) && object.WriteFloat("PosY", m_y) &&
           CComponentParamOut::Write(object);
}

void CComponentParamOutPhotoDetail::Read(const KdSerializerObject& object)
{
    object.ReadFloat("PosX", m_x);
    object.ReadFloat("PosY", m_y);
    CComponentParamOut::Read(object);
}
