#!/usr/bin/python3
"""Interpolation, ours beside other module players used as black boxes (openmpt123 and xmp,
Debian's packages; a peer that is not installed is left out): how clean each is on a sine probe,
and what each costs on real modules.

Runs with Debian's /usr/bin/python3 and its python3-numpy.

Quality. The sine probe (written by make_sine_probe, tests/support/sine_probe.h): one channel
playing a looped 16-bit sine of 32 frames a period, amplitude 16000, volume 64, on the linear
frequency table, at C-4, C-6, C-7 and G-7 for eight rows each (speed 6, 125 BPM). Each player
renders it at 44.1 kHz; per note, 16384 frames from the note's second row on (counted from where
the sound starts) go through a Kaiser window (beta 20), and the figure is the power within 12 bins
of the tone against all the rest above DC, in dB (the two sides averaged first). C-7 and G-7 play
the sample above the output's Nyquist (1.5 and 2.3 frames a frame), where a kernel that is not
band-limited folds the sample's images back into the band.

Two limits lie in the probe itself, whatever the player:
  - its 32 frames are a sine rounded to 16 bits, which puts overtones 92.6 dB below the tone into
    the sample (3rd to 15th; the ones above the output's Nyquist go with a band-limited kernel at
    C-7 and G-7);
  - the players mix one channel at a quarter of the sample's level (a tone of about +-4000), where
    16-bit output rounds to about 80 dB below the tone.
So beside the table, ours' sinc is measured with the sample's own overtones set aside (the bins
within 12 of each overtone below the Nyquist left out of the rest), in float and in 16-bit output
with the tone raised to +-16000 by --gain: the kernel's own figure.

CPU. Every module (default: ../shared/corpus and bench/modules) is rendered for --seconds (300)
by each player, CPU time taken as the least of --repeats runs, the players taking turns module by
module so the machine's load falls on all of them alike; output goes to /dev/null.

Goals: cubic at least 71 dB on every note (openmpt123's cubic), at most 1.5 x our linear's CPU;
sinc at least 90 dB on every note in 16-bit output and 100 dB in float (the kernel's figure), at
most half of openmpt123's 8-tap filter's CPU in the same run.

Usage: bench/interpolation.py [--quality] [--cpu] [MODULE.xm | DIR ...] [--xmrender PATH]
                              [--make-probe PATH] [--seconds S] [--repeats N]
With neither --quality nor --cpu it runs both.
"""

import argparse
import math
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 44100
ROW_FRAMES = 5292            # speed 6 at 125 BPM
ROWS_PER_NOTE = 8
NOTES = [("C-4", 8363.0), ("C-6", 8363.0 * 4), ("C-7", 8363.0 * 8), ("G-7", 8363.0 * 8 * 2 ** (7 / 12))]
PERIOD = 32                  # sample frames a period of the probe's sine
WINDOW = 16384
KAISER_BETA = 20.0
TONE_BINS = 12
LOUD_GAIN_DB = 12.04         # x4: raises ours' one channel (a tone of +-4000) to +-16000

CUBIC_GOAL_DB = 71.0
SINC_GOAL_16_DB = 90.0
SINC_GOAL_FLOAT_DB = 100.0
CUBIC_CPU_GOAL = 1.5         # x our linear
SINC_CPU_GOAL = 0.5          # x openmpt123's 8-tap filter

OURS = ["nearest", "linear", "cubic", "sinc"]


def find_binary(name, folder, explicit):
    if explicit:
        return explicit
    for build in ("release", "default"):
        path = os.path.join(REPO, "build", build, folder, name)
        if os.path.exists(path):
            return path
    sys.exit(f"interpolation.py: no {name} under build/release/{folder} or build/default/{folder}; build it "
             "or pass its path")


def have(program):
    return shutil.which(program) is not None


# ---------------------------------------------------------------------------------------------
# Quality

def read_wav(path):
    """Frames as floats on the 16-bit scale, shape (frames, channels): 16-bit PCM or 32-bit float."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise RuntimeError(f"{path}: not a WAV file")
    at = 12
    fmt = None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, bits)
        elif chunk == b"data" and fmt is not None:
            tag, channels, bits = fmt
            if tag == 3 and bits == 32:
                frames = np.frombuffer(body[:len(body) // 4 * 4], "<f4").astype(np.float64) * 32768.0
            elif tag == 1 and bits == 16:
                frames = np.frombuffer(body[:len(body) // 2 * 2], "<i2").astype(np.float64)
            else:
                raise RuntimeError(f"{path}: format {tag}, {bits} bits")
            return frames[:len(frames) // channels * channels].reshape(-1, channels)
        at += 8 + size + (size & 1)
    raise RuntimeError(f"{path}: no data")


def spectrum(x):
    return np.abs(np.fft.rfft(x * np.kaiser(len(x), KAISER_BETA))) ** 2


def tone_figures(x, tone_hz):
    """(tone against everything else, the same with the sample's own overtones set aside), dB."""
    power = spectrum(x)
    peak = int(np.argmax(power[1:])) + 1
    around = lambda b: power[max(1, b - TONE_BINS):b + TONE_BINS + 1].sum()
    tone = around(peak)
    rest = power[1:].sum() - tone
    overtones = 0.0
    for k in range(2, PERIOD // 2):
        b = int(round(k * tone_hz * len(x) / RATE))
        if b + TONE_BINS < len(power):
            overtones += around(b)
    return 10 * math.log10(tone / rest), 10 * math.log10(tone / max(rest - overtones, 1e-300))


def probe_level(path):
    """The tone's amplitude over the first note's measured frames."""
    mono = read_wav(path).mean(axis=1)
    onset = int(np.nonzero(np.abs(mono) > 0)[0][0])
    segment = mono[onset + ROW_FRAMES:onset + ROW_FRAMES + WINDOW]
    return math.sqrt(2.0 * float((segment ** 2).mean()))


def probe_figures(path):
    """Per note: (everything else, overtones set aside)."""
    frames = read_wav(path)
    mono = frames.mean(axis=1)
    loud = np.nonzero(np.abs(mono) > 0)[0]
    if len(loud) == 0:
        raise RuntimeError(f"{path}: silence")
    onset = int(loud[0])
    figures = []
    for k, (_, hz) in enumerate(NOTES):
        start = onset + (ROWS_PER_NOTE * k + 1) * ROW_FRAMES
        segment = mono[start:start + WINDOW]
        if len(segment) < WINDOW:
            raise RuntimeError(f"{path}: ends before note {k + 1} has been measured")
        figures.append(tone_figures(segment, hz / PERIOD))
    return figures


def quality(args, work):
    maker = find_binary("make_sine_probe", "bench", args.make_probe)
    xmrender = find_binary("xmrender", "tools", args.xmrender)
    probe = os.path.join(work, "probe.xm")
    subprocess.run([maker, probe], check=True)
    rows = []  # (label, format, path)

    def ours(interpolation, floats, gain=None):
        name = f"ours_{interpolation}_{'float' if floats else 's16'}{'_loud' if gain else ''}.wav"
        out = os.path.join(work, name)
        command = [xmrender, probe, "-o", out, "--interpolation", interpolation]
        if floats:
            command.append("--float")
        if gain:
            command += ["--gain", str(gain)]
        subprocess.run(command, check=True, stderr=subprocess.DEVNULL)
        return out

    for interpolation in OURS:
        for floats in (False, True):
            rows.append((f"ours {interpolation}", "float" if floats else "16-bit", ours(interpolation, floats)))
    if have("openmpt123"):
        for taps, label in ((2, "linear"), (4, "cubic"), (8, "8-tap")):
            for floats in (False, True):
                copy = os.path.join(work, f"openmpt_{taps}_{int(floats)}.xm")
                shutil.copyfile(probe, copy)
                subprocess.run(["openmpt123", "--quiet", "--force", "--render", "--samplerate", str(RATE), "--filter",
                                str(taps), "--float" if floats else "--no-float", "--dither", "0", "--output-type",
                                "wav", copy], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                rows.append((f"openmpt123 {label}", "float" if floats else "16-bit", copy + ".wav"))
    if have("xmp"):
        for interpolation in ("linear", "spline"):
            out = os.path.join(work, f"xmp_{interpolation}.wav")
            subprocess.run(["xmp", "--quiet", "--norc", "--nocmd", "-f", str(RATE), "-i", interpolation, "-o", out,
                            probe], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            rows.append((f"xmp {interpolation}", "16-bit", out))

    names = "".join(f"{name:>8s}" for name, _ in NOTES)
    print("Sine probe: the tone against everything else above DC, dB (Kaiser window, beta 20; 16384 frames a note)")
    print(f"{'player':22s} {'output':7s}{names}{'worst':>8s}  level")
    measured = {}
    for label, fmt, path in rows:
        figures = probe_figures(path)
        plain = [a for a, _ in figures]
        measured[(label, fmt)] = figures
        print(f"{label:22s} {fmt:7s}" + "".join(f"{v:8.1f}" for v in plain) +
              f"{min(plain):8.1f}  {probe_level(path):5.0f}")

    print()
    print("Ours' sinc, the sample's own overtones (-92.6 dB, 3rd to 15th) set aside: the kernel's figure")
    sinc_float = [b for _, b in measured[("ours sinc", "float")]]
    loud = probe_figures(ours("sinc", False, LOUD_GAIN_DB))
    sinc_16 = [b for _, b in loud]
    print(f"{'sinc, float':30s}" + "".join(f"{v:8.1f}" for v in sinc_float) + f"{min(sinc_float):8.1f}")
    print(f"{'sinc, 16-bit, tone at +-16000':30s}" + "".join(f"{v:8.1f}" for v in sinc_16) + f"{min(sinc_16):8.1f}")
    cubic_worst = min(a for fmt in ("16-bit", "float") for a, _ in measured[("ours cubic", fmt)])

    print()
    goal("cubic, every note, 16-bit and float", cubic_worst, CUBIC_GOAL_DB, at_least=True, unit="dB")
    goal("sinc, every note, float (the kernel's figure)", min(sinc_float), SINC_GOAL_FLOAT_DB, at_least=True,
         unit="dB")
    goal("sinc, every note, 16-bit at +-16000 (the kernel's figure)", min(sinc_16), SINC_GOAL_16_DB, at_least=True,
         unit="dB")
    plain_float = min(a for a, _ in measured[("ours sinc", "float")])
    plain_16 = min(a for a, _ in measured[("ours sinc", "16-bit")])
    plain_loud = min(a for a, _ in loud)
    print(f"  (against everything else, the sample's overtones included, sinc's worst note: {plain_float:.1f} dB in "
          f"float, {plain_16:.1f} in 16-bit at the players' level, {plain_loud:.1f} in 16-bit at +-16000; the probe "
          f"itself allows about 92.6, 80 and 89)")


def goal(what, value, target, at_least, unit=""):
    met = value >= target if at_least else value <= target
    sign = ">=" if at_least else "<="
    print(f"  {what:62s} {value:8.2f}{unit:>3s}   goal {sign} {target:g}{unit}: {'met' if met else 'NOT MET'}")


# ---------------------------------------------------------------------------------------------
# CPU

def child_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command):
    before = child_cpu_seconds()
    with open(os.devnull, "wb") as sink:
        result = subprocess.run(command, stdout=sink, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command[:3])}...: failed ({result.returncode}): "
                           f"{result.stderr.decode(errors='replace').strip()[:300]}")
    return child_cpu_seconds() - before


def modules_from(inputs):
    found = []
    for item in inputs:
        if os.path.isdir(item):
            found += sorted(os.path.join(item, f) for f in os.listdir(item) if f.lower().endswith(".xm"))
        else:
            found.append(item)
    return found


def cpu(args):
    xmrender = find_binary("xmrender", "tools", args.xmrender)
    inputs = args.inputs or [os.path.join(os.path.dirname(REPO), "shared", "corpus"), os.path.join(REPO, "bench",
                                                                                                    "modules")]
    modules = modules_from(inputs)
    if not modules:
        sys.exit("interpolation.py: no modules")
    seconds = args.seconds
    players = [(f"ours {i}", lambda m, i=i: [xmrender, m, "-o", "/dev/null", "--seconds", str(seconds),
                                              "--interpolation", i]) for i in OURS]
    if have("openmpt123"):
        for taps, label in ((2, "linear"), (4, "cubic"), (8, "8-tap")):
            players.append((f"openmpt123 {label}",
                            lambda m, t=taps: ["openmpt123", "--batch", "--quiet", "--stdout", "--samplerate",
                                               str(RATE), "--filter", str(t), "--no-float", "--repeat", "-1",
                                               "--end-time", str(seconds), m]))
    if have("xmp"):
        for interpolation in ("linear", "spline"):
            players.append((f"xmp {interpolation}",
                            lambda m, i=interpolation: ["xmp", "--quiet", "--norc", "--nocmd", "-f", str(RATE), "-i",
                                                        i, "--loop", "-t", str(int(seconds)), "-o", "-", m]))
    totals = {name: 0.0 for name, _ in players}
    for module in modules:
        best = {name: math.inf for name, _ in players}
        for _ in range(args.repeats):
            for name, command in players:
                best[name] = min(best[name], timed(command(module)))
        for name in totals:
            totals[name] += best[name]
        print(f"  {os.path.basename(module):40s} " + " ".join(f"{best[n]:6.3f}" for n, _ in players), flush=True)
    print()
    print(f"CPU for {seconds:g} s of each of {len(modules)} modules (least of {args.repeats} runs each), s")
    for name, _ in players:
        print(f"  {name:22s} {totals[name]:8.2f}")
    print()
    goal("cubic / our linear", totals["ours cubic"] / totals["ours linear"], CUBIC_CPU_GOAL, at_least=False)
    if "openmpt123 8-tap" in totals:
        goal("sinc / openmpt123 8-tap", totals["ours sinc"] / totals["openmpt123 8-tap"], SINC_CPU_GOAL,
             at_least=False)
    else:
        print("  sinc / openmpt123 8-tap: openmpt123 is not installed")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("inputs", nargs="*", help="modules and folders of modules for --cpu")
    parser.add_argument("--quality", action="store_true", help="the sine probe")
    parser.add_argument("--cpu", action="store_true", help="CPU on real modules")
    parser.add_argument("--xmrender", help="xmrender binary (default: build/release or build/default)")
    parser.add_argument("--make-probe", help="make_sine_probe binary (default: build/release/bench)")
    parser.add_argument("--seconds", type=float, default=300.0)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    if not args.quality and not args.cpu:
        args.quality = args.cpu = True
    with tempfile.TemporaryDirectory(prefix="interpolation.") as work:
        if args.quality:
            quality(args, work)
        if args.quality and args.cpu:
            print()
        if args.cpu:
            cpu(args)


if __name__ == "__main__":
    main()
