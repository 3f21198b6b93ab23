#!/usr/bin/python3
"""Plays a module through the real sound path under load and says whether every sample arrived.

A private PulseAudio server with one null sink (16-bit stereo at 44 100 Hz, so nothing is converted)
is started for the run; each player plays into it while `parec` records the sink's monitor, and N
busy processes (shell loops) compete for the processors. The recording is then lined up with the
player's own offline render of the same sound, sample for sample:

  xmplay      xmplay MODULE --seconds S           against  xmrender MODULE
  intro       vantrel --windowed --frames N        against  vantrel --headless --wav (the same music)
              (SDL's dummy video driver: no screen needed)
  openmpt123  openmpt123 --batch (its PulseAudio output), 16-bit, no dither, against its own -o render
  xmp         xmp -d pulseaudio                   against  its own -o render

Where the recording stops matching, the script looks for where the render goes on in it (up to 5 s
later, or 2.5 s earlier) and counts a gap there: its length is the sound inserted (silence when
the server ran dry) or the span of the render not heard in its place, whichever is longer. Per run:
the gaps (count and lengths), the drift (how far the recording has slipped against the render by
the end: the sum of the gaps), the share of the render's frames heard equal and in place, the
dropouts the player itself reported (xmplay's status line, the intro's line at exit), and the load
average at the start. The goal: 0 gaps.

--keys N measures, N times for each key, how long a key takes to be heard in xmplay: xmplay runs in
a pseudo-terminal, the key is typed 3.x s in, and the time is from the key to the first sample of
the recording that departs from the render (the recording's clock is the sink's, which is the
monotonic clock the key is timed by). Keys: '1' mutes the loudest channel ... (the module's
loudest channel over 2-8 s is muted: its number is the key), space pauses, '>' seeks 10 s on.

--check is the quiet-path test (ctest sound_server_bit_exact): xmplay and the intro, no busy
processes, every compared sample equal and no gap, else status 1 (a player whose run has a gap
plays again, 3 tries in all: other programs may be keeping the machine busy); status 77 (skipped) with the
reason when PulseAudio, parec or numpy is missing.

Usage: bench/audio_soak.py [--build LABEL=DIR ...] [--players xmplay,intro,openmpt123,xmp]
                           [--busy 0,2,4] [--runs N] [--seconds S] [--module FILE] [--keys N]
                           [--json FILE] [--check]
A DIR holds the programs (xmplay, xmrender, vantrel) directly or in tools/ and app/ (a build
folder). Default: --build current=build/release, the intro's own module resources/track.xm.
Runs with Debian's /usr/bin/python3 and its python3-numpy.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave

RATE = 44100
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIPPED = 77
KEEP = None  # a folder to keep the recordings in (--keep)
CHECK_TRIES = 3

try:
    import numpy as np
except ImportError:  # the check says so and is skipped
    np = None


# --- The sound server and the recording ------------------------------------------------------------

class SoundServer:
    """A private PulseAudio server (no D-Bus, no other clients) with the null sink `soak`."""

    def __init__(self, work):
        self.work = work
        self.socket = os.path.join(work, 'pulse.socket')
        home = os.path.join(work, 'pulse-home')
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home)
        env.pop('PULSE_SERVER', None)
        self.log = open(os.path.join(work, 'pulse.log'), 'w')
        # Not --system: a user server, which root may run with a warning; the socket is ours.
        self.process = subprocess.Popen(
            ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
             '--disable-shm=yes', '--system=false',
             '-L', 'module-native-protocol-unix socket=%s auth-anonymous=1' % self.socket,
             '-L', 'module-null-sink sink_name=soak format=s16le rate=%d channels=2' % RATE],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(self.socket):
                break
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.exists(self.socket):
            self.stop()
            raise RuntimeError('PulseAudio did not start (see %s)' % self.log.name)
        self.env = dict(os.environ, PULSE_SERVER='unix:' + self.socket, SDL_AUDIODRIVER='pulseaudio')
        if 'SOAK_PULSE_LATENCY_MSEC' in os.environ:  # to try other server latencies
            self.env['PULSE_LATENCY_MSEC'] = os.environ['SOAK_PULSE_LATENCY_MSEC']
        else:
            self.env.pop('PULSE_LATENCY_MSEC', None)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Recorder:
    """parec on the sink's monitor; notes when each piece arrives to place the recording in time."""

    def __init__(self, env):
        # Ahead of everything else where the system allows it (root): the recording is the measure,
        # and a recorder held up by the busy processes must not pass for a player that was.
        realtime = ['chrt', '-f', '30'] if shutil.which('chrt') and subprocess.run(
            ['chrt', '-f', '30', 'true'], stderr=subprocess.DEVNULL).returncode == 0 else []
        self.process = subprocess.Popen(
            realtime + ['parec', '--raw', '--format=s16le', '--rate=%d' % RATE, '--channels=2', '--latency-msec=%s' % os.environ.get('SOAK_PAREC_LATENCY', '10'),
             '-d', 'soak.monitor'], env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.pieces = []
        self.arrivals = []  # (monotonic time, bytes so far)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        # parec takes a while to start on a loaded machine: the player must not start before it.
        for _ in range(200):
            if self.arrivals or self.process.poll() is not None:
                break
            time.sleep(0.05)
        if not self.arrivals:
            raise RuntimeError('parec records nothing from the null sink')
        time.sleep(0.2)

    def _read(self):
        fd = self.process.stdout.fileno()
        total = 0
        while True:
            data = os.read(fd, 65536)
            if not data:
                break
            now = time.monotonic()
            total += len(data)
            self.pieces.append(data)
            self.arrivals.append((now, total))

    def stop(self):
        """The recording as (frames, 2) int16, and the monotonic time of its frame 0."""
        time.sleep(0.3)  # the last of the sound reaches the monitor
        self.process.terminate()
        self.process.wait()
        self.thread.join(5)
        data = b''.join(self.pieces)
        frames = np.frombuffer(data[: len(data) // 4 * 4], dtype='<i2').reshape(-1, 2)
        # A piece arrives after the sink has rendered its last frame: the earliest arrival against
        # its frame count bounds when frame 0 was rendered.
        start = min((t - b / 4 / RATE for t, b in self.arrivals), default=0.0)
        return frames, start


class Busy:
    """N processes that keep a processor busy each."""

    def __init__(self, n):
        self.processes = [subprocess.Popen(['sh', '-c', 'while :; do :; done']) for _ in range(n)]

    def stop(self):
        for p in self.processes:
            p.kill()
            p.wait()


def read_wav(path):
    with wave.open(path, 'rb') as w:
        if w.getnchannels() != 2 or w.getsampwidth() != 2:
            raise RuntimeError('%s: expected 16-bit stereo' % path)
        return np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').reshape(-1, 2)


# --- Lining the recording up with the render ---------------------------------------------------------

SIGNATURE = 1024          # frames that must match exactly to place the render in the recording
FORWARD = 5 * RATE        # how much later the render may go on (sound inserted)
BACKWARD = RATE * 5 // 2  # how much earlier (sound lost)


def find_offset(rec, ref, r, lo, hi, near, k=SIGNATURE):
    """The offset d in [lo, hi] (recording frame = render frame + d) where ref[r:r+k] lies in the
    recording, nearest `near` (a later one first on a tie); None if nowhere."""
    sig = ref[r:r + k]
    a = max(r + lo, 0)
    b = min(r + hi + 1, len(rec) - k + 1)
    if len(sig) < k or b <= a:
        return None
    w = rec[a:b]
    candidates = np.nonzero((w[:, 0] == sig[0, 0]) & (w[:, 1] == sig[0, 1]))[0]
    best = None
    for c in candidates:
        p = a + int(c)
        if np.array_equal(rec[p:p + k], sig):
            d = p - r
            if best is None or abs(d - near) < abs(best - near) or (abs(d - near) == abs(best - near) and d > best):
                best = d
    return best


def next_sounding(ref, r):
    """The first frame from r on that is not silence (a signature of silence places nothing)."""
    nz = np.nonzero(np.any(ref[r:] != 0, axis=1))[0]
    return r + int(nz[0]) if len(nz) else len(ref)


def align(rec, ref, span):
    """Lines rec up with ref[first sound : first sound + span]. Returns the gaps and the figures."""
    p0 = next_sounding(ref, 0)
    end = min(len(ref), p0 + span)
    # The first place the render is found; a gap soon after the start of the sound leaves its first
    # signature nowhere, so later ones are tried, and the start is then looked for a little earlier
    # with a short signature.
    r, d = p0, None
    while d is None and r < min(end, p0 + 10 * RATE):
        r = next_sounding(ref, r)
        d = find_offset(rec, ref, r, -r, len(rec), 0)
        if d is None:
            r += SIGNATURE // 2
    if d is None:
        return {'placed': False}
    gaps = []
    if r > p0:
        d_start = find_offset(rec, ref, p0, d - FORWARD, d, d, k=64)
        if d_start is not None:
            d = d_start
        else:
            gaps.append({'at': 0.0, 'rec': max(p0 + d, 0), 'inserted': 0, 'lost': r - p0, 'silent': False,
                         'unplaced': False})
            p0 = r
    d0 = d
    r = p0
    equal = 0
    chunk = 4096
    while r < end:
        n = min(chunk, end - r, len(rec) - (r + d))
        if n <= 0:
            break
        a = ref[r:r + n]
        b = rec[r + d:r + d + n]
        bad = np.nonzero(np.any(a != b, axis=1))[0]
        if len(bad) == 0:
            equal += n
            r += n
            continue
        m = r + int(bad[0])
        equal += int(bad[0])
        # Where does the render go on in the recording?
        r2, d2 = m, None
        while r2 < end:
            r2 = next_sounding(ref, r2)
            if r2 >= end:
                break
            d2 = find_offset(rec, ref, r2, d - BACKWARD, d + FORWARD, d)
            if d2 is not None:
                break
            r2 += SIGNATURE // 2
        if d2 is None:
            gaps.append({'at': (m - p0) / RATE, 'rec': m + d, 'inserted': 0, 'lost': end - m, 'silent': False,
                         'unplaced': True})
            break
        # Back to where the match with the new offset begins.
        while r2 > m and r2 + d2 - 1 >= 0 and np.array_equal(rec[r2 + d2 - 1], ref[r2 - 1]):
            r2 -= 1
        played = rec[m + d:r2 + d2]
        gaps.append({'at': (m - p0) / RATE, 'rec': m + d, 'inserted': d2 - d, 'lost': r2 - m,
                     'silent': bool(len(played) > 0 and not np.any(played)), 'unplaced': False})
        d, r = d2, r2
    compared = r - p0
    for g in gaps:
        g['ms'] = max(g['inserted'], g['lost']) * 1000.0 / RATE
    return {'placed': True, 'offset': d0, 'first': p0, 'gaps': gaps, 'drift_ms': (d - d0) * 1000.0 / RATE,
            'equal': equal / max(end - p0, 1), 'compared': compared, 'span': end - p0}


# --- The players -------------------------------------------------------------------------------------

def program(build, name):
    for path in (os.path.join(build, name), os.path.join(build, 'tools', name), os.path.join(build, 'app', name)):
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    raise RuntimeError('no %s in %s' % (name, build))


def run_quiet(cmd, **kw):
    result = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)
    if result.returncode != 0:
        raise RuntimeError('%s failed: %s' % (' '.join(cmd), result.stderr.decode(errors='replace').strip()))


class Player:
    """How one player plays into the sink, and how it renders the same sound to a file."""

    def __init__(self, name, label, build, module, seconds, work):
        self.name, self.build, self.module, self.seconds, self.work = name, build, module, seconds, work
        self.reference = os.path.join(work, '%s-%s-render.wav' % (name, label))

    def render(self):
        if os.path.exists(self.reference):
            return read_wav(self.reference)
        s, out = self.seconds + 3, self.reference
        if self.name == 'xmplay':
            run_quiet([program(self.build, 'xmrender'), self.module, '--seconds', str(s), '-o', out])
        elif self.name == 'intro':
            run_quiet([program(self.build, 'vantrel'), '--headless', '--frames', str(int(s * 62.5)), '--wav', out])
        elif self.name == 'openmpt123':
            run_quiet(['openmpt123', '--batch', '--quiet', '--samplerate', str(RATE), '--no-float', '--dither', '0',
                       '--end-time', str(s), '--force', '-o', out, self.module])
        elif self.name == 'xmp':
            run_quiet(['xmp', '-f', str(RATE), '-t', str(s), '--nocmd', '--norc', '-q', '-o', out, self.module])
        return read_wav(self.reference)

    def command(self):
        s = self.seconds
        if self.name == 'xmplay':
            return [program(self.build, 'xmplay'), self.module, '--seconds', str(s)], {}
        if self.name == 'intro':
            # 16 ms a frame; a loaded machine draws frames late but the music keeps its time.
            return [program(self.build, 'vantrel'), '--windowed', '--frames', str(int(s * 62.5))], \
                {'SDL_VIDEODRIVER': 'dummy'}
        if self.name == 'openmpt123':
            return ['openmpt123', '--batch', '--quiet', '--samplerate', str(RATE), '--no-float', '--dither', '0',
                    '--end-time', str(s), self.module], {}
        if self.name == 'xmp':
            return ['xmp', '-d', 'pulseaudio', '-f', str(RATE), '-t', str(s), '--nocmd', '--norc', '-q',
                    self.module], {}
        raise RuntimeError('no player ' + self.name)


def reported_dropouts(name, output):
    """What the player itself said of dropouts: xmplay's status line, the intro's line at exit."""
    text = output.decode(errors='replace')
    if name == 'xmplay':
        counts = [int(w) for line in text.splitlines() for a, w in zip(line.split(), line.split()[1:])
                  if a in ('dropouts', 'drop') and w.isdigit()]
        return max(counts, default=0)
    if name == 'intro':
        for line in text.splitlines():
            if 'dropped out' in line:
                return int(line.split('dropped out')[1].split()[0])
        return 0
    return None


def play_once(server, player, busy):
    reference = player.render()
    load = os.getloadavg()[0]
    cmd, extra = player.command()
    load_busy = Busy(busy)
    try:
        time.sleep(0.5 if busy else 0)
        recorder = Recorder(server.env)
        result = subprocess.run(cmd, env=dict(server.env, **extra), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=player.seconds * 4 + 60)
        recording, _ = recorder.stop()
    finally:
        load_busy.stop()
    if result.returncode != 0:
        raise RuntimeError('%s failed (status %d): %s' % (' '.join(cmd), result.returncode,
                                                         result.stdout.decode(errors='replace')[-400:]))
    # Compared: all but the last second (the player may stop its device before the sink plays it).
    if KEEP:
        np.save(os.path.join(KEEP, '%s-%s-%d-%d.npy' % (player.name, os.path.basename(player.reference), busy,
                                                        int(time.time() * 1000))), recording)
    # Compared: all but the last 2 s (a player may stop its device before the sink has played it).
    figures = align(recording, reference, int((player.seconds - 2) * RATE))
    figures['load'] = load
    figures['reported'] = reported_dropouts(player.name, result.stdout)
    figures['recorded'] = len(recording) / RATE
    return figures


# --- Keys --------------------------------------------------------------------------------------------

def loudest_channel(build, module, work):
    """The channel (1..10) whose muting changes xmrender's render most over 2-8 s."""
    full = os.path.join(work, 'keys-full.wav')
    run_quiet([program(build, 'xmrender'), module, '--seconds', '8', '-o', full])
    a = read_wav(full)[2 * RATE:8 * RATE].astype(np.int64)
    best, best_energy = 1, -1
    for c in range(1, 11):
        path = os.path.join(work, 'keys-mute%d.wav' % c)
        run_quiet([program(build, 'xmrender'), module, '--seconds', '8', '--mute', str(c), '-o', path])
        energy = int(np.sum((a - read_wav(path)[2 * RATE:8 * RATE].astype(np.int64)) ** 2))
        if energy > best_energy:
            best, best_energy = c, energy
    return best


def key_once(server, build, module, key, reference, work):
    """Seconds from typing `key` into xmplay to the first recorded sample that departs from the render."""
    import pty
    master, slave = pty.openpty()
    recorder = Recorder(server.env)
    process = subprocess.Popen([program(build, 'xmplay'), module, '--seconds', '8'], env=dict(server.env, TERM='xterm'),
                               stdin=slave, stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)
    drained = threading.Thread(target=lambda: _drain(master), daemon=True)
    drained.start()
    time.sleep(3.0 + (hash((key, time.time())) % 500) / 1000.0)  # not always at the same point of a block
    typed = time.monotonic()
    os.write(master, key)
    time.sleep(1.5)
    os.write(master, b'q')
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    os.close(master)
    recording, start = recorder.stop()
    figures = align(recording, reference, 7 * RATE)
    if not figures['placed']:
        return None
    # The first departure from the render after the key (an earlier one would be a dropout).
    for gap in figures['gaps']:
        heard = start + gap['rec'] / RATE
        if heard >= typed:
            return heard - typed
    return None


def _drain(fd):
    try:
        while os.read(fd, 4096):
            pass
    except OSError:
        pass


# --- The report --------------------------------------------------------------------------------------

def summary_row(label, name, busy, runs):
    gaps = [len(r['gaps']) for r in runs if r['placed']]
    lengths = [g['ms'] for r in runs if r['placed'] for g in r['gaps']]
    drift = [r['drift_ms'] for r in runs if r['placed']]
    equal = [100.0 * r['equal'] for r in runs if r['placed']]
    load = [r['load'] for r in runs]
    reported = [r['reported'] for r in runs if r.get('reported') is not None]
    span = lambda xs, f: ('%s..%s' % (f % min(xs), f % max(xs)) if min(xs) != max(xs) else f % xs[0]) if xs else '-'
    return '%-7s %-10s %4d %4d  %-7s %-9s %-15s %-13s %-17s %-9s %s' % (
        label, name, busy, len(runs), span(gaps, '%d'), '%d' % sum(gaps) if gaps else '-',
        span(lengths, '%.1f'), span(drift, '%.1f'), span(equal, '%.4f'), span(reported, '%d'), span(load, '%.1f'))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--build', action='append', default=[], help='LABEL=DIR of the programs (repeatable)')
    parser.add_argument('--players', default='xmplay,intro,openmpt123,xmp')
    parser.add_argument('--busy', default='0,2,4')
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--seconds', type=float, default=30.0)
    parser.add_argument('--module', default=os.path.join(REPO, 'resources', 'track.xm'))
    parser.add_argument('--keys', type=int, default=0, help='key-response runs per key and build (xmplay)')
    parser.add_argument('--json')
    parser.add_argument('--keep', help='keep the recordings (NumPy files) in this folder')
    parser.add_argument('--check', action='store_true', help='the quiet-path test: xmplay and the intro, 20 s')
    args = parser.parse_args()

    global KEEP
    KEEP = args.keep
    missing = [tool for tool in ('pulseaudio', 'parec') if shutil.which(tool) is None]
    if missing or np is None:
        why = ', '.join(missing) + ' not installed' if missing else 'python3-numpy is not installed'
        print('skipped: %s (Debian: pulseaudio pulseaudio-utils python3-numpy)' % why)
        return SKIPPED if args.check else 1
    builds = [b.split('=', 1) for b in args.build] or [['current', os.path.join(REPO, 'build', 'release')]]
    if args.check:
        args.players, args.busy, args.runs, args.seconds, args.keys = 'xmplay,intro', '0', 1, 20.0, 0
    players = [p for p in args.players.split(',') if p]
    busy_levels = [int(b) for b in args.busy.split(',') if b != '']
    work = tempfile.mkdtemp(prefix='audio-soak-')
    server = SoundServer(work)
    results = []
    failed = False
    try:
        print('module %s, %g s a run, %d run(s) each; load average now %.1f (%d processors)'
              % (os.path.relpath(args.module), args.seconds, args.runs, os.getloadavg()[0], os.cpu_count()))
        print('%-7s %-10s %4s %4s  %-7s %-9s %-15s %-13s %-17s %-9s %s' % (
            'build', 'player', 'busy', 'runs', 'gaps/run', 'gaps all', 'gap ms', 'drift ms', 'equal %',
            'reported', 'load'))
        for busy in busy_levels:
            for name in players:
                for label, build in builds:
                    if name in ('openmpt123', 'xmp') and label != builds[0][0]:
                        continue  # the peers do not depend on our build
                    if name in ('openmpt123', 'xmp') and shutil.which(name) is None:
                        continue
                    player = Player(name, label, build, args.module, args.seconds, work)
                    runs = []
                    clean = 0
                    for _ in range(args.runs):
                        # The check plays again (up to CHECK_TRIES times in all) after a run with a
                        # gap: it holds the quiet path to every sample, and a machine that others
                        # keep busy is not quiet. A wrong sample shows in every try.
                        for _ in range(CHECK_TRIES if args.check else 1):
                            figures = play_once(server, player, busy)
                            runs.append(figures)
                            results.append(dict(figures, build=label, player=name, busy=busy))
                            if figures['placed'] and not figures['gaps'] and figures['equal'] >= 1.0:
                                clean += 1
                                break
                    if clean < args.runs:
                        failed = True
                    print(summary_row(label if name in ('xmplay', 'intro') else 'peer', name, busy, runs))
                    sys.stdout.flush()
        print('goal: 0 gaps (every sample of the render heard, equal and in place)')
        if args.keys > 0:
            channel = loudest_channel(builds[0][1], args.module, work)
            print('key response in xmplay (ms from the key to its first effect in the recording); key %d mutes the'
                  ' loudest channel' % channel)
            for label, build in builds:
                reference = Player('xmplay', label, build, args.module, 10, work).render()
                for key, what in ((str(channel % 10).encode(), 'mute'), (b' ', 'pause'), (b'>', 'seek +10 s')):
                    times = []
                    for _ in range(args.keys):
                        t = key_once(server, build, args.module, key, reference, work)
                        if t is not None:
                            times.append(1000.0 * t)
                    results.append({'build': label, 'key': what, 'ms': times})
                    shown = ' '.join('%.0f' % t for t in times)
                    print('%-7s %-11s %s  (%s)' % (label, what, '%.0f..%.0f ms' % (min(times), max(times))
                                                  if times else 'not seen', shown))
                    sys.stdout.flush()
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    if args.json:
        with open(args.json, 'w') as f:
            json.dump(results, f, indent=1)
    if args.check:
        for r in results:
            if not r['placed']:
                print('%s: the render was not found in the recording (load %.1f)' % (r['player'], r['load']))
            for g in r.get('gaps', []):
                print('%s: at %.3f s of the render: %.1f ms %s (load %.1f)' % (
                    r['player'], g['at'], g['ms'], 'of silence' if g['silent'] else 'not as rendered', r['load']))
        print('%s' % ('FAILED' if failed else 'passed: every sample as rendered'))
        return 1 if failed else 0
    return 0


if __name__ == '__main__':
    sys.exit(main())
