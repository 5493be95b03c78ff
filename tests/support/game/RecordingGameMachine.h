// The real game machine for the game's tests, with what it does recorded in
// order: the events raised through it ("event OnLoad"), the triggers they
// matched ("trigger AppMain::OnLoad"), and the console prints ("print text").
// Matched triggers run at once; packs come from the assembler. Each entry
// keeps the thread it was recorded on.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "framework/script/KdLSVirtualMachineQORV.h"

namespace qorvtest {

class RecordingGameMachine : public KdLSVirtualMachineQORV {
public:
    RecordingGameMachine(int32_t stringCount = 64, int32_t instanceCount = 256)
        : KdLSVirtualMachineQORV(stringCount, instanceCount, false)
    {
    }

    // Assembles and loads the pack; false, with the message in error, when refused.
    bool LoadSource(const std::string& source, std::string& error);
    // The instance a global holds, null when none.
    KdLSInstance* Global(const char* name);

    // Raises the event with the texts as its trigger parameters, as the
    // contexts do, and runs the matched trigger; true when one matched.
    bool Raise(const char* eventName, const std::vector<std::string>& parameters = {});
    // Offers the event to the instance a global holds (and its listeners)
    // alone, whatever the routing and whether it is active; true when a trigger matched and ran.
    bool CallOn(const char* globalName, const char* eventName,
                const std::vector<std::string>& parameters = {});

    void ContinueTrigger(bool runNow) override;
    void Print(const char* text) override;

    const std::vector<std::string>& GetRecord() const { return m_record; }
    // The thread of each entry of the record, in the same order.
    const std::vector<std::thread::id>& GetRecordThreads() const { return m_threads; }
    void ClearRecord()
    {
        m_record.clear();
        m_threads.clear();
    }

private:
    void Record(std::string entry);

    std::vector<std::string> m_record;
    std::vector<std::thread::id> m_threads;
};

} // namespace qorvtest
