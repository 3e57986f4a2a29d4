#!/usr/bin/python3
# Remakes the MIDI fixtures with python3-mido.
#   chords.mid: 120 bpm, four piano chords of a quarter note each (2000 ms), then a tempo change
#               to 60 bpm and one more quarter (1000 ms): 3000 ms in all.
#   flute.mid:  one A4 (440 Hz) on a flute for two seconds: a pitch that zero crossings can count.
import mido

def chords():
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    meta = mido.MidiTrack()
    meta.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    meta.append(mido.MetaMessage('set_tempo', tempo=1000000, time=4 * 480))
    meta.append(mido.MetaMessage('end_of_track', time=480))
    notes = mido.MidiTrack()
    notes.append(mido.Message('program_change', program=0, channel=0, time=0))
    for root in (60, 65, 67, 60, 72):
        for i, k in enumerate((root, root + 4, root + 7)):
            notes.append(mido.Message('note_on', note=k, velocity=100, channel=0, time=0))
        for i, k in enumerate((root, root + 4, root + 7)):
            notes.append(mido.Message('note_off', note=k, velocity=0, channel=0, time=480 if i == 0 else 0))
    notes.append(mido.MetaMessage('end_of_track', time=0))
    f.tracks += [meta, notes]
    f.save('chords.mid')

def flute():
    f = mido.MidiFile(type=0, ticks_per_beat=480)
    t = mido.MidiTrack()
    t.append(mido.Message('program_change', program=73, channel=0, time=0))
    t.append(mido.Message('note_on', note=69, velocity=100, channel=0, time=0))
    t.append(mido.Message('note_off', note=69, velocity=0, channel=0, time=4 * 480))
    t.append(mido.MetaMessage('end_of_track', time=0))
    f.tracks.append(t)
    f.save('flute.mid')

chords()
flute()
