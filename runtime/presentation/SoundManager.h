// The sound manager (`Game_SoundManager`): music (BGM), background sound (BGS) and sound effects
// (SE) by their rows of the system database or by file name, with fades, tempo, the sound-effect
// channels, the sound command and MIDI music through the outside MIDI library.
//
// Kinds: 0 BGM, 1 BGS, 2 SE; the sounds of kind k are the rows of system database type k + 1
// (item 0 file name, 1 volume %, 2 tempo %, 3 loop position in ms or, for MIDI, the key shift).
// The shell runs GameSound_UpdateFrame once per game frame, after the pictures.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

struct Game_SoundChannelEntry {
  int32_t handle = 0;   // -1: a delayed stop of the channel
  int32_t delay = 0;    // frames left; -1 once started
  int32_t channel = 0;  // 0: the database handle itself; other ids play a duplicate
};

struct Game_SoundManager {
  std::map<int32_t, int32_t> dbHandles[3];
  std::map<int32_t, int32_t> baseFrequencies;
  std::map<int32_t, int32_t> loopStartSamples;
  std::map<int32_t, int32_t> loopEndSamples;
  int32_t bgmFadingHandle = 0;
  int32_t bgmHandle = 0;
  int32_t bgsFadingHandle = 0;
  int32_t bgsHandle = 0;
  int32_t bgmFadeLeft = -1;
  int32_t bgsFadeLeft = -1;
  int32_t bgmFadeTotal = -1;
  int32_t bgsFadeTotal = -1;
  int32_t bgmVolume = 100;
  int32_t bgsVolume = 100;
  int32_t bgmTempo = 100;
  int32_t bgsTempo = 100;
  int32_t bgmPreviousVolume = 0;
  int32_t bgmFadingVolume = 0;
  int32_t bgsPreviousVolume = 0;
  int32_t bgsFadingVolume = 0;
  int32_t bgmFadeFromVolume = 0;
  int32_t bgsFadeFromVolume = 0;
  std::list<Game_SoundChannelEntry> seChannels;
  std::vector<int32_t> midiState;
  bool bgmIsMidi = false;
  bool bgmFadingIsMidi = false;
  int32_t seLoadedCount = 0;
  bool midiScanned = false;
  int32_t midiListNumber = 0;
  std::vector<int32_t> staleSeHandles;
  double volumeFactor = 2.5;
  // The cap on loaded sound effects: the clock (sixtieths of a second, advanced by the frame
  // update) and, per effect handle, when it was loaded or last played.
  int64_t seClock = 0;
  std::map<int32_t, int64_t> seLastUse;
};

// The one manager; copies (a saved game state keeps one) leave the file-name tables alone.
extern Game_SoundManager SoundManager;
// Path ("Data/" + name) to handle: [0] BGM and BGS, [1] SE. Kind k uses [k / 2].
extern std::map<std::string, int32_t> GameSound_FileHandles[2];

// ---- Tables and loading ------------------------------------------------------------------------
void GameSound_Construct();
void GameSound_Destroy();
// The sound files told as not playing are told again (each is told once a run).
void GameSound_ForgetToldFiles();
// `GameSound_Destroy` under the name the runtime's global destructor uses.
void GameSound_StopAll();
void GameSound_SizeTables();
int32_t GameSound_ResetTables();
bool GameSound_LoadFromDb(int32_t kind, int32_t number);
void GameSound_LoadFile(int32_t kind, int32_t number, const std::string& fileName);
void GameSound_ReadLoopPoints(int32_t handle, const uint8_t* image, size_t size);
void GameSound_PreloadAll();
void GameSound_ReleaseStale(int32_t kind, int32_t handle);
bool GameSound_ReleaseEntry(int32_t kind, int32_t number);
bool GameSound_ReleaseAll(bool releaseAll);
// The three sound-entry counts of the system information: data count of type k + 1 minus 10.
void GameSound_SetupEntryCounts();
// Empties the sound-effect channel lists (a loaded game starts without them).
void GameSound_ClearChannelLists();
// The names of the entries that hold a handle (system database, string item 0) and the paths
// held in the two file-name tables, for the test-play overlay.
void GameSound_LoadedNames(std::vector<std::string>* entryNames, std::vector<std::string>* fileNames);
// The MIDI state of a BGM number; 0 for a number outside the table.
int32_t GameSound_MidiStateOf(int32_t number);

// ---- Play, the command and the frame -----------------------------------------------------------
void GameSound_Play(int32_t kind, int32_t number, int32_t fade, int32_t start, int32_t channel);
int32_t GameSound_RunCommand(int32_t kind, int32_t fade, int32_t loop, int32_t volume, int32_t tempo,
                             int32_t start, const std::string& nameText);
void GameSound_StopSeChannels(int32_t channel);
void GameSound_PlaySystemSe(int32_t number);
// The per-frame update: fades, the MIDI volume and the sound-effect channels.
void GameSound_UpdateFrame();
// The title reset's rebuild: stop all three kinds, three updates, every handle deleted, a fresh
// manager with sized tables and one update.
void GameSound_Rebuild();
// The number to play a restored song by (kind 0 music, 1 background sound): a song that was
// played by file name (-3, or a row set aside for file names) is registered again in the first
// such row of its kind, from the file name and the three numbers the system state keeps; with no
// file name nothing plays (-1). Any other number is returned as it is.
int32_t GameSound_RegisterPlayingFile(int32_t kind, int32_t number);
// After a map sound by file name: the kind's entry volume takes the last command's volume.
void GameSound_TakeLastCommandVolume(int32_t kind);
// After a map sound: the kind's fade ends at once at master x entry volume / 100.
void GameSound_SetMapSoundVolumes(int32_t kind);

// ---- The outside MIDI library ------------------------------------------------------------------
// Loads the MIDI library at start-up (the game data asks for MIDI): resolves its entry points,
// opens the device (device setting 0: device -1, else -1100) and feeds its sound into the
// library's mixer. A missing library shows the start-up message and leaves MIDI off.
void GameSound_LoadMidiLibrary(int32_t deviceSetting);
// Has the MIDI library start reading its sound font before it is loaded, when the caller waits
// anyway: the load then finds it read.
void GameSound_PrepareMidiLibrary();
// 1 after a successful load; 0 before and when the library was missing.
int32_t GameSound_MidiAvailable();
// Closes the device and forgets the library (shutdown, tests).
void GameSound_UnloadMidiLibrary();
void GameSound_CreateMidiWrapper();
void GameSound_MidiClearList();
// The MIDI player's play position and the length of the playing song's list entry, in ms.
int32_t GameSound_MidiPlayPosition();
int32_t GameSound_MidiLength();
// Entry points of the MIDI library; each does nothing when its entry point is absent.
void GameSound_MidiPlay(int32_t listNumber, int32_t startMs, int32_t keyShift);
void GameSound_MidiStop();
void GameSound_MidiPause();
void GameSound_MidiRestart();
void GameSound_MidiSetTempo(float factor);
void GameSound_MidiSetVolume(int32_t volume);
// What the MIDI library made of a file given to it: taken, no Standard MIDI File, more events than
// it takes, or more than the decoded media have room left for.
enum class GameSound_MidiAdded { Taken, NotSmf, TooManyEvents, NoRoom, Ended };
GameSound_MidiAdded GameSound_MidiAddFromMemory(const void* image, int32_t size, int32_t listNumber);
void GameSound_MidiDeleteItem(int32_t listNumber);
