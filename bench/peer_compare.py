#!/usr/bin/python3
"""Compares xmrender's output with other module players used as black boxes (openmpt123 and xmp,
Debian's packages; a peer that is not installed is left out), module by module.

Runs with Debian's /usr/bin/python3 and its python3-numpy (the shebang names it on purpose: another
python3 earlier on PATH may lack numpy).

Every player renders the module at the same rate with linear interpolation, over the same span:
the longer of xmrender's once-through length and openmpt123's own (a render that ends sooner is
followed by silence, so a song that stops early or plays on shows), or --seconds. The renders are
lined up first: players differ a little in where the first tick falls and in lead-in, so each peer
is shifted by the lag, within +-0.1 s (--max-lag), that best correlates its octave-band energies over
the first 8 s with the reference's (openmpt123 against ours, xmp against openmpt123); a shift is
taken only where it fits well and clearly better than none, so differences in timing are measured,
not lined away.
Then, on 50 ms windows (only windows above -60 dBFS count), for ours against each peer and for the
two peers against each other:

  band     mean over windows of the correlation between the two 1/6-octave band spectra (dB, 50 Hz
           to 16 kHz, each window's bands floored 60 dB below its loudest and 100 dB below full
           scale, where 16-bit noise lies) -- timbre and pitch;
  level    correlation of the two 50 ms RMS level envelopes in dBFS (levels below -60 taken as
           -60, so silence against sound still counts) -- dynamics;
  balance  correlation of the per-window left/right balance (R - L) / (R + L) of the channel RMS
           levels, and whether the sign agrees: the balances move together (positive correlation)
           and the overall (power-weighted) balance leans the same way;

and the windows where ours departs from both peers: the peers agree with each other in that window
(levels within 3 dB after each pair's overall gain offset, band correlation at least 0.9, balances
within 0.2), and ours is further from each peer than the peers are from each other by more than
3 dB in level, or 0.1 in band correlation, or 0.2 in balance. Their times (in xmrender's render) are
listed so a developer can listen there; windows where the peers disagree are counted apart.

Verdict per module: ours is as close to each peer as the peers are to each other: mean band and level
correlations of ours against each peer at least the peers' own minus 0.01, balance sign agreeing with
both, balance correlation against each peer at least the peers' own minus 0.05, and at most 1 % of
the windows departing.

Also the CPU time of each render (the least of --repeats runs) and the ratio of xmrender's to the
peer's, per second rendered. A JSON summary of everything goes to --json; --keep keeps the WAV files
for listening at the listed times. Exit status 1 when a render failed (a FAIL verdict is not one).

Usage: bench/peer_compare.py [MODULE.xm | DIR ...] [--xmrender PATH] [--xmrender-args "ARGS"]
                             [--seconds S] [--rate R] [--repeats N] [--json FILE] [--keep DIR]
                             [--max-lag S] [--limit S]
With no module or folder it takes ../shared/corpus beside the repository.
"""

import argparse
import json
import math
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy as np

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

WINDOW_SECONDS = 0.05
ACTIVE_DBFS = -60.0      # a window counts when its RMS level is above this
FLOOR_DBFS = ACTIVE_DBFS # levels below it are taken as it: quieter than that is not measured
BAND_RANGE_DB = 60.0     # a window's bands are floored this far below its loudest band,
BAND_FLOOR_DB = -100.0   # and at most this far below a full-scale sine (16-bit noise is below)
BANDS_PER_OCTAVE = 6
BAND_LOW_HZ = 50.0
BAND_HIGH_HZ = 16000.0
MAX_LAG_SECONDS = 0.1    # players' renders are shifted by at most this to line up (--max-lag)
ALIGN_SECONDS = 8.0      # over this much of the opening
LAG_EVIDENCE = 0.01      # a shift must raise the correlation by this much over none,
LAG_TRUST = 0.95         # and fit at least this well (a true offset fits at 0.99 or more)

# Departure: how far apart two renders may be in a window and still "agree", and how much further
# ours must be from both peers than they are from each other.
LEVEL_DB = 3.0
BAND_DROP = 0.1
BALANCE_STEP = 0.2
PEERS_BAND_AGREE = 0.9

# The verdict.
CORRELATION_TOLERANCE = 0.01
BALANCE_TOLERANCE = 0.05
DEPARTING_LIMIT_PERCENT = 1.0

OURS = "ours"


# ---------------------------------------------------------------------------------------------
# Rendering

def child_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_timed(command, repeats, cwd=None):
    """CPU time of the command, the least of `repeats` runs (a render takes only tens of
    milliseconds, so one run is mostly noise)."""
    best = math.inf
    for _ in range(repeats):
        before = child_cpu_seconds()
        result = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        spent = child_cpu_seconds() - before
        if result.returncode != 0:
            raise RuntimeError(f"{os.path.basename(command[0])} failed ({result.returncode}): "
                               f"{result.stderr.decode(errors='replace').strip()[:300]}")
        best = min(best, spent)
    return best


def read_wav(path):
    """The frames as a float array of shape (frames, 2), and the rate."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 2:
            raise RuntimeError(f"{path}: not 16-bit stereo")
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return data.reshape(-1, 2).astype(np.float64), rate


def render_ours(xmrender, extra, module, seconds, rate, repeats, out):
    command = [xmrender, module, "-o", out, "--rate", str(rate)] + extra
    if seconds is not None:
        command += ["--seconds", f"{seconds:.3f}"]
    return run_timed(command, repeats)


def render_openmpt(module, seconds, rate, repeats, out):
    # openmpt123 writes FILE.wav beside the file it renders, so it renders a copy named for `out`.
    copy = out[:-len(".wav")]
    shutil.copyfile(module, copy)
    cpu = run_timed(["openmpt123", "--quiet", "--force", "--render", "--samplerate", str(rate),
                     "--filter", "2", "--no-float", "--dither", "0", "--output-type", "wav",
                     "--end-time", f"{seconds:.3f}", copy], repeats)
    os.replace(copy + ".wav", out)
    os.remove(copy)
    return cpu


def render_xmp(module, seconds, rate, repeats, out):
    # -t takes whole seconds; the render is cut to the span afterwards.
    return run_timed(["xmp", "--quiet", "--norc", "--nocmd", "-f", str(rate), "-i", "linear",
                      "-t", str(int(math.ceil(seconds))), "-o", out, module], repeats)



# xmrender's CPU time per second rendered is to be at most this share of xmp's.
CPU_GOAL_XMP = 0.5
PEERS = [("openmpt123", render_openmpt), ("xmp", render_xmp)]


def openmpt_duration(module):
    """openmpt123's own once-through length of the module, in seconds (None if unknown)."""
    try:
        text = subprocess.run(["openmpt123", "--info", module], capture_output=True, text=True,
                              timeout=60).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    match = re.search(r"Duration\.*:\s*(?:(\d+):)?(\d+):(\d+(?:\.\d+)?)", text)
    if not match:
        return None
    hours = int(match.group(1) or 0)
    return hours * 3600 + int(match.group(2)) * 60 + float(match.group(3))


# ---------------------------------------------------------------------------------------------
# Alignment

def band_energies(x, rate, seconds):
    """Octave-band energies in dB (63 Hz to 16 kHz) of the first `seconds`, every 128 frames (about
    3 ms at 44.1 kHz): fine in time, and following the notes even where the loudness is steady."""
    hop = 128
    size = 1024
    frames = min(len(x), int(seconds * rate))
    count = max(0, (frames - size) // hop + 1)
    if count < 2:
        return np.zeros((0, 1)), hop
    mono_power = None
    index = np.arange(size)[None, :] + hop * np.arange(count)[:, None]
    taper = np.hanning(size)
    for channel in (0, 1):
        spectrum = np.fft.rfft(x[:, channel][index] * taper, axis=1)
        power = spectrum.real ** 2 + spectrum.imag ** 2
        mono_power = power if mono_power is None else mono_power + power
    edges = np.round(np.array([44.0 * 2 ** k for k in range(10)]) * size / rate).astype(int)
    edges = np.clip(edges, 1, size // 2)
    bands = np.add.reduceat(mono_power[:, :edges[-1]], edges[:-1], axis=1)
    floor = (32768.0 * size * 1e-4) ** 2  # about -80 dBFS
    return 10.0 * np.log10(bands + floor), hop


def find_lag(reference, other, rate, max_lag):
    """Frames to skip in `other` (negative: to pad) so it lines up with `reference`: the shift within
    +-max_lag seconds that best correlates their octave-band energies over the first ALIGN_SECONDS.

    Players differ by a small constant offset at the start (where the first tick falls, lead-in). A
    wide search, or lining up on where the sound starts, would chase the very differences the
    comparison is there to show (a skipped pattern loop, a silent first note), so the search is
    narrow and a shift is taken only where it fits well, and clearly better than none."""
    a, hop = band_energies(reference, rate, ALIGN_SECONDS)
    b, _ = band_energies(other, rate, ALIGN_SECONDS + max_lag)
    if len(a) < 10 or len(b) < 10:
        return 0
    limit = int(math.ceil(max_lag * rate / hop))
    scores = {}
    for lag in range(-limit, limit + 1):
        first = max(0, -lag)
        end = min(len(a), len(b) - lag)
        if end - first < 10:
            continue
        x = a[first:end] - a[first:end].mean(axis=0)
        y = b[first + lag:end + lag] - b[first + lag:end + lag].mean(axis=0)
        spread = np.sqrt((x * x).sum() * (y * y).sum())
        scores[lag] = (x * y).sum() / spread if spread > 0 else 0.0
    if not scores:
        return 0
    best = max(scores, key=lambda lag: (scores[lag], -abs(lag)))
    if abs(best) == limit or scores[best] < LAG_TRUST or scores[best] - scores.get(0, -math.inf) < LAG_EVIDENCE:
        return 0  # no clear, good fit within reach: the renders differ in more than an offset
    return best * hop


def shifted(x, lag, frames):
    """x moved by `lag` frames (x[lag] lands on frame 0), cut or padded with silence to `frames`."""
    out = np.zeros((frames, 2))
    start = max(0, lag)
    dest = max(0, -lag)
    count = max(0, min(len(x) - start, frames - dest))
    if count > 0:
        out[dest:dest + count] = x[start:start + count]
    return out


# ---------------------------------------------------------------------------------------------
# Features of one render, per 50 ms window

class Features:
    def __init__(self, x, rate):
        n = int(round(rate * WINDOW_SECONDS))
        windows = len(x) // n
        frames = x[:windows * n].reshape(windows, n, 2)
        power = (frames ** 2).mean(axis=1)  # (windows, 2): left, right
        full = 32768.0 ** 2
        self.level = 10.0 * np.log10(np.maximum(power.mean(axis=1), 1e-12) / full)
        self.active = self.level > ACTIVE_DBFS
        self.floored = np.maximum(self.level, FLOOR_DBFS)
        rms = np.sqrt(power)
        total = rms.sum(axis=1)
        self.balance = np.where(total > 0, (rms[:, 1] - rms[:, 0]) / np.maximum(total, 1e-12), 0.0)
        self.power_lr = power
        self.bands = band_spectra(frames, rate)
        self.windows = windows
        self.window_frames = n


def band_edges(rate, fft_size):
    top = min(BAND_HIGH_HZ, 0.45 * rate)
    first = math.ceil(BANDS_PER_OCTAVE * math.log2(BAND_LOW_HZ / 1000.0))
    last = math.floor(BANDS_PER_OCTAVE * math.log2(top / 1000.0))
    centres = 1000.0 * 2.0 ** (np.arange(first, last + 1) / BANDS_PER_OCTAVE)
    half = 2.0 ** (1.0 / (2 * BANDS_PER_OCTAVE))
    edges = np.append(centres / half, centres[-1] * half)
    bins = np.round(edges * fft_size / rate).astype(int)
    for i in range(1, len(bins)):  # at least one bin per band
        bins[i] = max(bins[i], bins[i - 1] + 1)
    return bins


def band_spectra(frames, rate):
    """1/6-octave band powers in dB of each window (both channels' power summed), shape
    (windows, bands)."""
    n = frames.shape[1]
    fft_size = 1 << int(math.ceil(math.log2(2 * n)))
    bins = band_edges(rate, fft_size)
    taper = np.hanning(n)[None, :, None]
    # 0 dB: a full-scale sine on one channel, as this analysis sees it.
    sine = 32768.0 * np.sin(2 * np.pi * 1000.0 * np.arange(n) / rate) * np.hanning(n)
    full = float((np.abs(np.fft.rfft(sine, n=fft_size)) ** 2).sum())
    out = []
    for start in range(0, len(frames), 256):  # in chunks: the spectra of a long song are large
        chunk = frames[start:start + 256] * taper
        spectrum = np.fft.rfft(chunk, n=fft_size, axis=1)
        power = (spectrum.real ** 2 + spectrum.imag ** 2).sum(axis=2)
        bands = np.add.reduceat(power[:, :bins[-1]], bins[:-1], axis=1)
        out.append(np.maximum(10.0 * np.log10(bands / full + 1e-30), BAND_FLOOR_DB))
    if not out:
        return np.zeros((0, len(bins) - 1))
    return np.concatenate(out)


# ---------------------------------------------------------------------------------------------
# Comparing two renders

def pearson(a, b, least_spread=1e-9):
    if len(a) < 3:
        return math.nan
    a = a - a.mean()
    b = b - b.mean()
    sa = math.sqrt(float((a * a).sum()))
    sb = math.sqrt(float((b * b).sum()))
    if sa <= least_spread * math.sqrt(len(a)) or sb <= least_spread * math.sqrt(len(b)):
        return math.nan
    return float((a * b).sum() / (sa * sb))


def band_correlations(fa, fb):
    """Per window, the correlation of the two band spectra (0 where one is flat, e.g. silent)."""
    a = fa.bands
    b = fb.bands
    floor = np.maximum(a.max(axis=1), b.max(axis=1)) - BAND_RANGE_DB
    a = np.maximum(a, floor[:, None])
    b = np.maximum(b, floor[:, None])
    a = a - a.mean(axis=1, keepdims=True)
    b = b - b.mean(axis=1, keepdims=True)
    sa = np.sqrt((a * a).sum(axis=1))
    sb = np.sqrt((b * b).sum(axis=1))
    ok = (sa > 1e-6) & (sb > 1e-6)
    out = np.zeros(len(a))
    out[ok] = (a[ok] * b[ok]).sum(axis=1) / (sa[ok] * sb[ok])
    return out


def overall_balance(f, mask):
    left = f.power_lr[mask, 0].sum()
    right = f.power_lr[mask, 1].sum()
    return float((right - left) / (right + left)) if right + left > 0 else 0.0


def side(balance):
    return 0 if abs(balance) < 0.05 else (1 if balance > 0 else -1)


class Pair:
    """Everything measured between two aligned renders."""

    def __init__(self, fa, fb):
        active = fa.active | fb.active
        both = fa.active & fb.active
        self.windows = int(active.sum())
        self.band_per_window = band_correlations(fa, fb)
        self.band_per_window[~active] = 1.0  # both quiet: nothing to tell apart
        self.band = float(self.band_per_window[active].mean()) if self.windows else math.nan
        self.level = pearson(fa.floored[active], fb.floored[active], least_spread=0.05)
        difference = fa.floored - fb.floored
        self.gain = float(np.median(difference[both])) if both.any() else 0.0
        self.level_step = np.where(active, np.abs(difference - self.gain), 0.0)
        self.balance_step = np.where(both, np.abs(fa.balance - fb.balance), 0.0)
        # Balance correlation over windows where both are heard; undefined where neither moves.
        self.balance = pearson(fa.balance[both], fb.balance[both], least_spread=0.02)
        self.balance_a = overall_balance(fa, both)
        self.balance_b = overall_balance(fb, both)
        sides_agree = side(self.balance_a) == side(self.balance_b) or \
            abs(self.balance_a - self.balance_b) < 0.1
        self.sign_agrees = bool(sides_agree and (math.isnan(self.balance) or self.balance > 0))

    def summary(self):
        return {
            "windows": self.windows,
            "band": nan_to_none(self.band),
            "level": nan_to_none(self.level),
            "gain_db": round(self.gain, 2),
            "balance": nan_to_none(self.balance),
            "balance_overall": [round(self.balance_a, 3), round(self.balance_b, 3)],
            "balance_sign_agrees": self.sign_agrees,
        }


def nan_to_none(value):
    return None if value is None or (isinstance(value, float) and math.isnan(value)) else round(value, 4)


# ---------------------------------------------------------------------------------------------
# Where ours departs from both peers

def departures(features, pairs, first, second):
    """Windows where the two peers agree and ours differs from both beyond what they differ from
    each other, and windows where the peers disagree. Returns (active count, departing mask,
    per-window kinds, peers-differ mask, its per-window kinds)."""
    ours = features[OURS]
    active = ours.active | features[first].active | features[second].active
    o1 = pairs[(OURS, first)]
    o2 = pairs[(OURS, second)]
    peers = pairs[(first, second)]

    peers_agree = ((peers.level_step <= LEVEL_DB) & (peers.band_per_window >= PEERS_BAND_AGREE) &
                   (peers.balance_step <= BALANCE_STEP))
    level = ((o1.level_step > peers.level_step + LEVEL_DB) &
             (o2.level_step > peers.level_step + LEVEL_DB))
    band = ((o1.band_per_window < peers.band_per_window - BAND_DROP) &
            (o2.band_per_window < peers.band_per_window - BAND_DROP))
    balance = ((o1.balance_step > peers.balance_step + BALANCE_STEP) &
               (o2.balance_step > peers.balance_step + BALANCE_STEP))
    departing = active & peers_agree & (level | band | balance)
    kinds = [[name for name, mask in (("level", level), ("spectrum", band), ("balance", balance))
              if mask[w]] for w in range(len(active))]
    differ_kinds = [[name for name, flag in (("level", peers.level_step[w] > LEVEL_DB),
                                             ("spectrum", peers.band_per_window[w] < PEERS_BAND_AGREE),
                                             ("balance", peers.balance_step[w] > BALANCE_STEP)) if flag]
                    for w in range(len(active))]
    return int(active.sum()), departing, kinds, active & ~peers_agree, differ_kinds


def spans(mask, kinds, window_seconds):
    """Runs of flagged windows (a one-window gap joins two runs) as (start s, end s, kinds)."""
    out = []
    flagged = np.flatnonzero(mask)
    if len(flagged) == 0:
        return out
    groups = np.split(flagged, np.flatnonzero(np.diff(flagged) > 2) + 1)
    for group in groups:
        found = sorted({k for w in group for k in kinds[w]}) if kinds else []
        out.append((round(group[0] * window_seconds, 2), round((group[-1] + 1) * window_seconds, 2), found))
    return out


def format_spans(found, limit=8):
    parts = []
    for start, end, kinds in found[:limit]:
        parts.append(f"{start:.2f}-{end:.2f}" + (f" {'+'.join(kinds)}" if kinds else ""))
    text = ", ".join(parts)
    if len(found) > limit:
        text += f", ... ({len(found) - limit} more)"
    return text


# ---------------------------------------------------------------------------------------------
# One module

def compare(module, args, xmrender, extra, peers, workdir):
    name = os.path.basename(module)
    stem = os.path.splitext(name)[0]
    record = {"module": name, "path": os.path.abspath(module)}
    paths = {}
    cpu = {}

    paths[OURS] = os.path.join(workdir, f"{stem}.ours.wav")
    cpu[OURS] = render_ours(xmrender, extra, module, args.seconds, args.rate, args.repeats,
                            paths[OURS])
    ours, rate = read_wav(paths[OURS])
    span = len(ours)
    peer_names = [p for p, _ in peers]
    if args.seconds is None:
        # Once through: over the longer of ours' and openmpt123's own length, the shorter render
        # padded with the silence after its end, so a song that stops early or plays on departs.
        if "openmpt123" in peer_names:
            duration = openmpt_duration(module)
            record["openmpt123_duration"] = duration
            if duration is not None:
                span = max(span, int(round(duration * rate)))
        if span > args.limit * rate:
            span = int(args.limit * rate)
            record["note"] = f"compared over the first {args.limit:g} s only"
        record["ours_duration"] = round(len(ours) / rate, 3)
    seconds = span / rate
    record["seconds"] = round(seconds, 3)

    renders = {OURS: ours}
    lengths = {OURS: len(ours) / rate}
    for peer, render in peers:
        paths[peer] = os.path.join(workdir, f"{stem}.{peer}.wav")
        try:
            # A little past the span, so a render shifted into line still covers it.
            cpu[peer] = render(module, seconds + args.max_lag, args.rate, args.repeats, paths[peer])
            data, peer_rate = read_wav(paths[peer])
        except (RuntimeError, OSError, wave.Error) as error:
            record.setdefault("errors", {})[peer] = str(error)
            continue
        if peer_rate != rate:
            record.setdefault("errors", {})[peer] = f"rendered at {peer_rate} Hz, not {rate} Hz"
            continue
        renders[peer] = data
        lengths[peer] = len(data) / rate
        if not any_window_above(data, rate, ACTIVE_DBFS):
            record.setdefault("silent", []).append(peer)

    names = [n for n in [OURS] + [p for p, _ in peers] if n in renders]
    present = [p for p, _ in peers if p in renders]
    lags = {OURS: 0}
    if present:
        reference = present[0]
        lags[reference] = find_lag(renders[OURS], renders[reference], rate, args.max_lag)
        for other in present[1:]:
            # Peers line up with each other more surely than with ours.
            lags[other] = lags[reference] + find_lag(renders[reference], renders[other], rate, args.max_lag)
    aligned = {n: shifted(renders[n], lags[n], span) for n in names}
    features = {n: Features(aligned[n], rate) for n in names}

    pairs = {}
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            pairs[(a, b)] = Pair(features[a], features[b])

    record["renders"] = {
        n: {"cpu_seconds": round(cpu[n], 4), "rendered_seconds": round(lengths[n], 3),
            "lag_ms": round(1000.0 * lags[n] / rate, 1),
            "rms_dbfs": rms_dbfs(renders[n])}
        for n in names}
    for n in names:  # per second rendered, since the renders' lengths may differ
        if n != OURS and cpu[n] > 0 and lengths[n] > 0:
            record["renders"][n]["ours_cpu_ratio"] = round((cpu[OURS] / lengths[OURS]) / (cpu[n] / lengths[n]), 3)
    record["pairs"] = {f"{a}/{b}": p.summary() for (a, b), p in pairs.items()}

    window_seconds = features[OURS].window_frames / rate
    if len(present) == 2:
        first, second = present
        active, departing, kinds, peers_differ, differ_kinds = departures(features, pairs, first, second)
        found = spans(departing, kinds, window_seconds)
        differ = spans(peers_differ, differ_kinds, window_seconds)
        record["departing"] = {
            "active_windows": active,
            "windows": int(departing.sum()),
            "percent": round(100.0 * departing.sum() / active, 2) if active else 0.0,
            "spans": [{"start": s, "end": e, "kinds": k} for s, e, k in found],
        }
        record["peers_differ"] = {
            "windows": int(peers_differ.sum()),
            "percent": round(100.0 * peers_differ.sum() / active, 2) if active else 0.0,
            "spans": [{"start": s, "end": e, "kinds": k} for s, e, k in differ],
        }
        record["verdict"] = verdict(pairs, first, second, record["departing"]["percent"])
        if record.get("silent"):
            record["verdict"] = {"pass": None, "reasons": [f"{' and '.join(record['silent'])} rendered silence"]}
    else:
        record["verdict"] = {"pass": None, "reasons": ["needs both peers"]}

    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        for n in names:
            shutil.copyfile(paths[n], os.path.join(args.keep, os.path.basename(paths[n])))
    return record, pairs


def verdict(pairs, first, second, departing_percent):
    peers = pairs[(first, second)]
    reasons = []
    for peer in (first, second):
        ours = pairs[(OURS, peer)]
        for what, mine, theirs, tolerance in (("band", ours.band, peers.band, CORRELATION_TOLERANCE),
                                              ("level", ours.level, peers.level, CORRELATION_TOLERANCE)):
            if math.isnan(theirs):
                continue
            if math.isnan(mine) or mine < theirs - tolerance:
                reasons.append(f"{what} vs {peer} {mine:.3f} < {theirs - tolerance:.3f}")
        if not ours.sign_agrees and peers.sign_agrees:
            reasons.append(f"balance opposite to {peer}'s")
        elif not math.isnan(peers.balance) and (math.isnan(ours.balance) or
                                                ours.balance < peers.balance - BALANCE_TOLERANCE):
            reasons.append(f"balance vs {peer} {ours.balance:+.2f} < {peers.balance - BALANCE_TOLERANCE:+.2f}")
    if departing_percent > DEPARTING_LIMIT_PERCENT:
        reasons.append(f"{departing_percent:.1f} % departing > {DEPARTING_LIMIT_PERCENT:g} %")
    return {"pass": not reasons, "reasons": reasons}


# ---------------------------------------------------------------------------------------------
# Output

def number(value, digits=3, signed=False):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "  -  " if digits == 3 else "  - "
    return f"{value:+.{digits - 1}f}" if signed else f"{value:.{digits}f}"


def print_module(record, pairs):
    renders = record["renders"]
    head = f"== {record['module']}  compared over {record['seconds']:.2f} s"
    if "ours_duration" in record:
        head += f"; once through: ours {record['ours_duration']:.2f} s"
        duration = record.get("openmpt123_duration")
        if duration is not None:
            head += f", openmpt123 {duration:.2f} s"
        xmp = renders.get("xmp")
        if xmp is not None and xmp["rendered_seconds"] < math.ceil(record["seconds"]) - 0.01:
            head += f", xmp {xmp['rendered_seconds']:.2f} s"
    print(head)
    if "note" in record:
        print(f"   {record['note']}")
    for peer, error in record.get("errors", {}).items():
        print(f"   {peer} failed: {error}")
    for peer in record.get("silent", []):
        print(f"   {peer} rendered nothing above {ACTIVE_DBFS:g} dBFS")
    lags = ", ".join(f"{n} {r['lag_ms']:+.0f} ms" for n, r in renders.items() if n != OURS)
    lengths = ", ".join(f"{n} {r['rendered_seconds']:.2f} s" for n, r in renders.items())
    print(f"   rendered: {lengths}; lag {lags}")
    print("   pair                  band  level  balance       gain")
    for (a, b), p in pairs.items():
        sign = "same" if p.sign_agrees else "OPPOSITE"
        print(f"   {a + '/' + b:20s} {number(p.band)}  {number(p.level)}  {number(p.balance, 3, True):>6s} "
              f"{sign:8s} {p.gain:+5.1f} dB")
    if "departing" in record:
        d = record["departing"]
        found = [(s["start"], s["end"], s["kinds"]) for s in d["spans"]]
        print(f"   ours departs from both: {d['windows']} of {d['active_windows']} windows "
              f"({d['percent']:.1f} %)" + (f": {format_spans(found)}" if found else ""))
        pd = record["peers_differ"]
        differ = [(s["start"], s["end"], s["kinds"]) for s in pd["spans"]]
        print(f"   peers differ:           {pd['windows']} windows ({pd['percent']:.1f} %)"
              + (f": {format_spans(differ, 6)}" if differ else ""))
    cpu = " | ".join(
        f"{n} {r['cpu_seconds']:.3f} s" + (f" (ours {r['ours_cpu_ratio']:.2f}x)" if "ours_cpu_ratio" in r else "")
        for n, r in renders.items())
    print(f"   cpu: {cpu}")
    v = record["verdict"]
    state = "n/a" if v["pass"] is None else ("PASS" if v["pass"] else "FAIL")
    print(f"   verdict: {state}" + (f" ({'; '.join(v['reasons'])})" if v["reasons"] else ""))


def print_summary(records):
    print()
    print("summary (band / level / balance correlation; depart: % of windows where ours departs from both "
          "peers; differ: % where the peers disagree; length: ours' once-through minus openmpt123's, s)")
    print(f"{'module':36s} {'ours/openmpt123':>19s} {'ours/xmp':>19s} {'openmpt123/xmp':>19s} "
          f"{'depart':>7s} {'differ':>7s} {'length':>7s}  verdict")
    for r in records:
        cells = []
        for key in ("ours/openmpt123", "ours/xmp", "openmpt123/xmp"):
            p = r.get("pairs", {}).get(key)
            if p is None:
                cells.append(f"{'-':>19s}")
                continue
            cells.append(f"{number(p['band'])} {number(p['level'])} {number(p['balance'], 3, True):>6s}"
                         .rjust(19))
        depart = f"{r['departing']['percent']:6.1f}%" if "departing" in r else "     - "
        differ = f"{r['peers_differ']['percent']:6.1f}%" if "peers_differ" in r else "     - "
        length = "      -"
        if r.get("ours_duration") is not None and r.get("openmpt123_duration") is not None:
            length = f"{r['ours_duration'] - r['openmpt123_duration']:+7.2f}"
        v = r.get("verdict", {}).get("pass")
        state = "n/a" if v is None else ("PASS" if v else "FAIL")
        print(f"{r['module'][:36]:36s} {' '.join(cells)} {depart} {differ} {length}  {state}")
    judged = [r for r in records if r.get("verdict", {}).get("pass") is not None]
    passed = sum(1 for r in judged if r["verdict"]["pass"])
    print(f"{passed} of {len(judged)} modules meet the criterion")

    # Speed: xmrender's CPU time per second rendered over each peer's, beside the goal against xmp.
    # Renders of a few seconds measure mostly the start of a process; the goal is for long ones
    # (--seconds 300).
    timed = [r for r in records if "renders" in r]
    if not timed:
        return
    print(f"\ncpu per second rendered, ours over the peer's (least of the runs; goal against xmp: "
          f"at most {CPU_GOAL_XMP:.2f})")
    for r in timed:
        cells = []
        for peer in ("openmpt123", "xmp"):
            ratio = r["renders"].get(peer, {}).get("ours_cpu_ratio")
            cells.append(f"{peer} {ratio:5.2f}" if ratio is not None else f"{peer}     -")
        ratio = r["renders"].get("xmp", {}).get("ours_cpu_ratio")
        verdict = "" if ratio is None else ("met" if ratio <= CPU_GOAL_XMP else "NOT MET")
        print(f"{r['module'][:36]:36s} {'   '.join(cells)}   {verdict}")


# ---------------------------------------------------------------------------------------------

def rms_dbfs(x):
    power = float((x ** 2).mean()) if len(x) else 0.0
    return round(10.0 * math.log10(max(power, 1e-12) / 32768.0 ** 2), 2)


def any_window_above(x, rate, dbfs):
    n = int(round(rate * WINDOW_SECONDS))
    windows = len(x) // n
    if windows == 0:
        return False
    power = (x[:windows * n] ** 2).reshape(windows, -1).mean(axis=1)
    return bool((power > (32768.0 ** 2) * 10.0 ** (dbfs / 10.0)).any())


def find_xmrender(given):
    if given:
        return given if os.access(given, os.X_OK) else None
    for preset in ("release", "default"):
        candidate = os.path.join(REPO, "build", preset, "tools", "xmrender")
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def collect_modules(inputs):
    modules = []
    for item in inputs:
        if os.path.isdir(item):
            modules += sorted(os.path.join(item, f) for f in os.listdir(item) if f.lower().endswith(".xm"))
        elif os.path.isfile(item):
            modules.append(item)
        else:
            sys.exit(f"peer_compare: no such module or folder: {item}")
    return modules


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("inputs", nargs="*", help="modules and folders of modules (.xm)")
    parser.add_argument("--xmrender", help="xmrender binary (default: build/release or build/default)")
    parser.add_argument("--xmrender-args", default="",
                        help='extra arguments for xmrender, one string, e.g. "--playback tracker"')
    parser.add_argument("--seconds", type=float, help="render this long (default: xmrender's once-through)")
    parser.add_argument("--limit", type=float, default=600.0,
                        help="longest span compared when once through (default 600 s)")
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--max-lag", type=float, default=MAX_LAG_SECONDS,
                        help=f"widest shift tried when lining renders up (default {MAX_LAG_SECONDS:g} s)")
    parser.add_argument("--repeats", type=int, default=3, help="runs per render; the least CPU time counts")
    parser.add_argument("--json", default="peer_compare.json", help="summary file (default peer_compare.json)")
    parser.add_argument("--keep", help="copy every render here (MODULE.ours.wav, MODULE.openmpt123.wav, ...)")
    args = parser.parse_args()
    args.repeats = max(1, args.repeats)

    xmrender = find_xmrender(args.xmrender)
    if xmrender is None:
        sys.exit("peer_compare: no xmrender binary; build one or pass --xmrender")
    inputs = args.inputs or [os.path.join(REPO, "..", "shared", "corpus")]
    modules = collect_modules(inputs)
    if not modules:
        sys.exit(f"peer_compare: no .xm files in {' '.join(inputs)}")
    extra = shlex.split(args.xmrender_args)
    peers = [(name, fn) for name, fn in PEERS if shutil.which(name)]
    for name, _ in PEERS:
        if not shutil.which(name):
            print(f"(leaving out {name}: not installed)")

    records = []
    with tempfile.TemporaryDirectory(prefix="peer_compare_") as workdir:
        for module in modules:
            try:
                record, pairs = compare(module, args, xmrender, extra, peers, workdir)
            except (RuntimeError, OSError, wave.Error) as error:
                print(f"== {os.path.basename(module)}\n   failed: {error}")
                records.append({"module": os.path.basename(module), "error": str(error)})
                continue
            print_module(record, pairs)
            records.append(record)
            sys.stdout.flush()
    print_summary(records)

    summary = {
        "xmrender": os.path.abspath(xmrender),
        "xmrender_args": extra,
        "rate": args.rate,
        "seconds": args.seconds,
        "repeats": args.repeats,
        "peers": [name for name, _ in peers],
        "settings": {
            "window_seconds": WINDOW_SECONDS, "active_dbfs": ACTIVE_DBFS, "floor_dbfs": FLOOR_DBFS,
            "bands_per_octave": BANDS_PER_OCTAVE, "band_hz": [BAND_LOW_HZ, BAND_HIGH_HZ],
            "band_range_db": BAND_RANGE_DB, "band_floor_db": BAND_FLOOR_DB, "max_lag_seconds": args.max_lag, "align_seconds": ALIGN_SECONDS,
            "lag_evidence": LAG_EVIDENCE, "lag_trust": LAG_TRUST,
            "departure": {"level_db": LEVEL_DB, "band_drop": BAND_DROP, "balance_step": BALANCE_STEP,
                          "peers_band_agree": PEERS_BAND_AGREE},
            "verdict": {"correlation_tolerance": CORRELATION_TOLERANCE,
                        "balance_tolerance": BALANCE_TOLERANCE,
                        "departing_limit_percent": DEPARTING_LIMIT_PERCENT},
        },
        "modules": records,
    }
    with open(args.json, "w") as f:
        json.dump(summary, f, indent=1)
    print(f"(summary written to {args.json}; cpu: least of {args.repeats} runs; ratio: xmrender's CPU "
          f"time per second rendered over the peer's)")
    return 1 if any("error" in r for r in records) else 0


if __name__ == "__main__":
    sys.exit(main())
