// The framework's text type. A string made from a C string borrows it (no
// copy) and copies only when changed; owned buffers grow in 16-byte steps,
// but an append that outgrows an owned buffer at least doubles it, so that
// a text built piece by piece is copied a bounded number of times.
#pragma once

#include <cstdarg>
#include <cstdint>

class KdString {
public:
    KdString();
    // Borrows the text: nothing is copied, the text must outlive the string.
    KdString(const char* text);
    // Always copies.
    KdString(const KdString& other);
    // Copies count characters from text + start.
    KdString(const char* text, int32_t start, int32_t count);
    // An empty text with an owned buffer for count characters.
    explicit KdString(int32_t count);
    // An owned text holding a followed by b.
    KdString(const KdString& a, const KdString& b);
    virtual ~KdString();

    // Makes room for n characters (plus the terminator); keeps the text.
    virtual void Reserve(int32_t n);

    KdString& operator=(const KdString& other)
    {
        Assign(other);
        return *this;
    }
    KdString& operator=(const char* text)
    {
        Assign(text);
        return *this;
    }

    void Assign(const char* text);
    void Assign(const KdString& other);
    void AssignRange(const char* text, int32_t start, int32_t count);
    void AssignLeft(const KdString& source, int32_t count);
    void AssignFrom(const KdString& source, int32_t position);

    void Append(const char* text);
    void Append(const char* text, int32_t start, int32_t count);
    void AppendString(const KdString& other);
    void AppendChar(char c, int32_t count = 1);

    // Replaces `removed` characters at `position` by text.
    void Replace(int32_t position, int32_t removed, const char* text);
    void Replace(int32_t position, int32_t removed, const KdString& text);
    // Removes count characters from the end.
    void Truncate(int32_t count);
    // Upper-cases the ASCII letters a-z; every other byte is kept.
    void ToUpper();

    // printf-style formatting; returns the new length.
    int32_t Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t FormatV(const char* format, va_list args);
    // The one- and two-argument forms that callers name; the same formatting.
    int32_t Format1(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t Format2(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The text; "" when the string holds none.
    const char* GetText() const { return m_data ? m_data : ""; }
    int32_t GetLength() const { return m_length; }
    int32_t GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_length == 0; }
    // True when the string owns its buffer (false when borrowing or empty).
    bool IsOwned() const { return m_capacity > 0; }

    bool IsEqual(const char* text) const;
    // Offset of the first occurrence of text at or after start; position is
    // left untouched when there is none.
    bool Find(const char* text, int32_t& position, int32_t start = 0) const;
    bool FindChar(char c, int32_t& position, int32_t start = 0) const;
    bool FindLastChar(char c, int32_t& position) const;

    // sscanf over the text; returns the number of fields converted.
    int32_t Scan(const char* format, ...) const __attribute__((format(scanf, 2, 3)));
    static int32_t ScanText(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));

protected:
    // Constructor helper: a fresh owned buffer for n characters.
    void Allocate(int32_t n);
    // Grows like Reserve but hands back the replaced owned buffer (or null)
    // instead of freeing it, so that a source inside it stays readable until
    // the caller has copied it. Fixed-buffer strings never grow.
    virtual char* ReserveKeepingOld(int32_t n);
    // ReserveKeepingOld for an append: an owned buffer too small for n
    // characters at least doubles.
    char* GrowKeepingOld(int32_t n);
    // Bounds a wanted length by the buffer; logs when text is cut.
    int32_t Fit(int32_t wanted, const char* operation) const;
    // Writes text[0, count) at `at` and sets the length (bounded by the buffer).
    void WriteAt(int32_t at, const char* text, int32_t count, const char* operation);
    bool Overlaps(const char* text) const;
    // True for strings whose buffer is fixed for life (never grows).
    virtual bool IsFixed() const { return false; }

    static int32_t BufferSize(int32_t n) { return (n | 15) + 1; }

    char* m_data;
    int32_t m_length;
    int32_t m_capacity;
};

// A string whose constructor from a C string always copies.
class KdStringCopy : public KdString {
public:
    KdStringCopy() = default;
    KdStringCopy(const char* text);
    KdStringCopy(const KdString& other) : KdString(other) {}
    KdStringCopy(const KdStringCopy& other) : KdString(other) {}
    using KdString::operator=;
    KdStringCopy& operator=(const KdStringCopy& other)
    {
        Assign(other);
        return *this;
    }
};

// A string with an inline buffer of N bytes: it never allocates and never
// holds more than N - 1 characters (longer writes are cut).
template <int N> class KdStringStatic : public KdString {
    static_assert(N > 1, "a static string needs room for one character");

public:
    KdStringStatic()
    {
        m_buffer[0] = '\0';
        m_data = m_buffer;
        m_capacity = N;
    }
    KdStringStatic(const char* text) : KdStringStatic() { Assign(text); }
    KdStringStatic(const KdString& other) : KdStringStatic() { Assign(other); }
    KdStringStatic(const KdStringStatic& other) : KdStringStatic() { Assign(other); }
    ~KdStringStatic() override
    {
        m_data = nullptr;
        m_capacity = 0;
    }
    using KdString::operator=;
    KdStringStatic& operator=(const KdStringStatic& other)
    {
        Assign(other);
        return *this;
    }

    void Reserve(int32_t) override {}

protected:
    char* ReserveKeepingOld(int32_t) override { return nullptr; }
    bool IsFixed() const override { return true; }

private:
    char m_buffer[N];
};
