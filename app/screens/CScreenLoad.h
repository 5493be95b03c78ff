// The loading screen shown while a context loads or unloads: three types
// (0 "HLoad" with hints, 1 "ILogo", 2 the logos then "HLoad") of which one
// is current.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class CScreenLoadTypeAbstract;

class CScreenLoad : public KdSingleton<CScreenLoad> {
public:
    static constexpr int32_t kTypeCount = 3;
    enum Type : int32_t { kTypeLoad = 0, kTypeLogo = 1, kTypeCombined = 2 };

    CScreenLoad();
    ~CScreenLoad() override;

    // Index 2 combines types 1 and 0 (made first when missing); the others
    // are made on their user interface through the installed services.
    // False when the index is out of range or the type cannot be made.
    bool CreateType(int32_t index);
    void DeleteType(int32_t index);
    bool IsTypeValid(int32_t index) const;
    // Out-of-range indices are refused and leave the current type.
    void SetCurrentType(int32_t index);
    int32_t GetCurrentType() const { return m_currentType; }
    void SetSkipAllowed(int32_t index, bool flag);
    void SetInfoEnabled(bool flag);

    void Show();
    void Hide();
    bool IsShown() const { return m_shown != 0; }
    // The current type's answer; true when it does not exist, so that
    // nobody waits for a screen that cannot be shown.
    bool IsDone() const;

    virtual void Update();
    virtual void Render();

    CScreenLoadTypeAbstract* GetType(int32_t index) const;

private:
    CScreenLoadTypeAbstract* Current() const { return GetType(m_currentType); }

    CScreenLoadTypeAbstract* m_types[kTypeCount] = {nullptr, nullptr, nullptr};
    uint8_t m_shown = 0;
    int32_t m_currentType = 0;
};
