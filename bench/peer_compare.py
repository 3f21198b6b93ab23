#!/usr/bin/env python3
"""Renders a folder of XM modules with xmrender and with other module players used as black boxes
(openmpt123, xmp; a peer that is not installed is skipped), at the same rate, with linear
interpolation, for the same duration, and prints for each module and player:

  - the CPU time of the render and its ratio to xmrender's,
  - levels: peak and RMS in dBFS, clipped samples and clipping runs, DC offset, and the share of
    50 ms windows quieter than -60 dBFS,
  - similarity to xmrender's output: the correlation of the two 50 ms loudness envelopes (at the
    best lag within ±1 s, since players differ in where the first tick falls), and the ratio of
    their zero-crossing counts, a rough check of pitch.

Usage: bench/peer_compare.py [CORPUS_DIR] [--xmrender PATH] [--rate R] [--repeats N]
CORPUS_DIR defaults to ../shared/corpus relative to the repository.
"""

import argparse
import array
import math
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import warnings
import wave

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop  # noqa: E402  (C-speed RMS and peaks; pure Python would take minutes)

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINDOW_SECONDS = 0.05


def child_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


REPEATS = 3


def run_timed(command, cwd=None):
    """CPU time of the command, the least of REPEATS runs (the renders take only a few tens of
    milliseconds, so one run is mostly noise)."""
    best = math.inf
    for _ in range(REPEATS):
        before = child_cpu_seconds()
        result = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        spent = child_cpu_seconds() - before
        if result.returncode != 0:
            raise RuntimeError(f"{command[0]} failed ({result.returncode}): "
                               f"{result.stderr.decode(errors='replace').strip()[:200]}")
        best = min(best, spent)
    return best


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 2:
            raise RuntimeError(f"{path}: not 16-bit stereo")
        return w.getframerate(), w.readframes(w.getnframes())


def dbfs(value):
    return -math.inf if value <= 0 else 20.0 * math.log10(value / 32768.0)


def levels(pcm):
    samples = array.array("h")
    samples.frombytes(pcm)
    if sys.byteorder == "big":
        samples.byteswap()
    clipped = samples.count(32767) + samples.count(-32768)
    runs = 0
    if clipped:
        for channel in (0, 1):
            inside = False
            for v in samples[channel::2]:
                hit = v == 32767 or v == -32768
                if hit and not inside:
                    runs += 1
                inside = hit
    window = 2205 * 4
    quiet = [audioop.rms(pcm[i:i + window], 2) < 33 for i in range(0, len(pcm), window)]
    left = audioop.tomono(pcm, 2, 1, 0)
    right = audioop.tomono(pcm, 2, 0, 1)
    return {
        "peak": dbfs(audioop.max(pcm, 2)) if pcm else -math.inf,
        "rms": dbfs(audioop.rms(pcm, 2)) if pcm else -math.inf,
        "clipped": clipped,
        "runs": runs,
        "dc": (audioop.avg(left, 2) + audioop.avg(right, 2)) / 2.0 if pcm else 0.0,
        "silent": 100.0 * sum(quiet) / len(quiet) if quiet else 100.0,
    }


def envelope(pcm, rate):
    window = int(rate * WINDOW_SECONDS) * 4
    return [audioop.rms(pcm[i:i + window], 2) for i in range(0, len(pcm) - window + 1, window)]


def crossings(pcm, rate):
    """Zero crossings of the mono mix per 50 ms window: follows pitch and brightness."""
    mono = audioop.tomono(pcm, 2, 0.5, 0.5)
    window = int(rate * WINDOW_SECONDS) * 2
    return [audioop.cross(mono[i:i + window], 2) for i in range(0, len(mono) - window + 1, window)]


def correlation(a, b):
    n = min(len(a), len(b))
    if n < 2:
        return float("nan")
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    va = sum((x - ma) ** 2 for x in a)
    vb = sum((y - mb) ** 2 for y in b)
    return cov / math.sqrt(va * vb) if va > 0 and vb > 0 else float("nan")


def best_correlation(reference, other):
    lags = int(1.0 / WINDOW_SECONDS)
    best = float("nan")
    for lag in range(-lags, lags + 1):
        c = correlation(reference[lag:], other) if lag >= 0 else correlation(reference, other[-lag:])
        if not math.isnan(c) and (math.isnan(best) or c > best):
            best = c
    return best


def render_openmpt(module, seconds, rate, workdir):
    copy = os.path.join(workdir, "openmpt_" + os.path.basename(module))
    shutil.copyfile(module, copy)
    cpu = run_timed(["openmpt123", "--quiet", "--force", "--render", "--samplerate", str(rate),
                     "--filter", "2", "--no-float", "--output-type", "wav",
                     "--end-time", f"{seconds:.3f}", copy])
    return cpu, copy + ".wav"


def render_xmp(module, seconds, rate, workdir):
    out = os.path.join(workdir, "xmp_" + os.path.basename(module) + ".wav")
    cpu = run_timed(["xmp", "--quiet", "--norc", "--nocmd", "-f", str(rate), "-i", "linear",
                     "-t", str(int(math.ceil(seconds))), "-o", out, module])
    return cpu, out


PEERS = [("openmpt123", render_openmpt), ("xmp", render_xmp)]


def describe(name, cpu, ratio, rate, pcm, similarity, pitch=None):
    lv = levels(pcm)
    seconds = len(pcm) / 4 / rate
    sim = "" if similarity is None else f"  similarity {similarity:6.3f}"
    if pitch is not None:
        sim += f"  crossings ratio {pitch:5.3f}"
    print(f"  {name:11s} {seconds:7.2f} s  cpu {cpu:6.2f} s  ({ratio:5.2f}x)  "
          f"peak {lv['peak']:6.1f} dBFS  rms {lv['rms']:6.1f} dBFS  "
          f"clipped {lv['clipped']} in {lv['runs']} runs  dc {lv['dc']:+.1f}  "
          f"silent {lv['silent']:4.1f}%{sim}")


def main():
    global REPEATS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("corpus", nargs="?", default=os.path.join(REPO, "..", "shared", "corpus"))
    parser.add_argument("--xmrender", default=None, help="xmrender binary (default: a build of it)")
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--repeats", type=int, default=REPEATS, help="runs per render for timing")
    args = parser.parse_args()
    REPEATS = max(1, args.repeats)

    xmrender = args.xmrender
    if xmrender is None:
        for preset in ("release", "default"):
            candidate = os.path.join(REPO, "build", preset, "tools", "xmrender")
            if os.access(candidate, os.X_OK):
                xmrender = candidate
                break
    if xmrender is None or not os.access(xmrender, os.X_OK):
        sys.exit("peer_compare: no xmrender binary; build one or pass --xmrender")

    modules = sorted(os.path.join(args.corpus, f) for f in os.listdir(args.corpus)
                     if f.lower().endswith(".xm"))
    if not modules:
        sys.exit(f"peer_compare: no .xm files in {args.corpus}")
    peers = [(name, fn) for name, fn in PEERS if shutil.which(name)]
    for name, _ in PEERS:
        if not shutil.which(name):
            print(f"(skipping {name}: not installed)")

    with tempfile.TemporaryDirectory(prefix="peer_compare_") as workdir:
        for module in modules:
            print(os.path.basename(module))
            ours_path = os.path.join(workdir, "xmrender.wav")
            try:
                cpu = run_timed([xmrender, module, "-o", ours_path, "--rate", str(args.rate)])
            except RuntimeError as error:
                print(f"  xmrender    failed: {error}")
                continue
            rate, ours = read_wav(ours_path)
            seconds = len(ours) / 4 / rate
            reference = envelope(ours, rate)
            describe("xmrender", cpu, 1.0, rate, ours, None)
            for name, render in peers:
                try:
                    peer_cpu, path = render(module, seconds, args.rate, workdir)
                    peer_rate, theirs = read_wav(path)
                except (RuntimeError, OSError, wave.Error) as error:
                    print(f"  {name:11s} failed: {error}")
                    continue
                theirs = theirs[:len(ours)]
                ratio = cpu / peer_cpu if peer_cpu > 0 else float("inf")
                ours_crossings = sum(crossings(ours[:len(theirs)], rate))
                their_crossings = sum(crossings(theirs, peer_rate))
                describe(name, peer_cpu, ratio, peer_rate, theirs,
                         best_correlation(reference, envelope(theirs, peer_rate)),
                         ours_crossings / their_crossings if their_crossings else float("nan"))
    print("(ratio: xmrender's CPU time over the peer's; similarity: correlation of 50 ms "
          "loudness envelopes; crossings ratio: xmrender's zero crossings over the peer's, "
          "1.06 would be a semitone sharp)")


if __name__ == "__main__":
    main()
