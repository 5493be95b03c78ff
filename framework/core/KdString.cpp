/*
 * Holds text that is borrowed, owned or kept in a fixed inline buffer, and edits it in place where
 * it can. m_capacity tells the states apart: 0 means borrowed or none, so m_data must be neither
 * written nor freed. An edit makes room through ReserveKeepingOld, which also turns a borrowed
 * text into an owned copy, writes no more than Fit allows, then sets the length and terminator.
 * Assign and Append free the replaced buffer only after copying, because their source may lie
 * inside it; Replace copies such a source first, and FormatV builds the new text elsewhere.
 */
#include "framework/core/KdString.h"

#include "framework/core/KdLog.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int32_t TextLength(const char* text)
{
    return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

} // namespace

KdString::KdString() : m_data(nullptr), m_length(0), m_capacity(0)
{
}

KdString::KdString(const char* text)
    : m_data(const_cast<char*>(text)), m_length(TextLength(text)), m_capacity(0)
{
}

KdString::KdString(const KdString& other) : KdString()
{
    // The copy gets its own buffer even when other only borrows, so it does not depend on how long
    // the borrowed text lives.
    Allocate(other.m_length);
    WriteAt(0, other.GetText(), other.m_length, "KdString::KdString");
}

KdString::KdString(const char* text, int32_t start, int32_t count) : KdString()
{
    if (count < 0 || !text)
        count = 0;
    Allocate(count);
    WriteAt(0, text ? text + start : "", count, "KdString::KdString");
}

KdString::KdString(int32_t count) : KdString()
{
    Allocate(count < 0 ? 0 : count);
    m_data[0] = '\0';
}

KdString::KdString(const KdString& a, const KdString& b) : KdString()
{
    Allocate(a.m_length + b.m_length);
    WriteAt(0, a.GetText(), a.m_length, "KdString::KdString");
    WriteAt(m_length, b.GetText(), b.m_length, "KdString::KdString");
}

KdString::~KdString()
{
    // Capacity 0 marks a pointer this string does not own. KdStringStatic's destructor sets it to
    // 0 before this one runs, so the inline buffer is not freed here.
    if (m_capacity > 0)
        delete[] m_data;
}

void KdString::Allocate(int32_t n)
{
    // Sizes are multiples of 16 with the terminator counted: 15 characters fit 16 bytes, 16
    // characters take 32.
    m_capacity = BufferSize(n);
    m_data = new char[m_capacity];
    m_data[0] = '\0';
    m_length = 0;
}

char* KdString::ReserveKeepingOld(int32_t n)
{
    const int32_t needed = BufferSize(n < 0 ? 0 : n);
    // needed is at least 16 and a borrowed text has capacity 0, so a borrowed text gets past this
    // test and is copied. Truncate and ToUpper count on that before they write.
    if (m_capacity >= needed)
        return nullptr;
    char* buffer = new char[needed];
    if (m_length > 0)
        std::memcpy(buffer, m_data, static_cast<size_t>(m_length));
    buffer[m_length] = '\0';
    // Null for a borrowed text, so the caller's delete[] does nothing to memory owned elsewhere.
    char* old = m_capacity > 0 ? m_data : nullptr;
    m_data = buffer;
    m_capacity = needed;
    return old;
}

char* KdString::GrowKeepingOld(int32_t n)
{
    // Growing from 16 bytes for 20 characters raises n to 31, which gives 32 bytes; a request for
    // 40 is already past double and gives 48. The INT32_MAX / 2 test keeps the doubling from
    // overflowing.
    if (m_capacity > 0 && n >= m_capacity && m_capacity <= INT32_MAX / 2 && n < 2 * m_capacity - 1)
        n = 2 * m_capacity - 1;
    return ReserveKeepingOld(n);
}

void KdString::Reserve(int32_t n)
{
    delete[] ReserveKeepingOld(n);
}

int32_t KdString::Fit(int32_t wanted, const char* operation) const
{
    // One byte is set aside for the terminator. With capacity 0 the room is -1, which the last
    // line turns into 0.
    const int32_t room = m_capacity - 1;
    if (wanted <= room)
        return wanted;
    KdLog::Printf("%s: text of %d characters cut to %d\n", operation, wanted, room);
    return room < 0 ? 0 : room;
}

void KdString::WriteAt(int32_t at, const char* text, int32_t count, const char* operation)
{
    if (m_capacity <= 0)
        return;
    // With 8 bytes, 5 characters present and 4 to add, 9 is cut to 7 and only 2 characters are
    // copied.
    const int32_t length = Fit(at + count, operation);
    // The source may overlap the destination when the buffer was large enough to stay in place, so
    // memcpy would not do.
    if (length > at)
        std::memmove(m_data + at, text, static_cast<size_t>(length - at));
    m_length = length;
    m_data[m_length] = '\0';
}

bool KdString::Overlaps(const char* text) const
{
    if (!text || !m_data)
        return false;
    // Compared as integers, because ordering pointers into unrelated buffers has no specified
    // result.
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_data);
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    const int32_t size = m_capacity > 0 ? m_capacity : m_length + 1;
    return at >= start && at < start + static_cast<uintptr_t>(size);
}

void KdString::Assign(const char* text)
{
    AssignRange(text, 0, TextLength(text));
}

void KdString::Assign(const KdString& other)
{
    if (&other == this)
        return;
    AssignRange(other.GetText(), 0, other.m_length);
}

void KdString::AssignRange(const char* text, int32_t start, int32_t count)
{
    // A null text or a negative count assigns an empty text.
    if (!text || count < 0)
        count = 0;
    const char* source = text ? text + start : "";
    // Reserve copies the old text, which an assignment overwrites: start from
    // an empty text so that nothing is copied for nothing.
    m_length = 0;
    char* old = ReserveKeepingOld(count);
    WriteAt(0, source, count, "KdString::Assign");
    delete[] old;
}

void KdString::AssignLeft(const KdString& source, int32_t count)
{
    AssignRange(source.GetText(), 0, Clamp(count, 0, source.m_length));
}

void KdString::AssignFrom(const KdString& source, int32_t position)
{
    // A position past the end is pulled back to it, which leaves an empty text.
    position = Clamp(position, 0, source.m_length);
    AssignRange(source.GetText(), position, source.m_length - position);
}

void KdString::Append(const char* text)
{
    Append(text, 0, TextLength(text));
}

void KdString::Append(const char* text, int32_t start, int32_t count)
{
    if (!text || count <= 0)
        return;
    char* old = GrowKeepingOld(m_length + count);
    WriteAt(m_length, text + start, count, "KdString::Append");
    delete[] old;
}

void KdString::AppendString(const KdString& other)
{
    // Copy the length first: appending a string to itself changes it.
    const int32_t count = other.m_length;
    Append(other.GetText(), 0, count);
}

void KdString::AppendChar(char c, int32_t count)
{
    if (count <= 0)
        return;
    char* old = GrowKeepingOld(m_length + count);
    // The old buffer can go at once here, since the character is passed by value and cannot lie
    // inside it.
    delete[] old;
    const int32_t length = Fit(m_length + count, "KdString::AppendChar");
    if (m_capacity <= 0)
        return;
    std::memset(m_data + m_length, c, static_cast<size_t>(length - m_length));
    m_length = length;
    m_data[m_length] = '\0';
}

void KdString::Replace(int32_t position, int32_t removed, const char* text)
{
    const int32_t textLength = TextLength(text);
    position = Clamp(position, 0, m_length);
    removed = Clamp(removed, 0, m_length - position);

    // The tail move below may overwrite a source taken from this string.
    std::unique_ptr<char[]> privateCopy;
    if (Overlaps(text) && textLength > 0) {
        // No terminator is copied: from here on the text is used only with textLength.
        privateCopy.reset(new char[textLength]);
        std::memcpy(privateCopy.get(), text, static_cast<size_t>(textLength));
        text = privateCopy.get();
    }

    // For "abcdef" with position 1, 2 removed and "XYZW" put in, wanted is 6 + 4 - 2 = 8; the tail
    // "def" moves from 3 to 5 and the result is "aXYZWdef".
    const int32_t wanted = m_length + textLength - removed;
    delete[] ReserveKeepingOld(wanted);
    if (m_capacity <= 0)
        return;
    const int32_t newLength = Fit(wanted, "KdString::Replace");
    const int32_t tailFrom = position + removed;
    const int32_t tailTo = position + textLength;
    // The tail must move before the new text is copied in, or a longer text would overwrite it. In
    // a fixed buffer of 8 bytes newLength is 7, so only "de" of that tail is moved.
    if (tailTo < newLength) {
        std::memmove(m_data + tailTo, m_data + tailFrom, static_cast<size_t>(newLength - tailTo));
    }
    // Bounds the inserted text as well, for when the cut falls inside it.
    const int32_t copied = textLength < newLength - position ? textLength : newLength - position;
    if (copied > 0)
        std::memcpy(m_data + position, text, static_cast<size_t>(copied));
    m_length = newLength;
    m_data[m_length] = '\0';
}

void KdString::Replace(int32_t position, int32_t removed, const KdString& text)
{
    Replace(position, removed, text.GetText());
}

void KdString::Truncate(int32_t count)
{
    count = Clamp(count, 0, m_length);
    // Leaving early keeps a borrowed text borrowed when nothing is removed.
    if (count == 0)
        return;
    // A borrowed text is never written: take a copy first.
    delete[] ReserveKeepingOld(m_length);
    m_length -= count;
    m_data[m_length] = '\0';
}

void KdString::ToUpper()
{
    if (m_length == 0)
        return;
    delete[] ReserveKeepingOld(m_length);
    for (int32_t i = 0; i < m_length; ++i) {
        const unsigned char c = static_cast<unsigned char>(m_data[i]);
        if (c >= 'a' && c <= 'z')
            m_data[i] = static_cast<char>(c - 32);
    }
}

int32_t KdString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t length = FormatV(format, args);
    va_end(args);
    return length;
}

int32_t KdString::Format1(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t length = FormatV(format, args);
    va_end(args);
    return length;
}

int32_t KdString::Format2(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t length = FormatV(format, args);
    va_end(args);
    return length;
}

int32_t KdString::FormatV(const char* format, va_list args)
{
    va_list sizing;
    // Reading a va_list uses it up, so the sizing pass and the writing pass each take their own
    // copy.
    va_copy(sizing, args);
    const int needed = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    // A negative size is a formatting error; the old text then stays.
    if (needed < 0 || m_capacity < 0)
        return m_length;

    va_list writing;
    va_copy(writing, args);
    if (IsFixed()) {
        // The inline buffer never moves, and an argument may point into it:
        // format into scratch (on the stack for the usual sizes), then copy
        // back bounded.
        constexpr int32_t kStackScratch = 1024;
        char stackScratch[kStackScratch];
        std::unique_ptr<char[]> heapScratch;
        char* scratch = stackScratch;
        // An inline buffer of more than 1024 bytes would overflow the stack scratch, so its
        // scratch comes from the heap.
        if (m_capacity > kStackScratch) {
            heapScratch.reset(new char[m_capacity]);
            scratch = heapScratch.get();
        }
        std::vsnprintf(scratch, static_cast<size_t>(m_capacity), format, writing);
        va_end(writing);
        // vsnprintf has already cut the text to m_capacity - 1 characters; Fit arrives at the same
        // length and logs the cut.
        m_length = Fit(needed, "KdString::Format");
        std::memcpy(m_data, scratch, static_cast<size_t>(m_length));
        m_data[m_length] = '\0';
        return m_length;
    }
    // An argument may point into the current text, so the text is formatted
    // into a new buffer and the old one is freed afterwards.
    const int32_t capacity = BufferSize(needed);
    char* buffer = new char[capacity];
    std::vsnprintf(buffer, static_cast<size_t>(capacity), format, writing);
    va_end(writing);
    // Only now may the old buffer go, as the arguments have been read.
    if (m_capacity > 0)
        delete[] m_data;
    m_data = buffer;
    m_capacity = capacity;
    m_length = needed;
    return m_length;
}

bool KdString::IsEqual(const char* text) const
{
    return std::strcmp(GetText(), text ? text : "") == 0;
}

bool KdString::Find(const char* text, int32_t& position, int32_t start) const
{
    start = Clamp(start, 0, m_length);
    // A null or empty text is found at the clamped start, so the answer is true.
    const char* found = std::strstr(GetText() + start, text ? text : "");
    if (!found)
        return false;
    position = static_cast<int32_t>(found - GetText());
    return true;
}

bool KdString::FindChar(char c, int32_t& position, int32_t start) const
{
    start = Clamp(start, 0, m_length);
    // strchr also matches the terminator, so searching for '\0' succeeds at the end of the text.
    const char* found = std::strchr(GetText() + start, c);
    if (!found)
        return false;
    position = static_cast<int32_t>(found - GetText());
    return true;
}

bool KdString::FindLastChar(char c, int32_t& position) const
{
    const char* found = std::strrchr(GetText(), c);
    if (!found)
        return false;
    position = static_cast<int32_t>(found - GetText());
    return true;
}

int32_t KdString::Scan(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    // An empty text yields EOF, which is negative, when a conversion was asked for; callers should
    // compare with the count they expect rather than test for nonzero.
    const int converted = std::vsscanf(GetText(), format, args);
    va_end(args);
    return converted;
}

int32_t KdString::ScanText(const char* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int converted = std::vsscanf(text ? text : "", format, args);
    va_end(args);
    return converted;
}

KdStringCopy::KdStringCopy(const char* text)
{
    // The base starts empty with capacity 0, so this allocates even for a null text, and the
    // string is owned from the start.
    AssignRange(text, 0, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}
