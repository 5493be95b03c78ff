// A gesture asked in abstract terms (a control kind, a direction, a user
// command) turned into up to three input patterns of the pattern manager
// suited to the device in use, driven together and answering as one. The
// platform class builds mouse and keyboard patterns when those are the
// device. A pattern that cannot be had (every instance of its type held) is
// left out.
#pragma once

#include <cstdint>

class CInputPatternRef {
public:
    static constexpr int32_t kMaxPatterns = 3;
    static constexpr int32_t kKindCount = 17;

    enum Kind : int32_t {
        kSensorTranslation = 0,
        kSensorRotation,
        kSensorShake,
        kTranslation,
        kSelection,
        kSelectionMenu,
        kRotation,
        kButton,
        kButtonAnyUser,
        kValidationMenu,
        kCancelMenu,
        kQteButton,
        kQteTranslation,
        kQteSensorShake,
        kMultipleChoice,
        kValidationManipulation,
        kTranslationWithSelectionControl,
    };

    static const char* const InputPatternRefKindNames[kKindCount];

    CInputPatternRef() = default;
    // Gives the held patterns back.
    virtual ~CInputPatternRef();
    CInputPatternRef(const CInputPatternRef&) = delete;
    CInputPatternRef& operator=(const CInputPatternRef&) = delete;

    // The direction now held for "Translation" (right stick) and "Selection" (left stick), else -1.
    virtual int32_t GetHeldDirection(const char* kindName);

    // Gives back what the reference held, then builds the patterns of the
    // kind, direction and command (names not in their tables count as none).
    // Answers the number of patterns held.
    int32_t Set(const char* kindName, const char* directionName, const char* commandName);
    // Gives every held pattern back; kind, direction and command become none.
    void Clear();
    void Start();
    void Stop();
    void Update();
    void NotifyActivity(bool flag);
    void DrawDebug(int32_t x, int32_t y);
    void SetTimeRequired(float seconds);
    void SetAccelerationRequired(float value);
    void SetTolerance(float value);
    void SetSpeedLimit(float value);
    void SetAngleRequired(float radians);

    bool IsSucceeded() const;
    bool HasBegun() const;
    bool HasEnded() const;
    // The first matched pattern's channel is the command's (an unbound command never is).
    bool IsSucceededWithCommand(int32_t command) const;
    bool IsSucceededInDirection(int32_t direction) const;
    // The first matched pattern's detected direction, -1 when none matched.
    int32_t GetSucceededDirection() const;

    int32_t GetCount() const { return m_count; }
    // The control device a held pattern was built for, -1 outside.
    int32_t GetDevice(int32_t index) const;
    int32_t GetHandle(int32_t index) const;
    int32_t GetKind() const { return m_kind; }
    const char* GetKindName() const;
    const char* GetDirectionName() const;
    const char* GetCommandName() const;
    // The button guide's input code and direction code of the first held
    // pattern; both left unchanged for types the guide has no icon for.
    void GetGuideIcon(int32_t& inputCode, int32_t& directionCode) const;
    // The guide's direction code of a pattern direction, -1 for none.
    static int32_t GetGuideDirection(int32_t direction);

protected:
    // Builds the pad's patterns of the stored kind.
    virtual void Build();
    // Acquires a pattern of the type and sets it up; left out when none is free.
    void AddPattern(int32_t type, int32_t direction, int32_t command, int32_t stick, int32_t device);

    int32_t m_kind = -1;
    int32_t m_directionIndex = -1;
    int32_t m_command = -1;

private:
    struct Held {
        int32_t handle = -1;
        int32_t device = -1;
    };
    // The first held pattern matched this frame, or -1.
    int32_t FirstMatched() const;

    Held m_held[kMaxPatterns];
    int32_t m_count = 0;
};

// Chooses the patterns of the device in use: the pad's, or the mouse and
// arrow keys with keyboard and mouse.
class CInputPatternRefWin32 : public CInputPatternRef {
public:
    static CInputPatternRefWin32* Create() { return new CInputPatternRefWin32(); }

    int32_t GetHeldDirection(const char* kindName) override;

protected:
    void Build() override;
};
