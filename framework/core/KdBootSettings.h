// The table of every boot setting the program reads: its key, the kind of
// value, the default and what it does. The boot manager checks the
// command line against it and warns about what it cannot use, lookups of a
// key it does not list are reported, and the usage page (qorv --help) is
// printed from it, so that the list and the program cannot drift apart.
#pragma once

#include <cstdint>
#include <cstdio>

struct KdBootSetting {
    enum class Kind { Text, Flag, Integer, Level };

    const char* key;
    Kind kind;
    const char* defaultText; // as the usage shows it
    const char* meaning;
    // Integers only: the bounds a value is brought into (equal: no bounds).
    int32_t minimum = 0;
    int32_t maximum = 0;
};

class KdBootSettings {
public:
    // The setting of that key (exact letter case), or null.
    static const KdBootSetting* Find(const char* key);
    static const KdBootSetting* Begin();
    static const KdBootSetting* End();

    // Whether the text is a clean value of the kind: a flag is "0" or "1"
    // (any other text reads as on), an integer is decimal digits with an
    // optional sign, a level one of "error", "warning" and "info". why gets
    // the reason when it is not.
    static bool IsClean(const KdBootSetting& setting, const char* value, const char*& why);

    // Two lines a setting: "  Key=<kind>  (default: ...)", then its meaning.
    static void PrintTable(FILE* out);
};
