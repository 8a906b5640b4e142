#!/usr/bin/python3
# A MIDI client on the JACK server of JACK_DEFAULT_SERVER, through RtMidi, for the live MIDI tests:
#   listen CLIENT LOG   a port CLIENT:in; every message it gets as a line of LOG: its time in
#                       nanoseconds (the first's on the steady clock, CLOCK_MONOTONIC, the others
#                       after it by JACK's times between them) and the bytes in hex; LOG.ready
#                       once the port is open; runs until SIGTERM
#   play CLIENT GO NOTE:HELD_MS:REST_MS...
#                       a port CLIENT:out; GO.ready once it is open; once the file GO is there,
#                       each note on (velocity 100), off after HELD_MS, then REST_MS of nothing
import os
import signal
import sys
import time

import rtmidi

WAIT_S = 60


def touch(path):
    with open(path, "w"):
        pass


def listen(client, log):
    # RtMidi queues what comes in JACK's cycle with the time between messages (JACK's own clock,
    # at the cycle that brought it); the cycle itself does nothing else, so that it is never late.
    port = rtmidi.MidiIn(rtmidi.API_UNIX_JACK, client, queue_size_limit=4096)
    port.ignore_types(sysex=True, timing=True, active_sense=True)
    port.open_virtual_port("in")
    out = open(log, "w", buffering=1)
    touch(log + ".ready")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    at_ns = None
    while True:
        got = port.get_message()
        if got is None:
            time.sleep(0.001)
            continue
        message, delta_s = got
        # The first message's time is when it is taken; the others follow by RtMidi's deltas.
        at_ns = time.monotonic_ns() if at_ns is None else at_ns + round(delta_s * 1e9)
        out.write("%d %s\n" % (at_ns, " ".join("%02x" % b for b in message)))


def play(client, go, notes):
    port = rtmidi.MidiOut(rtmidi.API_UNIX_JACK, client)
    port.open_virtual_port("out")
    touch(go + ".ready")
    give_up = time.monotonic() + WAIT_S
    while not os.path.exists(go):
        if time.monotonic() > give_up:
            sys.exit("nobody said go")
        time.sleep(0.01)
    for spec in notes:
        note, held, rest = (int(x) for x in spec.split(":"))
        port.send_message([0x90, note, 100])
        time.sleep(held / 1000)
        port.send_message([0x80, note, 0])
        time.sleep(rest / 1000)
    time.sleep(0.2)


if __name__ == "__main__":
    if sys.argv[1] == "listen":
        listen(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "play":
        play(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        sys.exit("listen CLIENT LOG | play CLIENT GO NOTE:HELD_MS:REST_MS...")
