// The configuration keys the game reads, each beside the default its reader
// passes when the key is missing.
#pragma once

#include <cstdint>

namespace CConfigKeys {

constexpr const char* kFolder = "Dictionary/Feature";
// CConfigManager::LoadTables compares names with strcmp, so a file called "config.txt" would not
// match this one.
constexpr const char* kFileName = "Config.txt";

// Seconds the application context may take to load.
constexpr const char* ApplicationMaxLoadTime = "ApplicationMaxLoadTime";
// In seconds, unlike the ScreenLoadInfo durations below, which are in milliseconds.
constexpr float ApplicationMaxLoadTimeDefault = 10.0f;
// HUD variants, comma-separated.
constexpr const char* CarouselUIList = "CarouselUIList";
// Entries are separated by a bare comma without spaces. Only this list has an "H" entry; the two
// below have three entries.
constexpr const char* CarouselUIListDefault = "C,H,L,R";
constexpr const char* PhotoDetailUIList = "PhotoDetailUIList";
constexpr const char* PhotoDetailUIListDefault = "C,L,R";
constexpr const char* ProfilerUIList = "ProfilerUIList";
constexpr const char* ProfilerUIListDefault = "C,L,R";
constexpr const char* StageComponentPlayerBackGenerator = "StageComponentPlayer_BackGenerator";
// A string literal lives for the whole run, so a reader may keep this pointer, whereas a text
// found in a table lasts only until the tables are unloaded.
constexpr const char* StageComponentPlayerBackGeneratorDefault = "Render";
constexpr const char* StageComponentBackEmissivePreBlurFactor = "StageComponentBack_EmissivePreBlurFactor";
constexpr float StageComponentBackEmissivePreBlurFactorDefault = 0.5f;
// The doubled "Blur" belongs to the key. Lookup goes by this text, so a respelling that the table
// does not share would quietly give the default.
constexpr const char* StageComponentBackEmissivePostBlurBlurFactor =
    "StageComponentBack_EmissivePostBlurBlurFactor";
constexpr float StageComponentBackEmissivePostBlurBlurFactorDefault = 0.5f;
constexpr const char* TalkComponentDefaultDelay = "TalkComponent_DefaultDelay";
constexpr float TalkComponentDefaultDelayDefault = 0.0f;
constexpr const char* ComponentDialogAutoNextDialog = "ComponentDialog_AutoNextDialog";
// For boolean keys CConfigManager takes only the text "0" as false; even "false" in a table reads
// as true.
constexpr bool ComponentDialogAutoNextDialogDefault = false;
constexpr const char* ComponentPhotoDetailTalkActive = "ComponentPhotoDetail_TalkActive";
constexpr bool ComponentPhotoDetailTalkActiveDefault = false;
constexpr const char* ComponentNotepadListSizeOffset = "ComponentNotepadList_SizeOffset";
constexpr int32_t ComponentNotepadListSizeOffsetDefault = 5;
constexpr const char* BackWorldEmissiveFactor = "BackWorld_EmissiveFactor";
constexpr float BackWorldEmissiveFactorDefault = 0.5f;
// The key itself ends in "ByDefault", which is why the constant holding its default ends in
// "DefaultDefault".
constexpr const char* IndicationAllBuyableByDefault = "Indication_AllBuyableByDefault";
constexpr bool IndicationAllBuyableByDefaultDefault = false;
// Read without default: the reader starts from false and keeps it when missing.
constexpr const char* QORVCutscenePlayerDialogVoiceEnabled = "QORVCutscenePlayer_DialogVoiceEnabled";
// Milliseconds of the loading screen's information animation.
constexpr const char* ScreenLoadInfoAppearDuration = "ScreenLoadInfoAppearDuration";
// The three duration defaults are half a second, 5 seconds and 2 seconds, 7500 milliseconds
// together.
constexpr float ScreenLoadInfoAppearDurationDefault = 500.0f;
constexpr const char* ScreenLoadInfoWaitDuration = "ScreenLoadInfoWaitDuration";
constexpr float ScreenLoadInfoWaitDurationDefault = 5000.0f;
constexpr const char* ScreenLoadInfoInvisibleDuration = "ScreenLoadInfoInvisibleDuration";
constexpr float ScreenLoadInfoInvisibleDurationDefault = 2000.0f;

} // namespace CConfigKeys
