// What a step's component answered: an integer, up to four texts and four
// booleans, one text or a position, each with the flag that says whether
// the answer was validated. Scripts judge them through "ComponentParamOut";
// the conclusion's step groups save and load them with their steps.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdString.h"

class KdSerializerObject;

class CComponentParamOut {
public:
    static constexpr int32_t kTextSize = 128;
    static constexpr int32_t kResultCount = 4;
    // The kind IsKindOf answers true for on the multiple results.
    static constexpr int32_t kKindMultiResult = 0;

    CComponentParamOut() = default;
    virtual ~CComponentParamOut() = default;
    CComponentParamOut(const CComponentParamOut&) = delete;
    CComponentParamOut& operator=(const CComponentParamOut&) = delete;

    // Every field to its cleared value.
    virtual void Clear() { m_validated = false; }
    virtual bool IsKindOf(int32_t) const { return false; }
    // The class's fields, then "IsValidated" last.
    virtual bool Write(KdSerializerObject& object) const;
    // The same fields in the same order; a missing field keeps its value.
    virtual void Read(const KdSerializerObject& object);
    // As Clear, except that a multiple result keeps its attempts.
    virtual void Reset() { Clear(); }

    bool IsValidated() const { return m_validated; }
    void SetValidated(bool flag) { m_validated = flag; }

    // The answers, each meaningful on its own class; other classes answer
    // the cleared value and ignore the write. Indices outside 0..3 are refused.
    virtual int32_t GetResult() const { return -1; }
    virtual void SetResult(int32_t) {}
    virtual const char* GetStrResult(int32_t) const { return ""; }
    virtual void SetStrResult(int32_t, const char*) {}
    virtual bool GetBoolResult(int32_t) const { return false; }
    virtual void SetBoolResult(int32_t, bool) {}
    // The text of a text result: text result 0 of a multiple result and the
    // text of a text result are the same place.
    const char* GetText() const { return GetStrResult(0); }
    void SetText(const char* text) { SetStrResult(0, text); }
    virtual int32_t GetAttempts() const { return 0; }
    virtual void AddAttempt() {}
    virtual float GetPosX() const { return 0.0f; }
    virtual float GetPosY() const { return 0.0f; }
    virtual void SetPosX(float) {}
    virtual void SetPosY(float) {}

    // True when the texts 0 to n-1 all equal the text; true for n = 0, false
    // for n outside 0..4.
    bool MatchAllStrResults(const char* text, int32_t count) const;
    // Sets the booleans 0 to n-1; n outside 0..4 is refused.
    void SetAllBoolResults(bool flag, int32_t count);
    // The stored position lies within |radius| of (x, y), boundary included.
    bool IsAround(float x, float y, float radius) const;
    // x1 <= x <= x2 and y1 <= y <= y2, bounds included.
    bool IsInBox(float x1, float y1, float x2, float y2) const;

private:
    bool m_validated = false;
};

// The chosen answer of a multiple or true-or-false choice.
class CComponentParamOutResult : public CComponentParamOut,
                                 public KdAllocationPoolElement<CComponentParamOutResult> {
public:
    void Clear() override;
    bool Write(KdSerializerObject& object) const override;
    void Read(const KdSerializerObject& object) override;
    int32_t GetResult() const override { return m_result; }
    void SetResult(int32_t result) override { m_result = result; }

private:
    int32_t m_result = -1;
};

// The four texts and booleans of a carousel, analyzer, comparator or
// profiler, and how often the mini-game player ended its profiler step.
class CComponentParamOutMultiResult : public CComponentParamOut,
                                      public KdAllocationPoolElement<CComponentParamOutMultiResult> {
public:
    void Clear() override;
    bool IsKindOf(int32_t kind) const override { return kind == kKindMultiResult; }
    bool Write(KdSerializerObject& object) const override;
    void Read(const KdSerializerObject& object) override;
    void Reset() override;
    const char* GetStrResult(int32_t index) const override;
    void SetStrResult(int32_t index, const char* text) override;
    bool GetBoolResult(int32_t index) const override;
    void SetBoolResult(int32_t index, bool flag) override;
    int32_t GetAttempts() const override { return m_attempts; }
    void AddAttempt() override { ++m_attempts; }

private:
    KdStringStatic<kTextSize> m_texts[kResultCount];
    bool m_flags[kResultCount] = {};
    // Not saved.
    int32_t m_attempts = 0;
};

// The notepad map's choice.
class CComponentParamOutStrResult : public CComponentParamOut,
                                    public KdAllocationPoolElement<CComponentParamOutStrResult> {
public:
    void Clear() override;
    bool Write(KdSerializerObject& object) const override;
    void Read(const KdSerializerObject& object) override;
    const char* GetStrResult(int32_t index) const override;
    void SetStrResult(int32_t index, const char* text) override;

private:
    KdStringStatic<kTextSize> m_text;
};

// The position the player picked on a photo.
class CComponentParamOutPhotoDetail : public CComponentParamOut,
                                      public KdAllocationPoolElement<CComponentParamOutPhotoDetail> {
public:
    void Clear() override;
    bool Write(KdSerializerObject& object) const override;
    void Read(const KdSerializerObject& object) override;
    float GetPosX() const override { return m_x; }
    float GetPosY() const override { return m_y; }
    void SetPosX(float x) override { m_x = x; }
    void SetPosY(float y) override { m_y = y; }

private:
    float m_x = 0.0f;
    float m_y = 0.0f;
};
