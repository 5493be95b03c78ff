/*
 * Runs the game's sound manager and checks what its players and channels end up doing. The
 * start-to-exit test builds its own manager; the others take one from the GameSoundTest fixture
 * and steer it through the fixture's host (window state, screen stack) and mini-game screen. A
 * change of the window state is seen on the next frame, so Frames comes between setting it and
 * reading its effect. Arrays of volumes and curves go by player slot: voice, BGM, ambience,
 * ambience effects, global, second BGM, effects. The last two tests run a script machine beside
 * the manager, for the finished event and the natives.
 */
#include "framework/media/QORVSoundManager.h"

#include "framework/core/KdDictionary.h"
#include "framework/core/KdSerializer.h"
#include "framework/media/CSoundPlayerAmbienceSFX.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "platform/sound/Fmod.h"
#include "tests/framework/media/GameSoundTestSupport.h"
#include "tests/framework/script/GameMachineFixture.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

using soundtest::GameSoundTest;
using Volumes = std::array<float, QORVSoundManager::kSlotCount>;

// The settings in slot order, so one comparison covers every player and a value that lands on the
// wrong slot shows up.
Volumes VolumeSettings(const QORVSoundManager& sound)
{
    Volumes volumes{};
    for (int32_t slot = 0; slot < QORVSoundManager::kSlotCount; ++slot)
        volumes[size_t(slot)] = sound.GetPlayer(slot)->GetVolumeSetting();
    return volumes;
}

// The balance curve of each slot. At the 0.5 setting an effect without a row of its own plays at
// the curve's value: a curve of 0.4 gives a channel volume of 0.4.
Volumes Curves(const QORVSoundManager& sound)
{
    Volumes curves{};
    for (int32_t slot = 0; slot < QORVSoundManager::kSlotCount; ++slot)
        curves[size_t(slot)] = sound.GetPlayer(slot)->GetCurve();
    return curves;
}

// Sets each player directly, so the partner rule of LoadVolumes plays no part and every slot
// starts from the same known value.
void SetAllVolumes(QORVSoundManager& sound, float volume)
{
    for (int32_t slot = 0; slot < QORVSoundManager::kSlotCount; ++slot)
        sound.GetPlayer(slot)->SetVolume(volume);
}

} // namespace

TEST(QORVSoundManager, TheGameManagerRunsTheSoundSystemFromStartToExit)
{
    // Time moves by 40 ms a step. The clock is declared ahead of the manager, so it is destroyed
    // after it.
    soundtest::StepClock clock(40.0f);
    QORVSoundManager sound;
    EXPECT_EQ(QORVSoundManager::GetInstance(), &sound);
    // The constructor only registers the instance; the sound system exists from Start to
    // CloseSystem.
    EXPECT_EQ(sound.GetSystem(), nullptr);
    sound.Start();
    ASSERT_NE(sound.GetSystem(), nullptr);
    EXPECT_NE(sound.GetSoundPool(), nullptr);
    sound.Update();
    sound.Update();
    double milliseconds = 0.0;
    sound.GetSystem()->getClock(&milliseconds);
    // Two updates of 40 ms each have reached the system's own clock: 2 * 40 = 80.
    EXPECT_DOUBLE_EQ(milliseconds, 80.0);

    // The exit stops and closes; the shutdown's release that may follow is
    // safe, and so is a second exit.
    sound.StopAll();
    sound.CloseSystem();
    EXPECT_EQ(sound.GetSystem(), nullptr);
    sound.Release();
    sound.StopAll();
    sound.CloseSystem();
    // There is no system any more at this point, so Update has to do nothing, and it must not
    // start the manager again.
    sound.Update();
    EXPECT_FALSE(sound.IsStarted());
}

TEST_F(GameSoundTest, StartMakesTheSevenPlayersWithOnlyTheEffectsPlayerRunning)
{
    struct Expected {
        const char* name;
        bool subFolder;
        int loop; // -1: a multiple player, whose loop is per play
    };
    // Indexed by slot. Two names occur twice: "BGM" in slots 1 and 5, "Ambience" in slots 2 and 3,
    // where the first plays one sound and the second several. A balance row goes by name, so it
    // reaches both players of a pair.
    const Expected expected[QORVSoundManager::kSlotCount] = {
        {"Voice", true, 0},  {"BGM", false, 1}, {"Ambience", true, 1}, {"Ambience", true, -1},
        {"Global", true, 0}, {"BGM", false, 1}, {"SFX", true, -1},
    };
    for (int32_t slot = 0; slot < QORVSoundManager::kSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        const KdSoundPlayer* player = m_sound->GetPlayer(slot);
        ASSERT_NE(player, nullptr);
        EXPECT_STREQ(player->GetName(), expected[slot].name);
        EXPECT_EQ(player->HasSubFolder(), expected[slot].subFolder);
        EXPECT_EQ(player->GetVolumeSetting(), 0.5f);
        EXPECT_EQ(player->GetFadeTime(), 1000.0f);
        EXPECT_NE(player->FindGroup(""), nullptr) << "the group list exists";
        // The cast below is unchecked, so it is right only for the slots that hold a single-sound
        // player. The -1 entries keep the multiple players, slots 3 and 6, out of it.
        if (expected[slot].loop >= 0) {
            const auto* one = static_cast<const KdSoundPlayerOne*>(player);
            EXPECT_EQ(one->GetLoop(), expected[slot].loop == 1);
            EXPECT_TRUE(one->IsPaused()) << "started paused";
        }
    }
    // The slot just past the end answers null and is not read from the array.
    EXPECT_EQ(m_sound->GetPlayer(QORVSoundManager::kSlotCount), nullptr);

    // The paused music player starts when a screen plays its sound.
    KdSoundPlayerOne* bgm = m_sound->GetBGMPlayer();
    EXPECT_TRUE(bgm->Play("Theme"));
    EXPECT_FALSE(bgm->IsPaused());

    // The common effects: loaded streamed into "Common", gone with the group.
    m_sound->LoadCommonSFX();
    KdSoundPlayerMultiple* sfx = m_sound->GetSFXPlayer();
    for (const char* name : {"Menu_Change", "Menu_Validate", "MiniGameInteraction_Default_Change"})
        EXPECT_NE(sfx->FindSound(name, "Common"), nullptr) << name;
    // The last argument chooses the group: true plays from "Common", false from the group of the
    // topmost screen that has one.
    EXPECT_NE(m_sound->PlaySFX("Menu_Validate", false, true), nullptr);
    m_sound->UnloadCommonSFX();
    EXPECT_FALSE(m_sound->HasSFXGroup("Common"));
    // Find looks for a record that is playing, FindSound for a sound that is loaded. Unloading has
    // to end both, or a record would go on with a sound that is gone.
    EXPECT_EQ(sfx->Find("Menu_Validate", "Common"), nullptr) << "what played from it stopped";
    EXPECT_EQ(m_sound->PlaySFX("Menu_Validate", false, true), nullptr);
}

TEST_F(GameSoundTest, BalanceRowsSetThePlayersCurvesAndTrimSingleEffects)
{
    const char* const header = "Player\tSound\tValue\r\n";
    struct Case {
        const char* label;
        std::string rows;
        Volumes curves;
        float changeVolume; // the channel volume of "Menu_Change"
    };
    // A curve of 0.5 is the neutral one that a player has without a row. The cases share one
    // manager, so a case expecting it after "a row per player" also proves that LoadBalance drops
    // the curves of the table before.
    const Volumes linear{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    // The effect's channel volume is the player's curve times the trim of the effect's own row, at
    // the 0.5 setting. With no trim it is the curve, 0.5 or the 0.4 of the SFX row; a trim of 0.8
    // gives 0.5 * 0.8 = 0.4, and 0.6 gives 0.3. Of two rows for the same effect the first counts.
    // A cell that is no number, is nan or is negative, or a row cut short, leaves the neutral
    // values in place.
    const Case cases[] = {
        {"no rows", "", linear, 0.5f},
        {"an ambience row", "Ambience\t\t0.3\r\n", {0.5f, 0.5f, 0.3f, 0.3f, 0.5f, 0.5f, 0.5f}, 0.5f},
        {"a row per player",
         "BGM\t\t0.7\r\nVoice\t\t0.2\r\nGlobal\t\t0.9\r\nSFX\t\t0.4\r\n",
         {0.2f, 0.7f, 0.5f, 0.5f, 0.9f, 0.7f, 0.4f},
         0.4f},
        {"an effect row", "SFX\tMenu_Change\t0.8\r\n", linear, 0.4f},
        {"the first of two rows", "SFX\tMenu_Change\t0.6\r\nSFX\tMenu_Change\t0.8\r\n", linear, 0.3f},
        {"an unknown player and damaged values",
         "Piano\t\t0.1\r\nSFX\tMenu_Change\tloud\r\nAmbience\t\tnan\r\nBGM\t\t-2\r\nVoice\r\n", linear, 0.5f},
    };
    m_sound->LoadCommonSFX();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The table has to be on disk before LoadBalance, which reads it anew for each case.
        WriteFeatureTable("SoundBalance", header + c.rows);
        m_sound->LoadBalance();
        ASSERT_NE(m_sound->GetBalanceTable(), nullptr);
        EXPECT_EQ(Curves(*m_sound), c.curves);
        // Started after the load, so its channel volume comes from this case's table.
        KdSoundPlayed* played = m_sound->PlaySFX("Menu_Change", false, true);
        ASSERT_NE(played, nullptr);
        EXPECT_FLOAT_EQ(ChannelVolume(played), c.changeVolume);
        EXPECT_FLOAT_EQ(m_sound->GetBalance("SFX", "Menu_Validate"), 1.0f) << "no row: the base rule";
        // Ends the effect, so the next case measures one started under its own table.
        m_sound->StopSFX("Menu_Change", true);
    }
    m_sound->UnloadBalance();
    EXPECT_EQ(m_sound->GetBalanceTable(), nullptr);
    // The table was held by the dictionary manager, so a count of zero shows that the unload gave
    // it back and did not just forget the pointer.
    EXPECT_EQ(KdDictionaryManager::GetInstance()->GetCount(), 0u);
    EXPECT_FLOAT_EQ(m_sound->GetBalance("SFX", ""), 0.5f);
}

TEST_F(GameSoundTest, VolumesAreSavedWithTheOptionsAndLoadedBackOntoTheirPlayers)
{
    // Voice, BGM, SFX and ambience: the written players, then the others
    // take the values of their partners on load.
    m_sound->GetVoicePlayer()->SetVolume(0.1f);
    m_sound->GetBGMPlayer()->SetVolume(0.2f);
    m_sound->GetSFXPlayer()->SetVolume(0.3f);
    m_sound->GetAmbiencePlayer()->SetVolume(0.4f);
    uint8_t buffer[1024] = {};
    KdSerializer writer(32, 1024, 0, 256);
    ASSERT_TRUE(writer.BeginWrite(buffer, sizeof buffer, 1, 256));
    ASSERT_TRUE(m_sound->SaveVolumes(writer));
    ASSERT_TRUE(writer.EndWrite());

    // Puts every player back to 0.5, so the values checked after the load can only come from the
    // buffer.
    m_sound->ResetVolumes();
    EXPECT_EQ(VolumeSettings(*m_sound), (Volumes{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    KdSerializer reader(32, 1024, 0, 256);
    ASSERT_EQ(reader.BeginRead(buffer, sizeof buffer), 1);
    m_sound->LoadVolumes(reader);
    // Four volumes were written and seven are set. The global player (slot 4) takes the voice's
    // 0.1, the second music player (slot 5) the BGM's 0.2, and the ambience effects (slot 3) the
    // ambience's 0.4. Those three still stood at 0.5 when the volumes were saved, so the values
    // come from the load itself.
    EXPECT_EQ(VolumeSettings(*m_sound), (Volumes{0.1f, 0.2f, 0.4f, 0.4f, 0.1f, 0.2f, 0.3f}));

    // A section written by another version: what is absent or no volume
    // keeps the current setting.
    struct Field {
        const char* object;
        const char* field;
        float value;
    };
    // A NaN compares false with both ends of the range, so a check that only looks for values
    // below 0 or above 1 would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* label;
        const char* section;
        std::vector<Field> fields;
        Volumes volumes;
    };
    // Differs from the 0.5 default and from every value in the cases, so a slot that still reads k
    // was not written by the load.
    const float k = 0.125f;
    // The range is closed: 0.0 and 1.0 are taken, while 2.0, -0.5 and NaN leave the player alone.
    // A field counts only under its full name in the sound manager's section, so "Volume" is
    // passed over, and so is a rightly named field in the dialog's section. The music value
    // reaches slots 1 and 5 together.
    const Case cases[] = {
        {"only the music",
         "SoundManagerSection",
         {{"BGMPlayer", "BGMPlayerVolume", 0.2f}},
         {k, 0.2f, k, k, k, 0.2f, k}},
        {"a field under another name",
         "SoundManagerSection",
         {{"VoicePlayer", "Volume", 0.9f}, {"SFXPlayer", "SFXPlayerVolume", 0.0f}},
         {k, k, k, k, k, k, 0.0f}},
        {"values that are no volume",
         "SoundManagerSection",
         {{"VoicePlayer", "VoicePlayerVolume", 2.0f},
          {"BGMPlayer", "BGMPlayerVolume", -0.5f},
          {"AmbiencePlayer", "AmbiencePlayerVolume", nan},
          {"SFXPlayer", "SFXPlayerVolume", 1.0f}},
         {k, k, k, k, k, k, 1.0f}},
        {"no section of the sound manager",
         "ComponentDialogSection",
         {{"Parameters", "BGMPlayerVolume", 0.9f}},
         {k, k, k, k, k, k, k}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        uint8_t saved[1024] = {};
        KdSerializer out(32, 1024, 0, 256);
        ASSERT_TRUE(out.BeginWrite(saved, sizeof saved, 1, 256));
        // The section is opened with its number of objects, and the loop below adds one object for
        // each field.
        KdSerializerSection* section = out.BeginSection(c.section, uint32_t(c.fields.size()));
        ASSERT_NE(section, nullptr);
        for (const Field& field : c.fields)
            ASSERT_TRUE(section->AddObject(field.object)->WriteFloat(field.field, field.value));
        ASSERT_TRUE(out.EndWrite());
        // Set after the buffer is written and just before it is read, so nothing but LoadVolumes
        // can move a slot away from k.
        SetAllVolumes(*m_sound, k);
        KdSerializer in(32, 1024, 0, 256);
        ASSERT_EQ(in.BeginRead(saved, sizeof saved), 1);
        m_sound->LoadVolumes(in);
        // An exact comparison, which a NaN in any slot would fail, since NaN is not equal even to
        // itself.
        EXPECT_EQ(VolumeSettings(*m_sound), c.volumes);
    }
}

TEST_F(GameSoundTest, TheInactiveWindowMutesEveryPlayerAndAScriptMuteOutlivesIt)
{
    m_sound->LoadCommonSFX();
    KdSoundPlayed* effect = m_sound->PlaySFX("Menu_Change", true, true);
    KdSoundPlayerOne* bgm = m_sound->GetBGMPlayer();
    ASSERT_TRUE(bgm->Play("Theme"));
    Frames(1);
    EXPECT_FLOAT_EQ(ChannelVolume(effect), 0.5f);
    EXPECT_FLOAT_EQ(ChannelVolume(bgm->GetCurrentSlot()), 0.5f);

    // The script's mute is kept per slot, apart from the mute of the inactive window. A player
    // sounds again only when neither asks for silence.
    m_sound->SetScriptMute(QORVSoundManager::kSlotBgm, true);
    EXPECT_FLOAT_EQ(ChannelVolume(bgm->GetCurrentSlot()), 0.0f) << "the script's mute acts at once";
    m_host.inactive = true;
    Frames(1);
    for (int32_t slot = 0; slot < QORVSoundManager::kSlotCount; ++slot)
        EXPECT_TRUE(m_sound->GetPlayer(slot)->IsMuted()) << slot;
    EXPECT_FLOAT_EQ(ChannelVolume(effect), 0.0f);

    // Activated again: the next frame restores every volume but the one the
    // script muted, which stays muted until the script says otherwise.
    m_host.inactive = false;
    Frames(1);
    EXPECT_FLOAT_EQ(ChannelVolume(effect), 0.5f);
    EXPECT_FLOAT_EQ(ChannelVolume(bgm->GetCurrentSlot()), 0.0f);
    EXPECT_TRUE(m_sound->IsScriptMuted(QORVSoundManager::kSlotBgm));
    // More frames with the window active: the restore must not lift the script's mute later on
    // either.
    Frames(3);
    EXPECT_TRUE(bgm->IsMuted());
    m_sound->SetScriptMute(QORVSoundManager::kSlotBgm, false);
    // The volume is read after a frame here, while the muting above was checked with no frame
    // between.
    Frames(1);
    EXPECT_FLOAT_EQ(ChannelVolume(bgm->GetCurrentSlot()), 0.5f);
}

TEST_F(GameSoundTest, EffectsPlayInTheGroupOfTheTopmostScreenThatHasOne)
{
    KdSoundPlayerMultiple* sfx = m_sound->GetSFXPlayer();
    // No screen on the stack has a group: nothing is loaded or played.
    m_host.stack = {"PopUp", "", "WorldInteraction"};
    EXPECT_EQ(m_sound->GetContextSFXGroup(), nullptr);
    EXPECT_EQ(m_sound->LoadSFX("Puzzle_Click", false), nullptr);
    EXPECT_EQ(m_sound->PlaySFX("Puzzle_Click", false, false), nullptr);
    EXPECT_EQ(sfx->Find("Puzzle_Click", ""), nullptr) << "never in the default group";
    // With no group there is nothing to ask about, and the answer is false. A caller can't take
    // false to mean that the effect is playing.
    EXPECT_FALSE(m_sound->IsSFXStopped("Puzzle_Click", false));

    sfx->AddGroup("WorldInteraction");
    sfx->AddGroup("Notepad");
    // The stack lists the topmost screen first. "PopUp" has no group and is passed over, so the
    // search goes down to "WorldInteraction"; once "Notepad" lies on top, its group wins although
    // the other still exists.
    EXPECT_STREQ(m_sound->GetContextSFXGroup(), "WorldInteraction");
    m_host.stack = {"Notepad", "PopUp", "WorldInteraction"};
    EXPECT_STREQ(m_sound->GetContextSFXGroup(), "Notepad");
    EXPECT_NE(m_sound->LoadSFX("Puzzle_Click", false), nullptr);
    KdSoundPlayed* played = m_sound->PlaySFX("Puzzle_Click", false, false);
    ASSERT_NE(played, nullptr);
    EXPECT_STREQ(played->GetCurrentGroupName(), "Notepad");
    // The record is lent to the effect while it plays and goes back when the effect stops.
    EXPECT_TRUE(played->IsBorrowed());
    EXPECT_FALSE(m_sound->IsSFXStopped("Puzzle_Click", false));
    m_sound->StopPlayedSFX(played);
    EXPECT_TRUE(m_sound->IsSFXStopped("Puzzle_Click", false));
    // Stopping gives up only the playing record. The sound stays loaded in the group until
    // UnloadSFX, which the last check here covers.
    EXPECT_EQ(sfx->Find("Puzzle_Click", "Notepad"), nullptr);
    m_sound->UnloadSFX("Puzzle_Click", false);
    EXPECT_EQ(sfx->FindSound("Puzzle_Click", "Notepad"), nullptr);

    // The ambience effects' player plays plain sounds by name too.
    EXPECT_EQ(m_sound->PlayAmbienceSFX("Manor_Door", false), nullptr) << "no such sound";
}

namespace {

// Both routines of the trigger take the same two arguments from the stack, so each must store two
// before it closes. take2 answers true, which accepts the event. keep2 puts the first argument
// into got0 (the player's name), the second into got1 (the sound's name), and adds one to pings.
const char* const ListenPack = R"(
machine Listen
  property int pings
  property string got0
  property string got1
  trigger OnSoundFinished @take2 @keep2
end
global Listen sceSound autonew
code
take2:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
keep2:
  open
  local string a
  store a
  local string b
  store b
  this
  load a
  store got0
  this
  load b
  store got1
  this
  load pings
  int 1
  add
  store pings
  close
  return
)";

} // namespace

TEST_F(GameSoundTest, OnSoundFinishedIsRaisedForTheMiniGameScreensEffectsOnly)
{
    qorvtest::GameMachine vm;
    ASSERT_TRUE(vm.LoadSource(ListenPack));
    vm.ResetAllMachines(false);
    vm.SetGlobalActive("sceSound", true);
    qorvtest::FakeHost machines;
    // The sound manager is never handed the machine itself; the fake host is what leads to it.
    machines.m_game = &vm;
    KdLSInstance* listener = vm.Global("sceSound");
    ASSERT_NE(listener, nullptr);
    // A string property holds a handle, which the machine turns into the string. No string reads
    // as empty text, so a missing event fails a comparison and not a pointer.
    const auto text = [&](const char* property) {
        KdLSString* string = vm.GetString(listener->GetPropertyByName(property));
        return std::string(string ? string->GetText() : "");
    };

    m_sound->LoadCommonSFX();
    KdSoundPlayerMultiple* sfx = m_sound->GetSFXPlayer();
    sfx->AddGroup("MiniGameInteraction");
    sfx->AddGroup("WorldInteraction");
    struct Case {
        const char* label;
        const char* group;
        bool finishWanted;
        int pings;
    };
    // The event needs both the mini-game screen's own group and a screen that is not finishing.
    // The same sound is played each time, so only the group and the flag can make the difference.
    const Case cases[] = {
        {"the mini-game screen's effect", "MiniGameInteraction", false, 1},
        {"a common effect", "Common", false, 0},
        {"another screen's effect", "WorldInteraction", false, 0},
        {"the mini-game screen, finishing", "MiniGameInteraction", true, 0},
    };
    // The machine starts its counter at its own "no value".
    int32_t pings = listener->GetPropertyByName("pings");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_miniGame.finishWanted = c.finishWanted;
        ASSERT_NE(sfx->Play("Puzzle_Click", false, c.group), nullptr);
        Frames(10); // 200 ms: the effect ends and its record goes back
        EXPECT_EQ(sfx->Find("Puzzle_Click", c.group), nullptr);
        pings += c.pings;
        EXPECT_EQ(listener->GetPropertyByName("pings"), pings);
    }
    // Only the first case raised the event, so these are still its arguments.
    EXPECT_EQ(text("got0"), "SFX");
    EXPECT_EQ(text("got1"), "Puzzle_Click");

    // A looping effect stopped by hand, or an ambience effect, raises nothing.
    m_miniGame.finishWanted = false;
    ASSERT_NE(sfx->Play("Puzzle_Click", true, "MiniGameInteraction"), nullptr);
    // A plain effect ends within these ten frames, as the cases above show; the looping one is
    // still there to be stopped by hand.
    Frames(10);
    sfx->Stop("Puzzle_Click", "MiniGameInteraction");
    EXPECT_EQ(listener->GetPropertyByName("pings"), pings);
    // Without the screen no event is raised either.
    QORVSoundManager::SetMiniGameScreen(nullptr);
    ASSERT_NE(sfx->Play("Puzzle_Click", false, "MiniGameInteraction"), nullptr);
    Frames(10);
    EXPECT_EQ(listener->GetPropertyByName("pings"), pings);
}

namespace {

// The script's view of the native class: names without bodies, which the registered natives
// answer. A name that is misspelt here or in a step can't be called.
const char* const SoundManagerPack = R"(
extern class SoundManager
  method LoadSFX
  method UnloadSFX
  method PlaySFX
  method PlayAmbienceSFX
  method PlayOnceSFX
  method StopSFX
  method SetSFXVolume
  method GetSFXVolume
  method SetSFXPitch
  method IsSFXPlaying
  method SetGameAmbiencePlayerMute
  method SetGameBGMPlayerMute
  method SetGameAmbienceSFXPlayerMute
end
global SoundManager sound autonew
)";

} // namespace

TEST_F(GameSoundTest, TheScriptNativesWorkOnTheScreensGroup)
{
    // Installed before the machine is made and its source loaded. The entry is not the machine's
    // own and stays until it is set to null at the end of the test.
    QORVSoundManager::InstallRegistrar();
    EXPECT_EQ(KdLSNativeRegistrars::Get(KdLSNativeRegistrar_SoundManager),
              &QORVSoundManager::RegisterNatives);
    qorvtest::GameMachine vm;
    ASSERT_TRUE(vm.LoadSource(SoundManagerPack));
    vm.ResetAllMachines(false);
    KdLSInstance* instance = vm.Global("sound");
    ASSERT_NE(instance, nullptr);
    // Calls a method and names what it left on the value stack: "none" if the stack is no higher
    // than before, otherwise the popped value with its type, such as "float 0.25". The second look
    // at the top proves that the arguments and the result are all gone, so no step disturbs the
    // next.
    const auto call = [&](const char* method, const std::vector<qorvtest::Arg>& args) {
        const int32_t top = vm.GetValueStack().GetTop();
        EXPECT_TRUE(qorvtest::CallWith(vm, instance, method, args)) << method;
        std::string result = vm.GetValueStack().GetTop() > top ? qorvtest::PopAsText(vm) : "none";
        EXPECT_EQ(vm.GetValueStack().GetTop(), top) << method;
        return result;
    };
    using qorvtest::Arg;
    struct Step {
        const char* method;
        std::vector<Arg> args;
        const char* result;
    };
    // No screen has a group yet: nothing happens and the queries answer 0.
    const Step withoutGroup[] = {
        {"LoadSFX", {Arg::T("Puzzle_Click")}, "none"},
        {"PlaySFX", {Arg::T("Puzzle_Click"), Arg::B(true)}, "none"},
        {"PlayOnceSFX", {Arg::T("Puzzle_Click"), Arg::B(true)}, "none"},
        {"IsSFXPlaying", {Arg::T("Puzzle_Click")}, "bool false"},
        {"SetSFXVolume", {Arg::T("Puzzle_Click"), Arg::F(0.25f)}, "none"},
        {"GetSFXVolume", {Arg::T("Puzzle_Click")}, "float 0"},
        {"SetSFXPitch", {Arg::T("Puzzle_Click"), Arg::F(2.0f)}, "none"},
        {"StopSFX", {Arg::T("Puzzle_Click")}, "none"},
        {"UnloadSFX", {Arg::T("Puzzle_Click")}, "none"},
    };
    for (const Step& step : withoutGroup)
        EXPECT_EQ(call(step.method, step.args), step.result) << step.method;
    // No playing record was taken by any of the calls, so the group check comes before a record is
    // lent.
    EXPECT_EQ(m_sound->GetSFXPlayer()->GetHighestUsedSlot(), -1);

    m_host.stack = {"Notepad"};
    m_sound->GetSFXPlayer()->AddGroup("Notepad");
    // The steps build on each other, so their order matters. PlayOnceSFX meets an effect that
    // already plays and leaves it as it is, which the volume still at 0.25 shows. The music is
    // muted and then unmuted, so the later call decides.
    const Step withGroup[] = {
        {"LoadSFX", {Arg::T("Puzzle_Click")}, "none"},
        {"PlaySFX", {Arg::T("Puzzle_Click"), Arg::B(true)}, "none"},
        {"IsSFXPlaying", {Arg::T("Puzzle_Click")}, "bool true"},
        {"SetSFXVolume", {Arg::T("Puzzle_Click"), Arg::F(0.25f)}, "none"},
        {"GetSFXVolume", {Arg::T("Puzzle_Click")}, "float 0.25"},
        {"SetSFXPitch", {Arg::T("Puzzle_Click"), Arg::F(2.0f)}, "none"},
        {"PlayOnceSFX", {Arg::T("Puzzle_Click"), Arg::B(true)}, "none"},
        {"GetSFXVolume", {Arg::T("Puzzle_Click")}, "float 0.25"},
        {"StopSFX", {Arg::T("Puzzle_Click")}, "none"},
        {"IsSFXPlaying", {Arg::T("Puzzle_Click")}, "bool false"},
        {"PlayAmbienceSFX", {Arg::T("Manor_Door"), Arg::B(false)}, "none"},
        {"SetGameAmbiencePlayerMute", {Arg::B(true)}, "none"},
        {"SetGameBGMPlayerMute", {Arg::B(true)}, "none"},
        {"SetGameAmbienceSFXPlayerMute", {Arg::B(true)}, "none"},
        {"SetGameBGMPlayerMute", {Arg::B(false)}, "none"},
    };
    for (const Step& step : withGroup) {
        EXPECT_EQ(call(step.method, step.args), step.result) << step.method;
        // Checked inside the loop because the channel has to be playing; the StopSFX step a little
        // later ends it.
        if (std::string(step.method) == "SetSFXPitch") {
            const KdSound* click = m_sound->GetSFXPlayer()->FindSound("Puzzle_Click", "Notepad");
            ASSERT_NE(click, nullptr);
            float frequency = 0.0f;
            click->GetChannel()->getFrequency(&frequency);
            // The pitch is a factor on the sound's default frequency, so 2.0 doubles it.
            EXPECT_FLOAT_EQ(frequency, 2.0f * click->GetDefaultFrequency());
        }
    }
    EXPECT_TRUE(m_sound->IsScriptMuted(QORVSoundManager::kSlotAmbience));
    EXPECT_FALSE(m_sound->IsScriptMuted(QORVSoundManager::kSlotBgm));
    EXPECT_TRUE(m_sound->IsScriptMuted(QORVSoundManager::kSlotAmbienceSfx));
    // StopSFX ended the playing but kept the sound loaded; only UnloadSFX below removes it.
    EXPECT_NE(m_sound->GetSFXPlayer()->FindSound("Puzzle_Click", "Notepad"), nullptr);
    EXPECT_EQ(call("UnloadSFX", {Arg::T("Puzzle_Click")}), "none");
    EXPECT_EQ(m_sound->GetSFXPlayer()->FindSound("Puzzle_Click", "Notepad"), nullptr);
    // Takes the natives out of the shared table, so machines made by later tests do not get them.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_SoundManager, nullptr);
}
