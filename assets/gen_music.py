#!/usr/bin/env python3
"""Writes resources/track.xm, the intro's own music, from nothing but this file.

Re-run from the repository root with:

    python3 assets/gen_music.py            # writes resources/track.xm
    python3 assets/gen_music.py -o out.xm  # somewhere else
    python3 assets/gen_music.py --mute 0,1 # a copy with channels 0 and 1 silenced (for checks)

Every sample is synthesised here (sine sweeps, seeded noise, additive saws and pulses) and the
score is written in code below, so the module comes out byte for byte the same on every run.
Standard library only.

The tune: A minor, 130 BPM at speed 6, ten channels

    0 kick (and toms)   1 snare       2 hi-hats      3 bass        4 chip arpeggio
    5 pad, low voice    6 pad, high   7 lead         8 echo/harmony 9 crash and risers

    prelude (fade in) - intro 1, 2 - part A x4 - part B x4 - break 1, 2 (short) -
    return of A x4 - climax x3 - outro (fade out) - back to intro 1 (the restart position)

The replayer this feeds carries out no E sub-commands, so none are used.
"""

import argparse
import math
import os
import random
import struct
import sys

# ---------------------------------------------------------------------------------------------
# Sample synthesis. Everything is built as floats in -1..1 and quantised to signed 8 bits.
# ---------------------------------------------------------------------------------------------

C4_HZ = 261.6255653  # pitch that note C-4 should sound at for every tonal instrument


def to8(values):
    """Quantises floats in -1..1 to signed bytes, rounding half away from zero."""
    out = []
    for v in values:
        q = int(math.floor(v * 127.0 + 0.5))
        out.append(max(-127, min(127, q)))
    return out


def normalise(values, peak=1.0):
    top = max(abs(v) for v in values) or 1.0
    return [v * peak / top for v in values]


def tuning_for_rate(rate):
    """Relative note and finetune that make note C-4 replay a sample at `rate` Hz."""
    semis = 12.0 * math.log2(rate / 8363.0)
    rel = int(math.floor(semis + 0.5))
    fine = int(round((semis - rel) * 128.0))
    fine = max(-128, min(127, fine))
    return rel, fine


def tuning_for_cycle(frames_per_cycle):
    """Tuning for a waveform with one cycle every `frames_per_cycle` frames, so C-4 is C-4."""
    return tuning_for_rate(C4_HZ * frames_per_cycle)


def one_pole_lowpass(values, a):
    out, y = [], 0.0
    for v in values:
        y += a * (v - y)
        out.append(y)
    return out


def kick():
    rate = 8363
    n = int(rate * 0.26)
    out, phase = [], 0.0
    for i in range(n):
        t = i / rate
        f = 44.0 + 120.0 * math.exp(-t / 0.028)
        phase += 2.0 * math.pi * f / rate
        amp = math.exp(-t / 0.16) * min(1.0, i / 6.0 + 0.35)
        body = math.sin(phase)
        # A touch of soft clipping gives the body some punch on small speakers.
        out.append(math.tanh(1.8 * body) / math.tanh(1.8) * amp)
    return to8(normalise(out, 0.98)), rate


def snare():
    rate = 12000
    n = int(rate * 0.19)
    rng = random.Random(0x5A4E)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(n)]
    # Soften the top a little and take the rumble out: the snare's body comes from the tone.
    lp = one_pole_lowpass(noise, 0.55)
    bright = [lp[i] - 0.7 * (lp[i - 1] if i else 0.0) for i in range(n)]
    out = []
    for i in range(n):
        t = i / rate
        tone = math.sin(2.0 * math.pi * 185.0 * t) * math.exp(-t / 0.03)
        tone += 0.5 * math.sin(2.0 * math.pi * 330.0 * t) * math.exp(-t / 0.02)
        rattle = bright[i] * math.exp(-t / 0.07)
        out.append(0.55 * tone + 0.8 * rattle)
    # Drive it into a soft clip: a denser, louder snare for the same peak.
    out = normalise(out)
    out = [math.tanh(2.2 * v) for v in out]
    return to8(normalise(out, 0.97)), rate


def hat_noise(seed, frames):
    rng = random.Random(seed)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(frames + 2)]
    # Second difference: a steep high-pass, metallic enough for a hat at 22 kHz.
    hp = [noise[i + 2] - 2.0 * noise[i + 1] + noise[i] for i in range(frames)]
    return to8(normalise(hp, 0.9))


def crash():
    rate = 22050
    frames = 1536
    rng = random.Random(0xC4A5)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(frames + 1)]
    hp = [noise[i + 1] - 0.85 * noise[i] for i in range(frames)]
    # A few inharmonic partials make the wash ring like metal rather than hiss.
    partials = (3140.0, 4280.0, 5410.0, 6990.0)
    out = []
    for i in range(frames):
        t = i / rate
        ring = sum(math.sin(2.0 * math.pi * (round(f * frames / rate) * rate / frames) * t)
                   for f in partials)
        out.append(hp[i] + 0.18 * ring)
    return to8(normalise(out, 0.9)), rate


def harmonic_cycle(amps, frames, phases=None):
    """One period of sum(amps[k-1] * sin(k * x)) over `frames` frames."""
    out = []
    for i in range(frames):
        x = 2.0 * math.pi * i / frames
        s = 0.0
        for k, a in enumerate(amps, start=1):
            if a:
                ph = phases[k - 1] if phases else 0.0
                s += a * math.sin(k * x + ph)
        out.append(s)
    return out


def bass():
    """A saw whose brightness dies away cycle by cycle; the last cycle is the sustain loop.

    Starting the sample later (effect 9) therefore gives a darker, softer pluck.
    """
    per = 64
    cycles = 22
    out = []
    for c in range(cycles):
        bright = 0.06 + 0.94 * math.exp(-c / 5.0)
        amps = []
        for k in range(1, 24):
            a = (1.0 / k) * math.exp(-(k - 1) * (1.0 - bright) * 0.45)
            # A little extra second harmonic keeps it audible on small speakers.
            if k == 2:
                a *= 1.4
            amps.append(a)
        out.extend(harmonic_cycle(amps, per))
    return to8(normalise(out, 0.97)), per, (cycles - 1) * per, per


def pad():
    """Three detuned, band-limited saws: a wide chorus sound, played with a ping-pong loop."""
    per = 32.0
    frames = 2100
    detunes = (1.0, 1.0065, 0.9938)
    rng = random.Random(0x9AD)
    out = [0.0] * frames
    for d in detunes:
        f = d / per  # cycles per frame
        start = rng.uniform(0.0, 2.0 * math.pi)
        for k in range(1, 11):
            a = (1.0 / k) ** 1.3
            w = 2.0 * math.pi * k * f
            ph = start * k
            for i in range(frames):
                out[i] += a * math.sin(w * i + ph)
    return to8(normalise(out, 0.95)), per, 400, frames - 400


def pwm_lead():
    """A pulse whose width sweeps 50 % -> 12 % -> 50 % over the forward loop (classic PWM)."""
    per = 32
    cycles = 48
    out = []
    for c in range(cycles):
        width = 0.31 + 0.19 * math.cos(2.0 * math.pi * c / cycles)
        amps, phases = [], []
        for k in range(1, 14):
            # Pulse of width w: harmonic k has amplitude sin(pi k w) / k.
            a = math.sin(math.pi * k * width) / k * (0.93 ** k)
            amps.append(a)
            phases.append(math.pi / 2.0 - math.pi * k * width)
        out.extend(harmonic_cycle(amps, per, phases))
    return to8(normalise(out, 0.9)), per, 0, per * cycles


def square_cycle(per=32, width=0.5, harmonics=11, peak=0.85):
    amps, phases = [], []
    for k in range(1, harmonics + 1):
        amps.append(math.sin(math.pi * k * width) / k)
        phases.append(math.pi / 2.0 - math.pi * k * width)
    return to8(normalise(harmonic_cycle(amps, per, phases), peak)), per


# ---------------------------------------------------------------------------------------------
# Instruments
# ---------------------------------------------------------------------------------------------

LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG = 0, 1, 2


class Smp:
    def __init__(self, data, rel, fine, volume=64, pan=128, loop=LOOP_NONE, loop_start=0,
                 loop_len=0, name=""):
        self.data = data
        self.rel, self.fine = rel, fine
        self.volume, self.pan = volume, pan
        self.loop, self.loop_start, self.loop_len = loop, loop_start, loop_len
        self.name = name


class Ins:
    def __init__(self, name, smp, vol_env=None, vol_sus=None, vol_loop=None, pan_env=None,
                 pan_sus=None, pan_loop=None, fadeout=0, vib=(0, 0, 0, 0)):
        self.name, self.smp = name, smp
        self.vol_env, self.vol_sus, self.vol_loop = vol_env, vol_sus, vol_loop
        self.pan_env, self.pan_sus, self.pan_loop = pan_env, pan_sus, pan_loop
        self.fadeout = fadeout
        self.vib = vib  # type, sweep, depth, rate


def build_instruments():
    ins = []

    data, rate = kick()
    rel, fine = tuning_for_rate(rate)
    ins.append(Ins("kick", Smp(data, rel, fine, 64, 128, name="sine sweep"),
                   vol_env=[(0, 64), (12, 52), (30, 0)], fadeout=0x400))

    data, rate = snare()
    rel, fine = tuning_for_rate(rate)
    ins.append(Ins("snare", Smp(data, rel, fine, 60, 128, name="noise+tone"),
                   vol_env=[(0, 64), (5, 44), (14, 0)], fadeout=0x400))

    rel, fine = tuning_for_rate(22050)
    ins.append(Ins("hat closed", Smp(hat_noise(0x4A7, 512), rel, fine, 22, 150, LOOP_FORWARD,
                                     0, 512, "noise loop"),
                   vol_env=[(0, 64), (2, 26), (5, 0)], fadeout=0x800))
    ins.append(Ins("hat open", Smp(hat_noise(0x0FE, 1024), rel, fine, 40, 150, LOOP_FORWARD,
                                   0, 1024, "noise loop"),
                   vol_env=[(0, 64), (6, 40), (16, 12), (24, 0)], fadeout=0x800))

    data, per, lstart, llen = bass()
    rel, fine = tuning_for_cycle(per)
    ins.append(Ins("bass", Smp(data, rel, fine, 54, 128, LOOP_FORWARD, lstart, llen,
                               "dying saw"),
                   vol_env=[(0, 64), (6, 54), (16, 46)], vol_sus=2, fadeout=0x600))

    data, per = square_cycle(32, 0.5)
    rel, fine = tuning_for_cycle(per)
    # The arpeggio wanders slowly between the speakers on a looping panning envelope.
    ins.append(Ins("chip arp", Smp(data, rel, fine, 34, 128, LOOP_FORWARD, 0, per, "square"),
                   vol_env=[(0, 64), (3, 44), (9, 28), (20, 18), (40, 0)], fadeout=0x800,
                   pan_env=[(0, 32), (24, 50), (72, 14), (96, 32)], pan_loop=(0, 3)))

    data, per, lstart, llen = pad()
    rel, fine = tuning_for_cycle(per)
    ins.append(Ins("pad", Smp(data, rel, fine, 48, 104, LOOP_PINGPONG, lstart, llen,
                              "detuned saws"),
                   vol_env=[(0, 0), (16, 64), (40, 52), (60, 48)], vol_sus=3, fadeout=0x100,
                   vib=(0, 40, 3, 6)))

    data, per, lstart, llen = pwm_lead()
    rel, fine = tuning_for_cycle(per)
    ins.append(Ins("pwm lead", Smp(data, rel, fine, 52, 128, LOOP_FORWARD, lstart, llen, "pwm"),
                   vol_env=[(0, 44), (2, 64), (10, 54), (30, 50)], vol_sus=3, fadeout=0x300,
                   vib=(0, 24, 4, 8)))

    data, rate = crash()
    rel, fine = tuning_for_rate(rate)
    ins.append(Ins("crash", Smp(data, rel, fine, 44, 128, LOOP_FORWARD, 0, len(data),
                                "metal wash"),
                   vol_env=[(0, 64), (10, 40), (40, 16), (90, 0)], fadeout=0x200))

    data, per = square_cycle(32, 0.25, 9, 0.8)
    rel, fine = tuning_for_cycle(per)
    ins.append(Ins("echo pulse", Smp(data, rel, fine, 40, 176, LOOP_FORWARD, 0, per, "pulse"),
                   vol_env=[(0, 56), (3, 64), (12, 50)], vol_sus=2, fadeout=0x300,
                   vib=(0, 16, 4, 9)))
    return ins


KICK, SNARE, HATC, HATO, BASS, ARP, PAD, LEAD, CRASH, ECHO = range(1, 11)

# ---------------------------------------------------------------------------------------------
# Score helpers. A pattern (Pat) holds cells[row][channel]; a cell is [note, ins, vol, eff, par]
# with 0 meaning "empty" for every field, as in the packed file format.
# ---------------------------------------------------------------------------------------------

ROWS = 64
NCH = 10
CH_KICK, CH_SNARE, CH_HAT, CH_BASS, CH_ARP, CH_PAD1, CH_PAD2, CH_LEAD, CH_ECHO, CH_FX = range(NCH)

NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
KEY_OFF = 97


def note(name):
    """'A4', 'C#5', 'Bb3' -> XM note number (C-0 = 1, C-4 = 49)."""
    semi = NOTE_NAMES[name[0]]
    rest = name[1:]
    if rest[0] == "#":
        semi += 1
        rest = rest[1:]
    elif rest[0] == "b":
        semi -= 1
        rest = rest[1:]
    return 12 * int(rest) + semi + 1


def fx(code):
    """'437' -> (4, 0x37); 'R83' -> (27, 0x83). Letters A..Z are effects 10..35."""
    c = code[0]
    eff = int(c) if c.isdigit() else ord(c) - ord("A") + 10
    return eff, int(code[1:3], 16)


# Every volume in the score (and every sample's default volume) is scaled by this, which sets the
# mix level: peaks a few dB under full scale in a mixer that gives a centred voice at full
# volume a quarter of full scale per side.
MASTER = 0.87


def vol(v):
    """Volume-column byte that sets volume v (0..64) of the score, after the master scaling."""
    return 0x10 + max(0, min(64, int(v * MASTER + 0.5)))


class Pat:
    def __init__(self, rows=ROWS):
        self.rows = rows
        self.cells = [[[0, 0, 0, 0, 0] for _ in range(NCH)] for _ in range(rows)]

    def put(self, ch, row, n=None, ins=None, v=None, e=None):
        if row < 0 or row >= self.rows:
            return
        c = self.cells[row][ch]
        if n is not None:
            c[0] = n
        if ins is not None:
            c[1] = ins
        if v is not None:
            c[2] = v
        if e is not None:
            c[3], c[4] = fx(e) if isinstance(e, str) else e

    def effect_free(self, ch, row):
        c = self.cells[row][ch]
        return c[3] == 0 and c[4] == 0

    def put_fx(self, ch, row, e):
        """Effect on a row, moving to the first free effect column among the quiet channels
        if the wanted one is taken (used for the song-wide effects F, G, H, D)."""
        for cand in (ch, CH_FX, CH_KICK, CH_SNARE, CH_HAT, CH_ECHO):
            if self.effect_free(cand, row):
                self.put(cand, row, e=e)
                return
        raise ValueError("no free effect column on row %d for %s" % (row, e))


def drums(p, ch, grid, sounds, bars=4, start=0):
    """grid: one character per row, repeated to fill `bars` bars; sounds maps a character to
    (note, instrument, volume or None, effect or None)."""
    length = bars * 16
    for r in range(length):
        ch_ = grid[r % len(grid)]
        if ch_ in sounds:
            n, i, v, e = sounds[ch_]
            p.put(ch, start + r, n, i, vol(v) if v is not None else None, e)


def melody(p, ch, ins, text, start=0, vib="453", porta="306", volume=None, vib_after=3,
           octave=0):
    """Writes a line from tokens NOTE/DUR[:mods]. NOTE is a note name, 'r' (key-off note), 'k'
    (key-off effect) or '.' (rest, nothing written). Modifiers: '~' after the note slides to it
    with tone portamento instead of striking it, '_' ends the note with a fall (portamento down),
    'vNN' sets the volume, 'nv' writes no vibrato, and a three-character effect code (for example
    '8A0' or 'X21') goes on the note's row."""
    row = start
    for tok in text.split():
        head, _, rest = tok.partition("/")
        dur_s, _, mods_s = rest.partition(":")
        dur = int(dur_s)
        mods = [m for m in mods_s.split(",") if m]
        slide = head.endswith("~")
        fall = head.endswith("_")
        name = head.rstrip("~_")
        v = volume
        row_fx = None
        vibrato = vib
        for m in mods:
            if m == "nv":
                vibrato = None
            elif m[0] == "v" and m[1:].isdigit():
                v = int(m[1:])
            else:
                row_fx = m
        if name == "r":
            p.put(ch, row, KEY_OFF)
        elif name == "k":
            p.put(ch, row, e="K00")
        elif name == ".":
            pass
        else:
            n = note(name) + 12 * octave
            if slide:
                # No instrument number: on a tone-portamento row it would restart the envelope.
                p.put(ch, row, n, None, vol(v) if v is not None else None, "3" + porta[1:])
                for k in range(1, min(3, dur)):
                    p.put(ch, row + k, e="300")
            else:
                p.put(ch, row, n, ins, vol(v) if v is not None else None, row_fx)
            if vibrato and dur >= 6:
                first = vib_after if not slide else max(vib_after, 3)
                for k in range(first, dur - (2 if fall else 0)):
                    p.put(ch, row + k, e=vibrato if k == first else "400")
            if fall:
                p.put(ch, row + dur - 2, e="208")
                p.put(ch, row + dur - 1, e="200")
        row += dur
    return row


def echo_of(p, src_ch, dst_ch, delay=3, scale=0.45, ins=ECHO, base_vol=52, pan=None):
    """Copies a line to another channel a few rows later and quieter: the demo-scene echo."""
    src = [list(p.cells[r][src_ch]) for r in range(p.rows)]
    for r in range(p.rows):
        c = src[r]
        t = r + delay
        if t >= p.rows:
            break
        n, i, v, e, par = c
        if n == 0 and e == 0 and par == 0:
            continue
        v_src = (v - 0x10) if 0x10 <= v <= 0x50 else base_vol
        if n and n != KEY_OFF:
            slide = e in (3, 5)
            p.put(dst_ch, t, n, None if slide else ins, vol(v_src * scale), (e, par))
            if pan is not None and not slide and e == 0 and par == 0:
                p.put(dst_ch, t, e=(8, pan))
        elif n == KEY_OFF:
            p.put(dst_ch, t, KEY_OFF)
        elif e in (3, 1, 2, 0x21, 5, 0x14):
            p.put(dst_ch, t, e=(e, par))


# Chords: bass root, arpeggio root and kind, pad voicing (low, high).
CHORDS = {
    "Am": ("A2", "A4", 0x37, ("C4", "E4")),
    "F": ("F2", "F4", 0x47, ("C4", "F4")),
    "C": ("C3", "C5", 0x47, ("E4", "G4")),
    "G": ("G2", "G4", 0x47, ("D4", "G4")),
    "E": ("E2", "E4", 0x47, ("E4", "G#4")),
    "Dm": ("D3", "D5", 0x37, ("D4", "F4")),
    "Em": ("E2", "E4", 0x37, ("E4", "G4")),
}


CHORD_TONES = {"Am": (9, 0, 4), "F": (5, 9, 0), "C": (0, 4, 7), "G": (7, 11, 2), "E": (4, 8, 11),
               "Dm": (2, 5, 9), "Em": (4, 7, 11)}
SHARP_NAMES = ("C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B")


def harmony(lead_text, chords):
    """A second voice for a lead line: for every lead note, the highest tone of the bar's chord
    at least a minor third below it, so the two voices never rub against the harmony."""
    out, row = [], 0
    for tok in lead_text.split():
        head, _, rest = tok.partition("/")
        dur = int(rest.partition(":")[0])
        name = head.rstrip("~_")
        if name not in ("r", "k", "."):
            n = note(name)
            tones = CHORD_TONES[chords[min(row // 16, len(chords) - 1)]]
            h = n - 3
            while (h - 1) % 12 not in tones:
                h -= 1
            hn = SHARP_NAMES[(h - 1) % 12] + str((h - 1) // 12)
            head = head.replace(name, hn, 1)
        out.append(head + "/" + rest)
        row += dur
    return " ".join(out)


def bassline(p, chords, rhythm, volume=52, start=0, offsets=None, low_octave=0):
    """rhythm: 16 characters per bar; 'R' root, 'O' octave up, 'F' fifth, '^' key-off.
    offsets: optional list of sample-offset parameters cycled over the struck notes (effect 9)."""
    k = 0
    for b, ch_name in enumerate(chords):
        root = note(CHORDS[ch_name][0]) - 12 * low_octave
        for r in range(16):
            c = rhythm[r]
            row = start + b * 16 + r
            if c == "R":
                n = root
            elif c == "O":
                n = root + 12
            elif c == "F":
                n = root + 7
            elif c == "^":
                p.put(CH_BASS, row, KEY_OFF)
                continue
            else:
                continue
            e = None
            if offsets:
                o = offsets[k % len(offsets)]
                if o:
                    e = (9, o)
            k += 1
            p.put(CH_BASS, row, n, BASS, vol(volume if c != "O" else volume - 8), e)


def arps(p, chords, rhythm, volume=40, start=0, shape=None, octave=0):
    """Chip arpeggio: a note on every 'x' (loud) or 'o' (soft) of the 16-step rhythm, with the
    chord as effect 0 on every row so the arpeggio keeps running between strikes."""
    for b, ch_name in enumerate(chords):
        _, root, kind, _ = CHORDS[ch_name]
        if shape is not None:
            kind = shape if shape != "oct" else 0x7C
        n = note(root) + 12 * octave
        for r in range(16):
            row = start + b * 16 + r
            c = rhythm[r % len(rhythm)]
            if c == "x":
                p.put(CH_ARP, row, n, ARP, vol(volume), (0, kind))
            elif c == "o":
                p.put(CH_ARP, row, n, ARP, vol(volume * 0.6), (0, kind))
            else:
                p.put(CH_ARP, row, e=(0, kind))


def pads(p, chords, volume=34, start=0, pan2=0xB0, bar_len=16, restrike=True, detune=True):
    """Two pad voices holding each chord; voice 2 is panned away and detuned a hair (X2)."""
    prev = None
    for b, ch_name in enumerate(chords):
        lo, hi = CHORDS[ch_name][3]
        row = start + b * bar_len
        if not restrike and prev == ch_name:
            continue
        p.put(CH_PAD1, row, note(lo), PAD, vol(volume))
        p.put(CH_PAD2, row, note(hi), PAD, vol(volume), (8, pan2))
        if detune:
            p.put(CH_PAD1, row + 1, e="X11")
            p.put(CH_PAD2, row + 1, e="X21")
        prev = ch_name


def hats(p, grid, bars=4, start=0, loud=40, soft=22):
    sounds = {
        "c": (note("C4"), HATC, soft, None),
        "C": (note("C4"), HATC, loud, None),
        "O": (note("C4"), HATO, loud, None),
        "s": (note("C4"), HATC, soft, "868"),
        "S": (note("C4"), HATC, loud, "898"),
    }
    drums(p, CH_HAT, grid, sounds, bars, start)


def kicks(p, grid, bars=4, start=0, v=64):
    drums(p, CH_KICK, grid, {"x": (note("C4"), KICK, v, None),
                             "o": (note("C4"), KICK, v - 20, None)}, bars, start)


def snares(p, grid, bars=4, start=0, v=60):
    drums(p, CH_SNARE, grid, {"x": (note("C4"), SNARE, v, None),
                              "o": (note("C4"), SNARE, 22, "901"),  # ghost: skip the crack
                              "r": (note("C4"), SNARE, v - 16, "R03")}, bars, start)


def riser(p, start, end, porta, v0, every, slide=0x71, first="C3"):
    """The crash as a riser: struck low, bent upwards with portamento (1) on alternate rows, held
    near the top of its decaying envelope by setting the envelope position (L) on the others, and
    swelled by volume-column slides (7x) on every `every`-th row."""
    p.put(CH_FX, start, note(first), CRASH, vol(v0), porta)
    for k, r in enumerate(range(start + 1, end)):
        p.put(CH_FX, r, v=slide if k % every == 0 else None, e="100" if k % 2 == 0 else "L04")


def crash_at(p, row, v=48):
    p.put(CH_FX, row, note("C4"), CRASH, vol(v))


# ---------------------------------------------------------------------------------------------
# The song
# ---------------------------------------------------------------------------------------------

PROG_A1 = ["Am", "F", "C", "G"]
PROG_A2 = ["Am", "F", "G", "E"]
PROG_A3 = ["Am", "F", "G", "Am"]
PROG_B1 = ["F", "G", "Em", "Am"]
PROG_B2 = ["Dm", "Em", "F", "G"]
PROG_B3 = ["Dm", "Em", "F", "E"]

LEAD_A1 = "E5/6 D5/2 E5/4 G5/4  A5/8 G5/4 E5/4  C5/4 D5/4 E5/4 G5/4  D5_/12 r/2 B4/2"
LEAD_A2 = "E5/6 D5/2 E5/4 A5/4  C6/8 B5/2 A5/2 G5/4  B5/8 G5/4 D5/4  D5/2:nv E5~/10 r/4"
LEAD_A3 = "E5/6 D5/2 E5/4 A5/4  C6/8 B5/2 A5/2 G5/4  B5/6 A5/2 G5/4 B5/4  A5/12 k/4"
LEAD_B1 = "C6/6 A5/2 G5/4 A5/4  B5/6 G5/2 D5/8  E5/4 G5/4 B5/4 A5/2 G5/2  A5/12 r/4"
LEAD_B2 = "F5/6 E5/2 D5/4 F5/4  G5/6 F5/2 E5/4 G5/4  A5/6 G5/2 A5/4 C6/4  B5~/8 D6/4 r/4"
LEAD_B3 = "F5/6 E5/2 D5/4 F5/4  G5/6 F5/2 E5/4 B5/4  C6/6 B5/2 A5/4 C6/4  B5_/16"

KICK_A = "x.....x...x....." "x.....x...x....." "x.....x...x....." "x.....x...x..x.."
SNARE_A = "....x.......x..." "....x.......x..o" "....x.......x..." "....x.......x.xo"
HATS_A = "CcCcCcCcCcCcCcOc"
BASS_A = "R.ROR.ROR.RORFRO"


def pat_prelude():
    p = Pat(32)
    # The song starts silent and fades in: set the global volume to 0, then slide it up on
    # every other row (H with the high nibble: up by 1 per tick).
    p.put_fx(CH_FX, 0, "G00")
    p.put(CH_SNARE, 0, e="F06")
    p.put(CH_HAT, 0, e="F82")
    for r in range(1, 28, 2):
        p.put(CH_KICK, r, e="H10")
    p.put(CH_PAD1, 0, note("A3"), PAD, vol(40))
    p.put(CH_PAD2, 0, note("E4"), PAD, vol(36), "8C0")
    p.put(CH_PAD2, 16, note("F4"), PAD, vol(36), "8C0")
    p.put(CH_PAD1, 16, note("C4"), PAD, vol(40))
    # A rising wash: the crash struck low and pitched up with portamento, swelling in volume.
    riser(p, 8, 32, "105", 8, 2)
    # The low bass sets the key underneath.
    p.put(CH_BASS, 0, note("A1"), BASS, vol(50))
    p.put(CH_BASS, 16, note("F1"), None, None, "304")
    return p


def pat_intro1():
    p = Pat()
    # Tempo and volume again here: the song loops back to this pattern after the fade-out.
    p.put(CH_SNARE, 0, e="F06")
    p.put(CH_HAT, 0, e="F82")
    p.put(CH_KICK, 0, e="G40")
    pads(p, PROG_A1, 36)
    # Hats enter softly and grow with fine volume slides in the volume column.
    for r in range(0, 64, 2):
        p.put(CH_HAT, r, note("C4"), HATC, vol(10 + r // 3) if r % 8 == 0 else 0x90 + 2)
    bassline(p, PROG_A1, "R.......R...O...", 46)
    # The arpeggio fades in over the first two bars: each strike a little louder, and a slide up
    # in the volume column (7x) on the rows between, while the effect column keeps arpeggiating.
    arps(p, PROG_A1, "x.o.x.o.x.o.x.o.", 30)
    for r in range(0, 32):
        p.put(CH_ARP, r, v=vol(6 + r * 0.75) if p.cells[r][CH_ARP][0] else 0x71)
    crash_at(p, 0, 40)
    return p


def pat_intro2():
    p = Pat()
    pads(p, PROG_A2, 36)
    hats(p, "c.c.C.c.c.c.C.c.", 4)
    kicks(p, "x.......x.......", 3)
    kicks(p, "x.......x...x.x.", 1, 48)
    bassline(p, PROG_A2, "R..OR...R..OR.R.", 50)
    arps(p, PROG_A2, "x.o.x.o.x.o.x.o.", 34)
    # A teaser of the lead: long notes with vibrato, bends and slides.
    melody(p, CH_LEAD, LEAD, "A4/12 C5/4  C5/4:nv E5~/12  D5/8 G5~/8  E5/12 ./4", volume=44)
    p.put(CH_LEAD, 52, e="X22")
    # Snare roll into part A: retriggers getting faster and louder.
    for r in range(48, 64, 2):
        p.put(CH_SNARE, r, note("C4"), SNARE, vol(20 + (r - 48) * 2), "R94" if r < 56 else "R93")
    p.put(CH_SNARE, 60, note("C4"), SNARE, vol(46), "R92")
    p.put(CH_SNARE, 62, note("C4"), SNARE, vol(54), "R92")
    # A short swell on the crash into part A.
    riser(p, 56, 64, "102", 4, 1, slide=0x72, first="C4")
    return p


def pat_a(prog, lead_text, last_fill=False, echo=True, ret=False):
    p = Pat()
    pads(p, prog, 30)
    kicks(p, KICK_A)
    snares(p, SNARE_A)
    hats(p, HATS_A if not ret else "CcScCcOcCcScCcOs", 4)
    bassline(p, prog, BASS_A, 54, offsets=[0, 0, 0, 0, 2, 0, 0, 3] if ret else None)
    arps(p, prog, "x.oox.oox.oox.oo" if not ret else "xoooxooxxoooxoox", 34,
         shape="oct" if ret else None)
    melody(p, CH_LEAD, LEAD, lead_text, volume=56)
    if echo:
        echo_of(p, CH_LEAD, CH_ECHO, delay=3, scale=0.5, pan=0x40)
    else:
        # Return of A: a second voice under the lead instead of the echo.
        melody(p, CH_ECHO, ECHO, harmony(lead_text, prog), volume=30, vib="442")
    crash_at(p, 0)
    if last_fill:
        # Toms from the kick sample struck higher, then a crash leads into the next part.
        for k, r in enumerate(range(56, 64, 2)):
            p.put(CH_KICK, r, note("G4") - 2 * k, KICK, vol(50))
    return p


def pat_b(prog, lead_text, variant=0):
    p = Pat()
    # Pads come as gated stabs here: L jumps straight to the envelope's peak (no swell), and
    # tremor (3 ticks on, 3 off: one row) chops the chord into sixteenths.
    for b, name in enumerate(prog):
        lo, hi = CHORDS[name][3]
        row = b * 16
        p.put(CH_PAD1, row, note(lo), PAD, vol(34), "L10")
        p.put(CH_PAD2, row, note(hi), PAD, vol(32), "830")
        for r in range(1, 16):
            p.put(CH_PAD1, row + r, e="T22")
            p.put(CH_PAD2, row + r, e="T22")
    kicks(p, "x...x...x...x..." if variant != 2 else "x...x...x...x.xx")
    snares(p, "....x.......x..." "....x.......x..." "....x.......x..." "....x...x.r.x.rr")
    hats(p, "c.C.c.C.c.C.c.CO" if variant == 0 else "cCsCcCsOcCsCcCsO", 4)
    # Darker bass: the notes start into the sample (effect 9), past the bright attack.
    bassline(p, prog, "R.R.O.R.R.R.O.RF", 54, offsets=[2, 3, 4, 3])
    arps(p, prog, "x..ox..ox..ox.o.", 34)
    # The lead uses volume-column vibrato here (speed in A, depth in B).
    melody(p, CH_LEAD, LEAD, lead_text, volume=54, vib=None)
    _vol_column_vibrato(p, CH_LEAD)
    echo_of(p, CH_LEAD, CH_ECHO, delay=2, scale=0.45, pan=0xC8)
    crash_at(p, 0, 44)
    return p


def _vol_column_vibrato(p, ch):
    """On held notes, speed 6 on the 3rd row (volume column A6) then depth 3 (B3) after it."""
    held = 0
    for r in range(p.rows):
        c = p.cells[r][ch]
        if c[0]:
            held = 0
            continue
        held += 1
        if c[2] == 0 and c[3] == 0:
            c[2] = 0xA6 if held == 2 else (0xB3 if held > 2 else 0)


def pat_break1():
    p = Pat()
    prog = ["Am", "F", "Dm", "E"]
    # The pads breathe with tremolo while the whole chord drifts across with a panning slide.
    for b, name in enumerate(prog):
        lo, hi = CHORDS[name][3]
        row = b * 16
        p.put(CH_PAD1, row, note(lo), PAD, vol(44))
        p.put(CH_PAD2, row, note(hi), PAD, vol(40), "8F0")
        for r in range(1, 15):
            p.put(CH_PAD1, row + r, e="746")
            p.put(CH_PAD2, row + r, e="P02" if r == 1 else "P00")
        # Tremolo leaves its last offset in the volume, so set it again before the next chord.
        p.put(CH_PAD1, row + 15, v=vol(44))
    # Bass: long notes joined by slides (3), a drop (2) and a rise (1).
    p.put(CH_BASS, 0, note("A2"), BASS, vol(56))
    p.put(CH_BASS, 8, note("A1"), None, None, "308")
    p.put(CH_BASS, 9, e="300")
    p.put(CH_BASS, 10, e="300")
    p.put(CH_BASS, 16, note("F2"), BASS, vol(56))
    p.put(CH_BASS, 24, note("C3"), None, None, "501")
    p.put(CH_BASS, 25, e="501")
    p.put(CH_BASS, 26, e="501")
    p.put(CH_BASS, 32, note("D2"), BASS, vol(56))
    for r in range(40, 46):
        p.put(CH_BASS, r, e="204")
    p.put(CH_BASS, 48, note("E2"), BASS, vol(56))
    for r in range(56, 62):
        p.put(CH_BASS, r, e="103")
    p.put(CH_BASS, 62, KEY_OFF)
    # Sparse arpeggio on the off-beats, slower tempo feel by half-time kick.
    arps(p, prog, "....x.......x...", 30)
    kicks(p, "x...............", 4, v=54)
    hats(p, "..c...c...c...c.", 4)
    # The sparse hats alternate sides through the volume column's panning (Cx).
    for r in range(2, 64, 4):
        p.put(CH_HAT, r, v=0xC4 if r % 8 == 2 else 0xCB)
    # Lead: a call answered by the echo, with a bend up and a fall.
    melody(p, CH_LEAD, LEAD, "A5/8 G5/4 E5/4  F5/12 r/4  D5/8 F5/4 A5/4  G#5_/12 r/4", volume=50,
           vib="462")
    p.put(CH_LEAD, 40, e="104")
    echo_of(p, CH_LEAD, CH_ECHO, delay=4, scale=0.5, pan=0x30)
    return p


def pat_break2():
    # 48 rows: the pattern is cut short by a pattern break on row 47.
    p = Pat()
    pads(p, ["Am", "Am", "E"], 38, restrike=True)
    kicks(p, "x...x...x...x...", 2)
    kicks(p, "x.x.x.x.x.x.x.x.", 1, 32)
    hats(p, "c.c.c.c.c.c.c.c.", 2)
    # Speed 3 for the last bar: the rows come twice as fast and the snare roll doubles up.
    p.put_fx(CH_HAT, 32, "F03")
    for r in range(0, 32, 4):
        p.put(CH_SNARE, r + 2, note("C4"), SNARE, vol(24 + r // 2), "R83" if r >= 16 else None)
    for r in range(32, 48):
        p.put(CH_SNARE, r, note("C4"), SNARE, vol(34 + (r - 32)), "R92" if r < 40 else None)
    bassline(p, ["Am", "Am", "E"], "R...R...R...R...", 52)
    arps(p, ["Am", "Am", "E"], "x.x.x.x.x.x.x.x.", 30)
    # Riser: crash pitched up with portamento while it swells.
    riser(p, 16, 47, "104", 6, 3)
    p.put(CH_LEAD, 0, note("E5"), LEAD, vol(40), "463")
    for r in range(1, 24):
        p.put(CH_LEAD, r, e="400")
    p.put(CH_LEAD, 24, e="A02")
    for r in range(25, 32):
        p.put(CH_LEAD, r, e="A00")
    p.put(CH_LEAD, 32, KEY_OFF)
    p.put_fx(CH_KICK, 47, "D00")
    return p


def pat_return(prog, lead_text, first=False, climax=False):
    p = pat_a(prog, lead_text, echo=climax, ret=True)
    if first:
        p.put_fx(CH_HAT, 0, "F06")
    if climax:
        # Climax: the lead is doubled an octave down on the echo channel instead of echoed.
        for r in range(ROWS):
            p.cells[r][CH_ECHO] = [0, 0, 0, 0, 0]
        melody(p, CH_ECHO, ECHO, lead_text, volume=34, octave=-1, vib="452")
        for r in range(0, 64, 16):
            crash_at(p, r, 40)
    return p


def pat_outro():
    p = Pat()
    pads(p, ["Am", "F", "G", "Am"], 36)
    kicks(p, "x.....x...x.....", 2)
    snares(p, "....x.......x...", 2)
    hats(p, HATS_A, 3)
    bassline(p, ["Am", "F", "G", "Am"], "R.......R.......", 50)
    arps(p, ["Am", "F", "G", "Am"], "x.o.x.o.x.o.x.o.", 30)
    melody(p, CH_LEAD, LEAD, "E5/6 D5/2 E5/4 G5/4  A5/8 G5/4 E5/4  D5/8 B4/8  A4/16", volume=52)
    # The last note gives in: vibrato with a volume slide down (6), then a key-off.
    for r in range(52, 62):
        p.put(CH_LEAD, r, e="601")
    p.put(CH_LEAD, 62, KEY_OFF)
    echo_of(p, CH_LEAD, CH_ECHO, delay=3, scale=0.45, pan=0x40)
    crash_at(p, 0, 40)
    # Fade the whole song out over the last two bars with global volume slides (down by 1 per
    # tick, every other row).
    for r in range(30, 62, 2):
        p.put_fx(CH_FX, r, "H01")
    p.put(CH_PAD1, 60, KEY_OFF)
    p.put(CH_PAD2, 60, KEY_OFF)
    p.put(CH_BASS, 60, KEY_OFF)
    return p


def build_song():
    pats = [
        pat_prelude(),                                   # 0
        pat_intro1(),                                    # 1
        pat_intro2(),                                    # 2
        pat_a(PROG_A1, LEAD_A1),                         # 3
        pat_a(PROG_A2, LEAD_A2),                         # 4
        pat_a(PROG_A3, LEAD_A3, last_fill=True),         # 5
        pat_b(PROG_B1, LEAD_B1, 0),                      # 6
        pat_b(PROG_B2, LEAD_B2, 1),                      # 7
        pat_b(PROG_B3, LEAD_B3, 2),                      # 8
        pat_break1(),                                    # 9
        pat_break2(),                                    # 10
        pat_return(PROG_A1, LEAD_A1, first=True),        # 11
        pat_return(PROG_A2, LEAD_A2),                    # 12
        pat_return(PROG_A3, LEAD_A3),                    # 13
        pat_return(PROG_A1, LEAD_A1, climax=True),       # 14
        pat_return(PROG_A2, LEAD_A2, climax=True),       # 15
        pat_return(PROG_A3, LEAD_A3, climax=True),       # 16
        pat_outro(),                                     # 17
    ]
    orders = [0, 1, 2, 3, 4, 3, 5, 6, 7, 6, 8, 9, 10, 11, 12, 11, 13, 14, 15, 16, 17]
    # The echo runs a few rows behind the lead, so a note it starts near the end of a pattern
    # loses its key-off to the pattern end; release it on the next pattern's first row.
    for p in pats:
        if p.cells[0][CH_ECHO][0] == 0:
            p.put(CH_ECHO, 0, KEY_OFF)
    restart = 1
    return pats, orders, restart


# ---------------------------------------------------------------------------------------------
# XM writer
# ---------------------------------------------------------------------------------------------

def pack_pattern(p, default_volumes, mute=()):
    out = bytearray()
    for r in range(p.rows):
        for ch in range(NCH):
            n, i, v, e, par = p.cells[r][ch]
            # An instrument number already sets the sample's default volume: don't repeat it.
            if i and 0 < i <= len(default_volumes) and v == 0x10 + default_volumes[i - 1]:
                v = 0
            if ch in mute:
                # Keep the song-wide effects (jumps, breaks, tempo, global volume) so that a
                # muted copy still runs through the same timeline.
                n = i = v = 0
                if e not in (0xB, 0xD, 0xF, 0x10, 0x11):
                    e = par = 0
            fields = [(0x01, n), (0x02, i), (0x04, v), (0x08, e), (0x10, par)]
            present = [(bit, val) for bit, val in fields if val]
            if len(present) == 5:
                out += bytes([n, i, v, e, par])
            else:
                flags = 0x80
                for bit, _ in present:
                    flags |= bit
                out.append(flags)
                out += bytes(val for _, val in present)
    return bytes(out)


def delta8(data):
    out = bytearray()
    prev = 0
    for s in data:
        out.append((s - prev) & 0xFF)
        prev = s
    return bytes(out)


def name_bytes(text, size):
    b = text.encode("ascii")[:size]
    return b + b"\0" * (size - len(b))


def envelope_bytes(points):
    out = bytearray()
    pts = list(points or [])
    for k in range(12):
        x, y = pts[k] if k < len(pts) else (0, 0)
        out += struct.pack("<HH", x, y)
    return bytes(out)


def instrument_bytes(ins):
    s = ins.smp
    hdr = bytearray()
    hdr += struct.pack("<I", 263)
    hdr += name_bytes(ins.name, 22)
    hdr += bytes([0])
    hdr += struct.pack("<H", 1)
    hdr += struct.pack("<I", 40)
    hdr += bytes(96)  # every note plays sample 0
    hdr += envelope_bytes(ins.vol_env)
    hdr += envelope_bytes(ins.pan_env)
    hdr += bytes([len(ins.vol_env or []), len(ins.pan_env or [])])
    vl = ins.vol_loop or (0, 0)
    pl = ins.pan_loop or (0, 0)
    hdr += bytes([ins.vol_sus or 0, vl[0], vl[1], ins.pan_sus or 0, pl[0], pl[1]])

    def env_type(points, sus, loop):
        if not points:
            return 0
        return 1 | (2 if sus is not None else 0) | (4 if loop is not None else 0)

    hdr += bytes([env_type(ins.vol_env, ins.vol_sus, ins.vol_loop),
                  env_type(ins.pan_env, ins.pan_sus, ins.pan_loop)])
    hdr += bytes(ins.vib)
    hdr += struct.pack("<H", ins.fadeout)
    hdr += bytes(22)
    assert len(hdr) == 263, len(hdr)

    length = len(s.data)
    if s.loop == LOOP_NONE:
        ls, ll, typ = 0, 0, 0
    else:
        ls, ll = s.loop_start, s.loop_len
        assert 0 <= ls and ls + ll <= length and ll > 0
        typ = 1 if s.loop == LOOP_FORWARD else 2
    sh = struct.pack("<IIIBbBBbB", length, ls, ll, vol(s.volume) - 0x10, s.fine, typ, s.pan,
                     s.rel, 0)
    sh += name_bytes(s.name, 22)
    assert len(sh) == 40
    return bytes(hdr) + sh + delta8(s.data)


def write_xm(path, mute=()):
    pats, orders, restart = build_song()
    inss = build_instruments()
    out = bytearray()
    out += b"Extended Module: "
    out += name_bytes("Vantrel intro", 20)
    out += b"\x1a"
    out += name_bytes("gen_music.py", 20)
    out += struct.pack("<H", 0x0104)
    assert len(out) == 60
    hdr = struct.pack("<IHHHHHHHH", 276, len(orders), restart, NCH, len(pats), len(inss),
                      1, 6, 130)
    hdr += bytes(orders) + bytes(256 - len(orders))
    assert len(hdr) == 276
    out += hdr
    for p in pats:
        data = pack_pattern(p, [vol(ins.smp.volume) - 0x10 for ins in inss], mute)
        out += struct.pack("<IBHH", 9, 0, p.rows, len(data))
        out += data
    for ins in inss:
        out += instrument_bytes(ins)
    with open(path, "wb") as f:
        f.write(out)
    return len(out), pats, orders


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.join(os.path.dirname(here), "resources", "track.xm")
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-o", "--output", default=default_out)
    ap.add_argument("--mute", default="", help="comma-separated channels to leave empty")
    args = ap.parse_args()
    mute = tuple(int(c) for c in args.mute.split(",") if c)
    size, pats, orders = write_xm(args.output, mute)
    rows = sum(pats[o].rows for o in orders)
    print("%s: %d bytes, %d patterns, %d orders, %d rows" % (args.output, size, len(pats),
                                                             len(orders), rows))


if __name__ == "__main__":
    sys.exit(main())
