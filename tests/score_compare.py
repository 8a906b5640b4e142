#!/usr/bin/python3
# Compares rolls as `velmaro info --json` tells them with the MIDI files that a notation program
# exported from their scores (read with mido): the same pitches, and the same onsets and
# durations in quarter notes, note for note. Arguments: INFO.json EXPORT.mid, pair after pair.
# Prints one line per difference and exits 1 if there is any.
import json
import sys

import mido


def from_info(path):
    notes, at = [], 0.0
    for e in json.load(open(path))["events"]:
        if not e["played"]:
            continue
        quarters = 4.0 / e["note_value"]
        if not e["rest"]:
            notes.append((at, e["midi_note"], quarters))
        at += quarters
    return notes


def from_midi(path):
    song = mido.MidiFile(path)
    notes = []
    for track in song.tracks:
        now, sounding = 0, {}
        for msg in track:
            now += msg.time
            if msg.type == "note_on" and msg.velocity > 0:
                sounding[msg.note] = now
            elif msg.type in ("note_on", "note_off") and msg.note in sounding:
                start = sounding.pop(msg.note)
                notes.append((start, msg.note, now - start))
    # Ends are let go a little early by some players: durations to the nearest 64th note.
    step = song.ticks_per_beat / 16.0
    return sorted((round(s / step) / 16.0, n, round(d / step) / 16.0) for s, n, d in notes)


failed = False
for info, exported in zip(sys.argv[1::2], sys.argv[2::2]):
    want, got = from_info(info), from_midi(exported)
    if len(want) != len(got):
        print("%s: %d notes, %s: %d" % (info, len(want), exported, len(got)))
        failed = True
    for i, (w, g) in enumerate(zip(want, got)):
        if w != g:
            print("%s: note %d is (onset, pitch, quarters) %s, %s has %s" % (info, i + 1, w, exported, g))
            failed = True
print("compared", len(sys.argv[1:]) // 2, "rolls")
sys.exit(1 if failed else 0)
