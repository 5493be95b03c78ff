// Application command files: a text of frame commands, one run per idle
// frame, for automated runs ("Animate(0.5) RenderFrame(out.bmp) Quit()").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PApplication;

// The whole file in memory, terminated, with a read cursor.
class PApplicationScriptBuffer {
public:
    // False when the file cannot be read.
    bool Load(const char* fileName);
    void LoadText(const std::string& text);
    bool IsLoaded() const { return m_loaded; }

    // "file:line" of the command at the cursor ("line n" for a text).
    std::string GetPlace() const;

protected:
    std::vector<char> m_text; // the file and a terminating zero
    std::string m_fileName;
    size_t m_cursor = 0;
    // The line of m_lineAt, counted from 1; moved forward as commands run.
    size_t m_lineAt = 0;
    int32_t m_line = 1;
    bool m_loaded = false;

    // Counts the lines up to position (never behind the last count).
    void CountLinesTo(size_t position);
    void SkipByteOrderMark();
};

class PApplicationScript : public PApplicationScriptBuffer {
public:
    // Runs with the application and the argument; answers the step's answer.
    using Handler = bool (*)(PApplication* application, const char* argument);
    static constexpr int32_t kNameLength = 59;

    explicit PApplicationScript(PApplication* application) : m_application(application) {}

    void Register(const char* name, Handler handler);
    // Runs the next command; false at the end of the text, for a malformed
    // or unknown command, or when the command answers false.
    bool RunNext();
    int32_t GetCommandCount() const { return static_cast<int32_t>(m_commands.size()); }

    // A command of the files, with its argument and what it does as the
    // usage page shows them.
    struct CommandInfo {
        const char* name;
        Handler handler;
        const char* argument;
        const char* meaning;
    };
    // The commands every command file knows, in their registration order.
    static const CommandInfo* GetKnownCommands(int32_t& count);

    // The seven commands.
    static bool RenderFrame(PApplication* application, const char* fileName);
    static bool Animate(PApplication* application, const char* seconds);
    static bool Keypress(PApplication* application, const char* character);
    static bool Mousepress(PApplication* application, const char* position);
    static bool StartFrame(PApplication* application, const char* argument);
    static bool CollectProfile(PApplication* application, const char* argument);
    static bool Quit(PApplication* application, const char* argument);

    // Writes a 24-bit bottom-up BMP of the render interface's framebuffer;
    // false, with a message naming the file, when it cannot.
    static bool SaveFramebuffer(PApplication* application, const char* fileName);
    // A frame command counts once the application's background loads have
    // finished; a load still running at the watchdog ends the run, failed.
    static bool WaitForBackgroundLoads(PApplication* application, const char* command);
    // "file:line: " of the command running now, for the commands' own
    // messages ("" when none runs).
    static std::string RunningPlace();

private:
    struct Command {
        Handler handler;
        char name[kNameLength + 1];
    };
    std::vector<Command> m_commands;
    PApplication* m_application;
    bool m_started = false;
};

// Loads the file and registers the commands in their order.
class PApplicationScriptProxy : public PApplicationScript {
public:
    PApplicationScriptProxy(PApplication* application, const char* fileName);
};
