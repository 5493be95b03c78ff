// What the dialogue stage reads back from the player that borrows it (the
// mini-game player): the steps whose lines it gathers clips and pictures
// for, the step shown now, the step whose first line places the characters,
// the interlocutor, and whether the player runs. The player fills it and
// hands it to the stage for the time of its use.
#pragma once

#include <cstdint>

class CStepComponent;
class CStepComponentGroup;

class IStageDialogSource {
public:
    static constexpr int32_t kOwnStepCount = 3;

    virtual ~IStageDialogSource() = default;
    // The player's step group; null when none.
    virtual CStepComponentGroup* GetStepGroup() const = 0;
    // Own step 0 (theme question), 1 (intro) or 2 (extro); null when absent.
    virtual CStepComponent* GetOwnStep(int32_t index) const = 0;
    virtual CStepComponent* GetShownStep() const = 0;
    virtual CStepComponent* GetFirstDialogStep() const = 0;
    // "" when the player has none.
    virtual const char* GetCurrentInterlocutor() const = 0;
    // The player's context state is 1 (running).
    virtual bool IsRunning() const = 0;
};
