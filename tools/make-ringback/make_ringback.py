#!/usr/bin/env python3
"""Writes the call screen's ringback tone: 425 Hz for 1 s, then 3 s of silence, as 16 kHz mono
16-bit PCM WAV. The screen plays it once per ring, so the silence is part of the cadence.

Usage: tools/make-ringback/make_ringback.py [output] (default assets/audio/ringback.wav)
"""
import math
import struct
import sys
import wave

RATE = 16000
TONE_HZ = 425
TONE_S = 1.0
SILENCE_S = 3.0
AMPLITUDE = 0.35
FADE_S = 0.01  # short ramps so the tone starts and stops without a click


def samples():
    tone = int(RATE * TONE_S)
    fade = int(RATE * FADE_S)
    for i in range(tone):
        gain = min(1.0, i / fade, (tone - 1 - i) / fade)
        yield int(32767 * AMPLITUDE * gain * math.sin(2 * math.pi * TONE_HZ * i / RATE))
    for _ in range(int(RATE * SILENCE_S)):
        yield 0


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/audio/ringback.wav"
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples()))


if __name__ == "__main__":
    main()
