/*
 * Stores a system message's fields, copying the text into a fixed buffer; null becomes the empty
 * text.
 */
#include "app/platform/KdSystemMessage.h"

#include <cstring>

#include "framework/core/KdLog.h"

void KdSystemMessage::Set(int32_t kind, const char* text, int32_t value)
{
    m_kind = kind;
    m_value = value;
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    // A text of 300 characters keeps its first 255, which leaves the last byte for the terminator.
    if (length >= sizeof(m_text)) {
        KdLog::Printf("KdSystemMessage::Set: a text of %zu characters is cut to %d\n", length, kTextSize - 1);
        length = sizeof(m_text) - 1;
    }
    std::memcpy(m_text, text, length);
    m_text[length] = '\0';
}
