/*
 * Keeps a fixed array of name and value pairs and puts the values into texts. Init sets the
 * capacity and has to come before Add, which fills the entries in order; until then the capacity
 * is 0 and Add refuses. Expand goes through a text marker by marker, looks each name up with Find
 * and writes through Output, which drops what does not fit and remembers that it did.
 */
#include "framework/core/KdTextVariableManager.h"

#include "framework/core/KdLog.h"

#include <cstring>

namespace {

// Writes into a bounded output, remembering whether anything was cut.
class Output {
public:
    Output(char* out, uint32_t capacity) : m_out(out), m_capacity(capacity)
    {
        if (m_capacity > 0)
            m_out[0] = '\0';
    }
    void Append(const char* text, size_t length)
    {
        // One byte stays reserved for the terminator: a capacity of 8 with 5 bytes written leaves
        // room for 2.
        const size_t room = m_capacity > 0 ? m_capacity - 1 - m_length : 0;
        if (length > room) {
            length = room;
            m_cut = true;
        }
        if (length > 0) {
            std::memcpy(m_out + m_length, text, length);
            m_length += length;
            m_out[m_length] = '\0';
        }
    }
    bool WasCut() const { return m_cut; }

private:
    char* m_out;
    size_t m_capacity;
    size_t m_length = 0;
    bool m_cut = false;
};

void CopyBounded(char* destination, const char* source, const char* what)
{
    const size_t length = source ? std::strlen(source) : 0;
    size_t kept = length;
    if (kept > KdTextVariableManager::kTextSize - 1) {
        kept = KdTextVariableManager::kTextSize - 1;
        KdLog::Printf("KdTextVariableManager::Add: %s of %zu characters cut to %zu", what, length, kept);
    }
    if (kept > 0)
        std::memcpy(destination, source, kept);
    destination[kept] = '\0';
}

} // namespace

KdTextVariableManager::~KdTextVariableManager()
{
    delete[] m_entries;
}

void KdTextVariableManager::Init(int32_t capacity)
{
    delete[] m_entries;
    m_capacity = capacity > 0 ? capacity : 0;
    m_count = 0;
    m_entries = m_capacity > 0 ? new Entry[m_capacity]() : nullptr;
}

bool KdTextVariableManager::Add(const char* name, const char* value)
{
    if (m_count >= m_capacity) {
        KdLog::Printf("KdTextVariableManager::Add: no room for \"%.127s\" (%d variables)", name ? name : "",
                      m_capacity);
        return false;
    }
    Entry& entry = m_entries[m_count++];
    CopyBounded(entry.name, name, "name");
    CopyBounded(entry.value, value, "value");
    return true;
}

const KdTextVariableManager::Entry* KdTextVariableManager::Find(const char* name) const
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < m_count; ++i) {
        if (std::strcmp(m_entries[i].name, name) == 0)
            return &m_entries[i];
    }
    return nullptr;
}

bool KdTextVariableManager::Expand(const char* text, char* out, uint32_t capacity) const
{
    if (!out || capacity == 0)
        return false;
    Output output(out, capacity);
    const char* rest = text ? text : "";
    for (;;) {
        const char* open = std::strstr(rest, "$$");
        // The search starts behind the opening marker, so "$$$" has no closing marker, while
        // "$$$$" encloses an empty name.
        const char* close = open ? std::strstr(open + 2, "$$") : nullptr;
        if (!close)
            break;
        output.Append(rest, static_cast<size_t>(open - rest));
        const size_t nameLength = static_cast<size_t>(close - (open + 2));
        const Entry* entry = nullptr;
        // A stored name has at most 127 characters, so a longer one cannot match; skipping it also
        // keeps the copy inside the local array.
        if (nameLength < kTextSize) {
            char name[kTextSize];
            std::memcpy(name, open + 2, nameLength);
            name[nameLength] = '\0';
            entry = Find(name);
        }
        if (entry)
            output.Append(entry->value, std::strlen(entry->value));
        else
            output.Append(open, static_cast<size_t>(close + 2 - open)); // shown as written
        // Goes on behind the closing marker in the source text, so markers inside a value are not
        // expanded again.
        rest = close + 2;
    }
    output.Append(rest, std::strlen(rest));
    if (output.WasCut())
        KdLog::Printf("KdTextVariableManager::Expand: text cut to %u bytes", capacity);
    return !output.WasCut();
}
