// Named text values that texts refer to between two "$$" markers, such as the
// button of a command ("Validation_Button"), replaced when a text is shown.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class KdTextVariableManager : public KdSingleton<KdTextVariableManager> {
public:
    static constexpr int32_t kTextSize = 128; // bytes of a name or value, terminator included

    struct Entry {
        char name[kTextSize];
        char value[kTextSize];
    };

    KdTextVariableManager() = default;
    ~KdTextVariableManager() override;

    // Room for `capacity` variables, all empty; earlier variables are dropped.
    void Init(int32_t capacity);
    // Copies both texts into the next entry (a name already there is not
    // looked for). Texts longer than 127 characters are cut; false when the
    // manager is full.
    bool Add(const char* name, const char* value);
    // The first entry of that name, or null.
    const Entry* Find(const char* name) const;
    int32_t GetCount() const { return m_count; }
    int32_t GetCapacity() const { return m_capacity; }

    // Copies text into out, replacing "$$name$$" by the value of the variable
    // name. A name that is not defined, and a "$$" with no closing "$$", are
    // copied as written. The output always ends with a terminator; false when
    // it had to be cut to fit capacity bytes.
    bool Expand(const char* text, char* out, uint32_t capacity) const;

private:
    Entry* m_entries = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};
