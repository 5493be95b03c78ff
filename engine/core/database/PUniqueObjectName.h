// Holds a name that no object of a database uses yet, made from a pattern:
// inline while the pattern's text and 32 bytes of room for a suffix fit 128
// bytes, on the heap above that; no name when none could be made.
#pragma once

#include <cstdint>

namespace Zaviz {

class PDatabase;

// Selects the constructor that takes the name as it stands (no formatting).
struct PLiteralName {};

class PUniqueObjectName {
public:
    static constexpr uint32_t kInlineSize = 128;
    static constexpr uint32_t kFormatSize = 1024;

    // A pattern containing '%' is formatted printf-style with the arguments
    // (cut at 1,023 characters); otherwise it is taken as it stands.
    PUniqueObjectName(PDatabase* database, const char* pattern, ...) __attribute__((format(printf, 3, 4)));
    PUniqueObjectName(PDatabase* database, PLiteralName, const char* name);
    ~PUniqueObjectName();
    PUniqueObjectName(const PUniqueObjectName&) = delete;
    PUniqueObjectName& operator=(const PUniqueObjectName&) = delete;

    // Null when no name could be made.
    const char* getName() const { return m_text; }

private:
    void make(PDatabase* database, const char* base);

    char m_inline[kInlineSize];
    char* m_text = nullptr;
    char* m_heapBlock = nullptr;
};

} // namespace Zaviz
