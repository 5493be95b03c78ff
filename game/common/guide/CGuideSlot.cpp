/*
 * Stores, copies and compares the plain values of one hint. The text lives in the slot's own fixed
 * array, so a copy shares no memory with its source.
 */
#include "game/common/guide/CGuideSlot.h"

#include <cstring>

void CGuideSlotParam::Reset()
{
    m_command = 0;
    m_textId[0] = '\0';
    m_gesture = GuideGesture_None;
    m_slotLayout = -1;
    m_selected = false;
}

void CGuideSlotParam::CopyFrom(const CGuideSlotParam& other)
{
    m_gesture = other.m_gesture;
    m_command = other.m_command;
    m_slotLayout = other.m_slotLayout;
    std::memcpy(m_textId, other.m_textId, sizeof(m_textId));
}

bool CGuideSlotParam::IsEqual(const CGuideSlotParam& other) const
{
    // strcmp stops at the terminator, so characters left over from a longer earlier text do not
    // count.
    return m_gesture == other.m_gesture && m_command == other.m_command &&
           m_slotLayout == other.m_slotLayout && std::strcmp(m_textId, other.m_textId) == 0;
}

void CGuideSlotParam::Set(int32_t command, const char* textId, int32_t gesture, int32_t slotLayout)
{
    m_command = command;
    SetTextId(textId);
    m_gesture = gesture;
    m_slotLayout = slotLayout;
    // A slot that is set anew loses its highlight, whereas CopyFrom leaves the target's as it was.
    m_selected = false;
}

void CGuideSlotParam::SetTextId(const char* textId)
{
    CopyGuideText(m_textId, textId, "CGuideSlotParam::SetTextId");
}
