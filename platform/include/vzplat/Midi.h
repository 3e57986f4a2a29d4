// The outside MIDI player library ("SmfPlay4.dll") over FluidSynth: Standard MIDI Files kept in a
// list by number, one song at a time played by FluidSynth's file player on a General MIDI sound
// font, with a master tempo, volume and key shift. It has no audio driver: whoever owns the sound
// output pulls the mix with SMP4Render. Without a sound font every call works and the mix is
// silent. All functions may be called from any thread.
#pragma once

#include <cstdint>

namespace vzplat {

// Opens the synthesizer (device and window are ignored): 0, 1 when no sound font was found (silent),
// -1 when FluidSynth fails. A second open while open returns 0.
int SMP4OpenDevice(int device, void* window);
int SMP4CloseDevice();
// Loads a further sound font (DLS is not supported): 0, or -1.
int SMP4AddDlsW(const char16_t* path);
int SMP4AddDlsA(const char* path);
// Plays list entry listNumber from startMs with the key shifted by keyShift semitones (drums keep
// their keys); the song loops (one without length plays once and stops). Stops the song that
// played. 0, or -1 for an unknown entry.
int SMP4Play(int option, int listNumber, int startMs, int reserved, int keyShift);
int SMP4Stop(int mode);
int SMP4Pause();
int SMP4Restart();
// Tempo as a factor of the song's own (1.0); volume -127 (silent) to about 0 (full); pitch is a
// master transposition in semitones.
int SMP4SetMasterTempo(float factor);
int SMP4SetMasterVolume(int volume);
int SMP4SetMasterPitch(int semitones);
// Five int32: state (0 stopped, 1 playing, 2 paused), list number, position in ms, position in
// ticks, tempo factor in percent.
int SMP4GetPlayerStatus(void* record);
// Registers a Standard MIDI File under listNumber (replacing one there): 0, or -1 when the data is
// no Standard MIDI File (its header or a track chunk cut off, a division of 0, no track, or no
// event that sounds), kMidiTooManyEvents for a file of more than 500,000 events, kMidiNoRoom when
// the memory account refuses what it would hold, kMidiEnded when a pending end stopped the reading,
// kMidiTooLarge for a file of more than 16 MiB (read from a file). A track is read up to its first
// damaged event.
constexpr int kMidiNotSmf = -1;
constexpr int kMidiTooManyEvents = -2;
constexpr int kMidiNoRoom = -3;
constexpr int kMidiEnded = -4;
constexpr int kMidiTooLarge = -5;
int SMP4AddListFromFileW(const char16_t* path, int option, int listNumber);
int SMP4AddListFromFileA(const char* path, int option, int listNumber);
int SMP4AddListFromMemory(const void* image, int size, int option, int listNumber);
int SMP4DeleteListItem(int listNumber);
int SMP4ClearList();
// Writes up to capacity list numbers, ascending; returns how many entries the list has.
int SMP4EnumList(int* numbers, int capacity);
// Nine int32: format, length in ms, track count, division, length in ticks, note count, first
// tempo in microseconds per quarter, 0, 0. 0, or -1 for an unknown entry.
int SMP4GetSmfInformation(int listNumber, void* record);

// The layer's own: the rate the next open renders at (default 44100), and the mix of count stereo
// frames of signed 16-bit samples (silence while nothing plays or while paused): 0, or -1 when no
// device is open or the process is ending (frames are then left as they are).
int SMP4SetOutputRate(int rate);
int SMP4Render(int16_t* frames, int count);
// Starts reading the sound font for an open to come, at this rate, while the caller has time to
// spare: the open then takes what was read (an open at another rate reads it again). 0, 1 when no
// sound font is found (nothing starts), -1 for a rate out of range.
int SMP4PrepareDevice(int rate);
// The layer's own: the last sound font chosen that did not load (it does not open, is no SoundFont
// 2 file, or FluidSynth could not read it) and why, each cut to its size with a zero; 1 when there
// was one (told once), else 0. One named by VZ_SOUNDFONT that does not open gives way to the
// installed one.
int SMP4TakeSoundFontFailure(char* font, int fontSize, char* why, int whySize);
// The layer's own: what each song of the list holds (its copy and figures, and the player's copy of
// it and its events while it plays) is taken with `take` (nonzero: granted) when it is added and
// given back with `give` when it leaves the list; null: not counted. 0.
int SMP4SetMemoryAccount(int (*take)(long long bytes), void (*give)(long long bytes));

// Tests and benchmarks: the sound font the next open loads ("" searches the usual places;
// "-" finds none).
void Midi_SetSoundFontPath(const char* path);
// Tests: the master volume last set.
int Midi_MasterVolume();
// Tests: called inside every render while it holds the layer's lock (nullptr: none).
void Midi_SetRenderObserver(void (*observer)());

}  // namespace vzplat
