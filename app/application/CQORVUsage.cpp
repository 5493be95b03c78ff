/*
 * Recognises a request for help among the arguments and writes the help page. The page is fixed
 * text around two lists, the commands from PApplicationScript and the settings from
 * KdBootSettings, so those lists follow their own tables. IsAsked prints nothing itself; the
 * caller decides when to call Print.
 */
#include "app/application/CQORVUsage.h"

#include <cstring>

#include "app/debug/PApplicationScript.h"
#include "framework/core/KdBootSettings.h"

bool CQORVUsage::IsAsked(int32_t argumentCount, const char* const* arguments)
{
    // The scan begins at index 0; a null array answers false, and null entries are passed over.
    for (int32_t i = 0; arguments && i < argumentCount; ++i) {
        // The whole argument must match, so "--help=1" is not a request for help.
        if (arguments[i] &&
            (std::strcmp(arguments[i], "-h") == 0 || std::strcmp(arguments[i], "--help") == 0))
            return true;
    }
    return false;
}

void CQORVUsage::Print(FILE* out)
{
    std::fputs("Usage: qorv [Key=Value ...] [@commands.cmd]\n"
               "\n"
               "Runs the game headless (nothing is shown). Without a command file the frames are paced to\n"
               "the frame rate until Ctrl+C (SIGINT) or SIGTERM ends the run; a command file plays one\n"
               "command a frame as fast as it can.\n"
               "\n"
               "Arguments:\n"
               "  -h, --help       this page\n"
               "  @file            a command file (the first one is played; it may stand anywhere)\n"
               "  Key=Value        a boot setting (below); an unknown key or a value that does not read\n"
               "                   cleanly is told by a warning line\n"
               "  A file \"sampleArg.txt\" in the working folder replaces every argument (the log says so).\n"
               "\n"
               "Command-file commands, one a line, written Name(argument):\n",
               out);
    int32_t count = 0;
    const PApplicationScript::CommandInfo* commands = PApplicationScript::GetKnownCommands(count);
    for (int32_t i = 0; i < count; ++i) {
        char left[64];
        // Name and argument are joined first so that they can be padded as one column. "Quit()"
        // has 6 characters and gets 18 spaces of padding; a text over 24 pushes its meaning to the
        // right, and one over 63 is cut.
        std::snprintf(left, sizeof left, "%s(%s)", commands[i].name, commands[i].argument);
        std::fprintf(out, "  %-24s %s\n", left, commands[i].meaning);
    }
    std::fputs(
        "  A badly formed or unknown command, or a file that cannot be read, ends the run with status\n"
        "  1; the message names the file and the line.\n"
        "\n"
        "Boot settings:\n",
        out);
    // The table goes to the same stream, which keeps it under the heading just written.
    KdBootSettings::PrintTable(out);
    // This part is not drawn from any table, so a change to the folders, variables or exit status
    // has to be repeated here by hand.
    std::fputs(
        "\n"
        "Environment:\n"
        "  QORV_DATA_ROOT   the data root when DataRoot= is not given\n"
        "  XDG_DATA_HOME    the per-user data folder (else $HOME/.local/share), below which the saves go\n"
        "\n"
        "Where things go:\n"
        "  data root        DataRoot=, else $QORV_DATA_ROOT, else GameRoot beside the program\n"
        "  saves            SaveRoot=, else <per-user data folder>/Velkrand/Quindarrow/\n"
        "  log              standard error, one line a message: \"<level>: <subsystem>: <text>\"\n"
        "  pictures         the file RenderFrame names, relative to the working folder\n"
        "\n"
        "Exit status: 0 for a normal end (Quit(), a signal, the game's own end); 1 when the run fails.\n",
        out);
}
