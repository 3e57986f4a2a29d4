#!/usr/bin/python3
# Makes the demo game's music and sounds: the title theme as a MIDI file (mido), the village's
# music and the field's wind as Ogg Vorbis with loop tags, and the sound effects as WAV (sox).
# Run from this folder: /usr/bin/python3 make_sounds.py (needs sox and oggenc).
import os
import subprocess
import tempfile

import mido

RATE = 22050
for folder in ("BGM", "BGS", "SE"):
    os.makedirs(folder, exist_ok=True)


def sox(*args):
    subprocess.run(["sox", "-q", *args], check=True)


# Title theme: a melody over a walking bass and held chords, 8 bars of 4/4 at 100 beats a minute.
def title_theme(path):
    mid = mido.MidiFile(ticks_per_beat=480)
    beat = 480
    chords = [(60, 64, 67), (57, 60, 64), (53, 57, 60), (55, 59, 62)] * 2
    melody = [76, 74, 72, 74, 76, 76, 76, None, 74, 74, 74, None, 76, 79, 79, None,
              76, 74, 72, 74, 76, 76, 76, 76, 74, 74, 76, 74, 72, None, None, None]
    tracks = []
    for channel, program, volume in ((0, 73, 100), (1, 48, 70), (2, 32, 90)):  # flute, strings, bass
        t = mido.MidiTrack()
        if channel == 0:
            t.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(100), time=0))
            t.append(mido.MetaMessage("track_name", name="Title", time=0))
        t.append(mido.Message("program_change", channel=channel, program=program, time=0))
        t.append(mido.Message("control_change", channel=channel, control=7, value=volume, time=0))
        tracks.append(t)
    wait = 0
    for note in melody:
        if note is None:
            wait += beat
            continue
        tracks[0].append(mido.Message("note_on", channel=0, note=note, velocity=96, time=wait))
        tracks[0].append(mido.Message("note_off", channel=0, note=note, velocity=0, time=beat))
        wait = 0
    for chord in chords:
        for i, n in enumerate(chord):
            tracks[1].append(mido.Message("note_on", channel=1, note=n, velocity=60, time=0))
        for i, n in enumerate(chord):
            tracks[1].append(mido.Message("note_off", channel=1, note=n, velocity=0, time=4 * beat if i == 0 else 0))
        root = chord[0] - 24
        for k, n in enumerate((root, root + 7, root + 12, root + 7)):
            tracks[2].append(mido.Message("note_on", channel=2, note=n, velocity=90, time=0))
            tracks[2].append(mido.Message("note_off", channel=2, note=n, velocity=0, time=beat))
    for t in tracks:
        t.append(mido.MetaMessage("end_of_track", time=0))
        mid.tracks.append(t)
    mid.save(path)


# Village music: a plucked tune of 16 half-beats, an intro bar before the loop.
def village_music(path):
    notes = ["C4", "E4", "G4", "E4", "F4", "A4", "C5", "A4", "G4", "B4", "D5", "B4", "C5", "G4", "E4", "G4"]
    with tempfile.TemporaryDirectory() as tmp:
        parts = []
        intro = os.path.join(tmp, "intro.wav")
        sox("-n", "-r", str(RATE), "-c", "1", "-b", "16", intro, "synth", "1.2", "pluck", "C3", "fade", "0", "1.2", "0.8", "vol", "0.5")
        parts.append(intro)
        for i, n in enumerate(notes):
            f = os.path.join(tmp, "n%02d.wav" % i)
            sox("-n", "-r", str(RATE), "-c", "1", "-b", "16", f, "synth", "0.3", "pluck", n, "vol", "0.6")
            parts.append(f)
        wav = os.path.join(tmp, "village.wav")
        sox(*parts, "-b", "16", wav)
        intro_samples = int(1.2 * RATE)
        loop_samples = int(0.3 * RATE) * len(notes)
        subprocess.run(["oggenc", "-Q", "-q", "2", "-c", "LOOPSTART=%d" % intro_samples,
                        "-c", "LOOPLENGTH=%d" % loop_samples, "-o", path, wav], check=True)


# Field background sound: wind, brown noise swelling slowly, looped whole.
def wind(path):
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "wind.wav")
        sox("-n", "-r", str(RATE), "-c", "1", "-b", "16", wav, "synth", "4", "brownnoise", "tremolo", "0.5", "60",
            "lowpass", "800", "vol", "0.5", "fade", "0.05", "4", "0.05")
        subprocess.run(["oggenc", "-Q", "-q", "1", "-c", "LOOPSTART=0", "-c", "LOOPLENGTH=%d" % (4 * RATE),
                        "-o", path, wav], check=True)


def effect(path, *synth):
    sox("-n", "-r", str(RATE), "-c", "1", "-b", "16", path, *synth)


title_theme("BGM/Title.mid")
village_music("BGM/Village.ogg")
wind("BGS/Wind.ogg")
effect("SE/Decide.wav", "synth", "0.08", "square", "880", "vol", "0.3", "fade", "0", "0.08", "0.03")
effect("SE/Cursor.wav", "synth", "0.04", "square", "1320", "vol", "0.2")
effect("SE/Cancel.wav", "synth", "0.12", "square", "440-220", "vol", "0.3", "fade", "0", "0.12", "0.05")
effect("SE/Chest.wav", "synth", "0.35", "pluck", "C5", "pluck", "E5", "delay", "0", "0.1", "vol", "0.5")
effect("SE/Door.wav", "synth", "0.25", "brownnoise", "lowpass", "400", "fade", "0", "0.25", "0.2", "vol", "0.8")
effect("SE/Save.wav", "synth", "0.6", "sine", "1046", "sine", "1568", "delay", "0", "0.15", "fade", "0", "0.6", "0.4", "vol", "0.4")
effect("SE/Join.wav", "synth", "0.5", "pluck", "G4", "pluck", "C5", "delay", "0", "0.15", "vol", "0.5")
