#!/usr/bin/python3
# Reads a MIDI file with mido, an independent reader, and prints what a test compares:
#   division D / tempo US / meter N/D / key K / name TEXT / text TEXT / note NUMBER VELOCITY START_S END_S
# Times are mido's own, in seconds, from its tempo handling.
import sys
import mido

f = mido.MidiFile(sys.argv[1])
print("type", f.type)
print("division", f.ticks_per_beat)
now = 0.0
sounding = {}
notes = []
events = 0
for msg in f:
    now += msg.time
    if msg.is_meta:
        if msg.type == "set_tempo":
            print("tempo", msg.tempo)
        elif msg.type == "time_signature":
            print("meter %d/%d" % (msg.numerator, msg.denominator))
        elif msg.type == "key_signature":
            print("key", msg.key)
        elif msg.type == "track_name":
            print("name", msg.name)
        elif msg.type == "text":
            print("text", msg.text)
        continue
    events += 1
    if msg.type == "note_on" and msg.velocity > 0:
        sounding.setdefault(msg.note, []).append((now, msg.velocity))
    elif msg.type in ("note_off", "note_on"):
        start, velocity = sounding[msg.note].pop(0)
        notes.append((start, now, msg.note, velocity))
notes.sort()
for start, end, note, velocity in notes:
    print("note %d %d %.9f %.9f" % (note, velocity, start, end))
print("events", events)
print("end", "%.9f" % now)
