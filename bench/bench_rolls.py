# The rolls the benchmarks play: a melody over every note value, dynamics level and four octaves,
# with rests, at tempo 300; and the roll file that holds a list of events.
import random
import struct

NOTES = "\t1Q2WE4R5T6YU8I9OP-[=]\\\r"
QUARTER = 60 / 300


def write_roll(path, events, tempo=300):
    head = b"Bench".ljust(11, b"\0") + b"12-20-26".ljust(9, b"\0") + struct.pack("<Hh", tempo, 0)
    open(path, "wb").write(head + b"".join(events) + bytes([0, 0, 0, 26]))


def melody(seconds, seed=12):
    """The start event, then notes and rests lasting `seconds` at tempo 300."""
    rng = random.Random(seed)
    events, length, i = [b" ;CF"], 0.0, 0
    while length < seconds:
        value = "ZXCVB"[i % 5]
        note = " " if i % 7 == 6 else rng.choice(NOTES)
        events.append((note + "KL;'`"[i % 5 if i % 3 else 2] + value + "SDFG"[(i // 5) % 4]).encode("latin-1"))
        length += QUARTER * 4 / (16, 8, 4, 2, 1)["ZXCVB".index(value)]
        i += 1
    return events
