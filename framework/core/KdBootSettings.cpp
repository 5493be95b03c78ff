/*
 * Holds the table of settings the program reads and serves it in three ways: lookup by exact key,
 * a check of whether a value suits its setting's kind, and a printed listing. KdBootManager uses
 * Find to bound integers and to report unlisted keys, and IsClean to warn about command-line
 * values. The table is constant and lives for the whole run, so pointers into it stay valid and
 * need no release.
 */
#include "framework/core/KdBootSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "framework/core/KdLog.h"

namespace {

using Kind = KdBootSetting::Kind;

// The largest animation scratch: 32-byte entries, 32 MiB in all.
constexpr int32_t kLargestProcessBuffer = 1 << 20;

// Each row gives the key, kind, default text, meaning and, for ProcessBufferSize alone, the
// bounds: 0 to 1 << 20 = 1048576 entries, which at 32 bytes each make 33554432 bytes. The default
// text is only printed; the default in force is the one each reader passes, so the two must be
// changed together. Bounds do act, since KdBootManager::GetInt clamps to them. The row order is
// the order of the listing.
const KdBootSetting kSettings[] = {
    // Places.
    {"DataRoot", Kind::Text, "$QORV_DATA_ROOT, else GameRoot beside the program",
     "the game data folder; a named one must exist"},
    {"SaveRoot", Kind::Text, "<per-user data folder>/Velkrand/Quindarrow", "where the saves go"},
    {"LogPath", Kind::Text, "<per-user data folder>/Velkrand/Quindarrow/Log.txt",
     "the log file's name kept for the OS manager (the log itself goes to standard error)"},
    {"InputScript", Kind::Text, "none",
     "a file of scripted keyboard, mouse and pad states per frame (platform/input/InputScriptedSource.h)"},
    // The run.
    {"Window", Kind::Text, "headless",
     "headless (nothing is shown), or sdl: a window with keyboard, mouse, pads and sound (make play)"},
    {"LogLevel", Kind::Level, "info", "the least severe log lines shown: error, warning or info"},
    {"RandomSeed", Kind::Integer, "the time", "the random seed (the log names the one used)"},
    {"BootUseThread", Kind::Flag, "1", "0 runs the boot job on the calling thread"},
    {"GlobalUseThreadLoading", Kind::Flag, "1", "0 loads contexts and scene files on the main thread"},
    {"FixedAnimationUpdateTime", Kind::Flag, "0", "1 steps the animation by one frame period a frame"},
    {"ProcessBufferSize", Kind::Integer, "4096", "entries of the animation scratch (32 bytes each)", 0,
     kLargestProcessBuffer},
    {"Shortcut", Kind::Flag, "0", "1 goes from the user state straight into the game area"},
    {"Shortcut_AreaGame_Context", Kind::Text, "none", "the context the game area's shortcut starts"},
    {"Shortcut_MiniGameInteraction_SceneId", Kind::Text, "none",
     "the mini-game the shortcut's mini-game interaction plays"},
    {"Shortcut_WorldInteraction_SceneId", Kind::Text, "none",
     "the world the shortcut's world interaction plays"},
    {"Shortcut_WorldInteraction_ViewId", Kind::Text, "none", "the view the shortcut's world enters first"},
    {"Shortcut_ComponentPlayerMiniGame_MiniGameId", Kind::Text, "none",
     "the mini-game the shortcut's mini-game player plays"},
    {"Shortcut_ComponentPlayerMiniGame_Interlocutor", Kind::Text, "None",
     "the interlocutor of the shortcut's mini-game player (None: none)"},
    {"Shortcut_ComponentPlayerMiniGame_StageId", Kind::Text, "none",
     "the dialogue stage of the shortcut's mini-game player"},
    {"DebugGameSaveName", Kind::Text, "GAME", "the save folder name of the game area"},
    // What is shown.
    {"DebugText", Kind::Flag, "0", "1 draws the status line of the debug text"},
    {"DebugConsole", Kind::Flag, "0", "1 keeps the debug text lines on screen"},
    {"DebugConsoleLog", Kind::Flag, "0", "1 writes the scripts' debug console prints to the log"},
    {"Profiler", Kind::Flag, "0", "1 draws the frame's update and drawing bars"},
    {"MessageEnabled", Kind::Flag, "0", "1 shows the work-in-progress box"},
    {"MessageText", Kind::Text, "WorkInProgress", "the work-in-progress box's text"},
    // Data.
    {"AssetMerged", Kind::Flag, "0", "1 reads data from one merged folder tree"},
    {"AssetPacked", Kind::Flag, "0", "1 reads data from packs"},
    {"BaseAssetPlatforms", Kind::Text, "<platform>-CrossPlatform", "the platform search list"},
    {"BaseAssetContents", Kind::Text, "Common", "the content search list"},
    {"BaseAssetGroups", Kind::Text, "Standard", "the group search list"},
    {"UseSystemLanguage", Kind::Flag, "1", "0 takes the language from UserLanguage"},
    {"UserLanguage", Kind::Text, "none", "the language when UseSystemLanguage=0"},
    {"UseSystemRegion", Kind::Flag, "1", "0 takes the region from UserRegion"},
    {"UserRegion", Kind::Text, "none", "the region when UseSystemRegion=0"},
    {"ProfileLoading", Kind::Flag, "0", "read by the loader, no effect yet"},
    {"ProfileFileExist", Kind::Flag, "0", "kept by the file manager, no effect yet"},
    {"KdDisplayErrorDialog", Kind::Flag, "1", "0 keeps a data load that fails from ending the run"},
    {"DeviceTypeMouse", Kind::Flag, "1",
     "0 binds the user commands to a pad instead of the keyboard and mouse"},
    // The game's switches.
    {"CheatCodeActive", Kind::Flag, "0", "1 tells the scripts that cheat codes are on"},
    {"DevCheatcodeActive", Kind::Flag, "0", "1 tells the scripts that developer cheat codes are on"},
    {"AlwaysWinComponentPlayerMiniGame", Kind::Flag, "0",
     "1 counts every step of a dialogue mini-game as won without asking its script"},
    {"PostRenderScene", Kind::Flag, "1", "0 turns the scenes' glow off: no scene makes its glow objects"},
    {"DemoEnabled", Kind::Flag, "0", "read, no effect yet"},
    {"AutoSaveLock", Kind::Flag, "0", "1 locks the automatic save"},
    {"ManualSaveGameWithStatistics", Kind::Flag, "0", "1 saves the statistics with a manual save"},
    {"Scenario_Active", Kind::Flag, "1", "0 keeps the game script machine from raising events"},
    {"Scenario_DebugActive", Kind::Flag, "0", "1 loads the debug form of the script packs"},
    {"Scenario_ConstructionTrackingEnabled", Kind::Flag, "0", "1 tracks script object construction"},
    {"LinkResolverActive", Kind::Flag, "0", "1 records the link texts of scene files"},
    {"GlobalSnapshotMemoryEnabled", Kind::Flag, "0", "read, no effect yet"},
    {"GlobalCompareDatabaseListEnabled", Kind::Flag, "1", "read, no effect yet"},
    {"GlobalLogMemoryUsageEnabled", Kind::Flag, "0", "read, no effect yet"},
};

// The text stands between angle brackets in the listing, as in "Profiler=<0|1>". With no default
// label, a compiler that checks enum switches can point out a newly added kind that has no case.
const char* KindText(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return "text";
    case Kind::Flag:
        return "0|1";
    case Kind::Integer:
        return "n";
    case Kind::Level:
        return "level";
    }
    return "";
}

} // namespace

// Case matters: "window" does not find "Window". The scan runs from the top, so if a key were
// listed twice the first row would count.
const KdBootSetting* KdBootSettings::Find(const char* key)
{
    if (!key)
        return nullptr;
    for (const KdBootSetting& setting : kSettings) {
        if (std::strcmp(setting.key, key) == 0)
            return &setting;
    }
    return nullptr;
}

const KdBootSetting* KdBootSettings::Begin()
{
    return std::begin(kSettings);
}

// One past the last row, to be compared with and not read.
const KdBootSetting* KdBootSettings::End()
{
    return std::end(kSettings);
}

// On failure why is set to a phrase that completes "the value ..." in the boot manager's warnings;
// it is a literal, so the caller must not free it. On success it is empty. A null value is judged
// as empty text, which passes for Text and fails for Flag and Integer.
bool KdBootSettings::IsClean(const KdBootSetting& setting, const char* value, const char*& why)
{
    why = "";
    if (!value)
        value = "";
    switch (setting.kind) {
    case Kind::Text:
        return true;
    case Kind::Flag:
        // Stricter than the reading itself: "true" and "00" fail here, yet KdBootManager::GetBool
        // takes both as on.
        if (std::strcmp(value, "0") == 0 || std::strcmp(value, "1") == 0)
            return true;
        why = "is not 0 or 1; any value but 0 turns it on";
        return false;
    case Kind::Integer: {
        char* end = nullptr;
        // strtoll sets errno on overflow but does not reset it on success, so a leftover ERANGE
        // would make a good number look out of range.
        errno = 0;
        const long long number = std::strtoll(value, &end, 10);
        // The first test catches empty text and text without digits, the second anything after the
        // number, such as "12x" or "0x10", where reading stops at the x. Leading blanks and a sign
        // are accepted by strtoll, so "+7" passes.
        if (end == value || *end != '\0') {
            why = "is not a decimal whole number";
            return false;
        }
        // ERANGE covers numbers too large even for long long; "3000000000" fits there and is
        // caught by the comparison with INT32_MAX.
        if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
            why = "is out of the 32-bit range";
            return false;
        }
        // Equal bounds mean none, the same rule as ReadBounded in the boot manager. The two must
        // agree, or a value could be clamped without a warning. With the limit of 1048576, that
        // number passes and 1048577 fails.
        if (setting.minimum != setting.maximum && (number < setting.minimum || number > setting.maximum)) {
            why = "is out of its bounds (qorv --help gives them)";
            return false;
        }
        return true;
    }
    case Kind::Level: {
        // Only whether the text parses matters here; the parsed level is dropped and the log's own
        // level is not set by this code.
        KdLog::Level level = KdLog::Level::Info;
        if (KdLog::ParseLevel(value, level))
            return true;
        why = "is not error, warning or info";
        return false;
    }
    }
    // A kind without a case above counts as clean.
    return true;
}

// Each setting takes two lines, the meaning on the second. The bounds appear only when they
// differ, as in "ProcessBufferSize=<n>  (default: 4096; 0 to 1048576)".
void KdBootSettings::PrintTable(FILE* out)
{
    for (const KdBootSetting& setting : kSettings) {
        std::fprintf(out, "  %s=<%s>  (default: %s", setting.key, KindText(setting.kind),
                     setting.defaultText);
        if (setting.minimum != setting.maximum)
            std::fprintf(out, "; %d to %d", static_cast<int>(setting.minimum),
                         static_cast<int>(setting.maximum));
        std::fprintf(out, ")\n      %s\n", setting.meaning);
    }
}
