#!/usr/bin/env python3
"""Writes the default alarm sound: a two-tone chime (a high stroke, then a
lower one), each stroke a struck-bell tone with a few decaying partials.

Usage: make_alarm.py OUT.wav

Only the standard library is used, so any Python 3 runs it. The output is
22 050 Hz mono 16-bit PCM, small enough to ship in the repository.
"""
import math
import struct
import sys
import wave

RATE = 22050
LENGTH = 1.6          # seconds
STROKES = ((0.0, 659.25), (0.55, 523.25))   # (start in s, pitch in Hz): E5, then C5
# (frequency ratio, relative level, decay time in s): the upper partials die
# away sooner, which is what makes a struck tone sound like a bell.
PARTIALS = ((1.0, 1.0, 0.45), (2.0, 0.35, 0.25), (3.0, 0.15, 0.15), (4.2, 0.08, 0.08))
ATTACK = 0.004        # s, a short ramp so the stroke does not click
PEAK = 0.7            # of full scale, leaving head room where the strokes overlap


def sample(t):
    value = 0.0
    for start, pitch in STROKES:
        age = t - start
        if age < 0:
            continue
        ramp = min(1.0, age / ATTACK)
        for ratio, level, decay in PARTIALS:
            value += ramp * level * math.exp(-age / decay) * math.sin(2 * math.pi * pitch * ratio * age)
    return value


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_alarm.py OUT.wav\n")
        return 2
    count = int(RATE * LENGTH)
    raw = [sample(i / RATE) for i in range(count)]
    scale = PEAK * 32767 / max(abs(v) for v in raw)
    # Fade the last 50 ms to silence so the sound ends cleanly.
    fade = int(0.05 * RATE)
    for i in range(fade):
        raw[count - 1 - i] *= i / fade
    frames = b"".join(struct.pack("<h", int(round(v * scale))) for v in raw)
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)
    return 0


if __name__ == "__main__":
    sys.exit(main())
