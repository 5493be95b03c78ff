// One use of a component: which component plays, what it is given (its
// parameter in), what it answered (its parameter out) and whether the answer
// counted. Steps come from the component manager's pool of 256; scripts see
// them as "StepComponent".
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"

class CComponent;
class CComponentParamIn;
class CComponentParamOut;
class KdLSInstance;
class KdSerializerObject;

class CStepComponent : public KdAllocationPoolElement<CStepComponent> {
public:
    // The status: not played, ended and not yet judged (counts as won), lost, won.
    static constexpr int32_t kNotPlayed = -2;
    static constexpr int32_t kEnded = -1;
    static constexpr int32_t kLost = 0;
    static constexpr int32_t kWon = 1;

    CStepComponent() = default;
    CStepComponent(const CStepComponent&) = delete;
    CStepComponent& operator=(const CStepComponent&) = delete;

    // A reset step from the manager's pool; null (logged) when none is left.
    static CStepComponent* Allocate();
    // Back to the pool (the parameters are the component's to give back).
    static void Free(CStepComponent* step);

    // No component, no parameters, id -1, flag 0, visible, not locked, then ResetResult.
    void Reset();
    // Not played, and the parameter out cleared.
    void ResetResult();
    // Not played, and the parameter out reset (keeping a multiple result's attempts).
    void Forget();

    bool GetWin() const { return m_status == kWon || m_status == kEnded; }
    void SetWin(bool flag) { m_status = flag ? kWon : kLost; }
    bool IsGameplay() const;

    // The parameter in's block (and its lines), layout letter, duration,
    // script instance and function name.
    void SetParamIn(const char* blockName, const char* layout, float duration, KdLSInstance* instance,
                    const char* function);
    void LoadPictures();
    void UnloadPictures();

    // "Status", then the parameter out's fields, into the object.
    bool Save(KdSerializerObject& object) const;
    // "Status" (0 when the object has none), then the parameter out's fields.
    void Load(const KdSerializerObject& object);

    CComponent* GetComponent() const { return m_component; }
    void SetComponent(CComponent* component) { m_component = component; }
    CComponentParamIn* GetParamIn() const { return m_paramIn; }
    void SetParamIn(CComponentParamIn* parameter) { m_paramIn = parameter; }
    CComponentParamOut* GetParamOut() const { return m_paramOut; }
    void SetParamOut(CComponentParamOut* parameter) { m_paramOut = parameter; }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    int32_t GetStatus() const { return m_status; }
    void SetStatus(int32_t status) { m_status = status; }
    int32_t GetFlag() const { return m_flag; }
    void SetFlag(int32_t flag) { m_flag = flag; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool flag) { m_visible = flag; }
    bool IsLocked() const { return m_lock; }
    void SetLock(bool flag) { m_lock = flag; }

private:
    CComponent* m_component = nullptr;
    CComponentParamIn* m_paramIn = nullptr;
    CComponentParamOut* m_paramOut = nullptr;
    int32_t m_id = -1;
    int32_t m_status = kNotPlayed;
    int32_t m_flag = 0;
    bool m_visible = true;
    bool m_lock = false;
};
