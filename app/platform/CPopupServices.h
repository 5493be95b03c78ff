// The shared pop-up in which the platform screens show an error or relay a
// statistics question: shown with a mode (0 Ok, 1 YesNo, 2 Question), a
// message text id and a pop-up id, and started on the context tree at
// layer 7 by the menus that own it. Without it nothing is shown, and the
// screens go on as if it had been answered.
#pragma once

#include <cstdint>

class CPopupServices {
public:
    enum Mode : int32_t { kModeOk = 0, kModeYesNo = 1, kModeQuestion = 2 };

    virtual ~CPopupServices() = default;
    virtual void Play(int32_t mode, const char* messageId, const char* popupId) = 0;
    // A question with the answer ids to choose from (up to four) and a text
    // shown apart from the message (a container name; may be null). The
    // choice is read back with GetChosenAnswer once the pop-up has closed.
    virtual void PlayQuestion(int32_t mode, const char* messageId, const char* popupId,
                              const char* const* answers, int32_t answerCount, const char* detail)
    {
        (void)answers;
        (void)answerCount;
        (void)detail;
        Play(mode, messageId, popupId);
    }
    // The answer id of the last question; null when none was chosen.
    virtual const char* GetChosenAnswer() const { return nullptr; }

    static void Install(CPopupServices* services) { s_services = services; }
    static CPopupServices* Get() { return s_services; }

private:
    static inline CPopupServices* s_services = nullptr;
};
