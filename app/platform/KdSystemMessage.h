// A platform system message: a kind, a text and a value (the loader posts
// kind 3 with an empty text when a load fails). The desktop platform shows
// nothing and never waits.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class KdSystemMessage : public KdSingleton<KdSystemMessage> {
public:
    static constexpr int32_t kTextSize = 256;
    // What the loader posts on a failed load.
    static constexpr int32_t kKindLoadFailure = 3;

    // Stores the three fields; a text longer than 255 characters is cut and logged.
    virtual void Set(int32_t kind, const char* text, int32_t value);
    virtual void Wait() = 0;
    virtual void Update() = 0;
    virtual bool IsDone() = 0;

    int32_t GetKind() const { return m_kind; }
    int32_t GetValue() const { return m_value; }
    const char* GetText() const { return m_text; }

private:
    int32_t m_kind = 0;
    int32_t m_value = 0;
    char m_text[kTextSize] = {};
};

class KdSystemMessageWin32 : public KdSystemMessage {
public:
    void Wait() override {}
    void Update() override {}
    bool IsDone() override { return true; }
};
