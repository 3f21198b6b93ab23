#!/usr/bin/env node
// The page in a real browser: Debian's Chromium, headless, driven over the DevTools protocol (the
// `ws` package, Debian's node-ws), the page served by a small static server on 127.0.0.1.
//
//   NODE_PATH=/usr/share/nodejs node --no-experimental-fetch tests/web/browser_test.js \
//       --page build/web/page --linux build/release [--screenshots DIR] [--path /sub/path/]
//
// --path serves the page from that folder of the site only (default /), as a static host serves a
// page copied into a sub-folder.
// --linux names the desktop build whose `vantrel --headless --dump-frames` and `xmrender` give the
// frames and the music the page must match. Ends with "N passed, N failed"; status 1 on any failure.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const chromium = require('./headless_chromium');

const repo = path.resolve(__dirname, '..', '..');
const args = { page: 'build/web/page', linux: 'build/release', screenshots: '', chromium: '/usr/bin/chromium', path: '/' };
for (let i = 2; i < process.argv.length; i += 2) {
  const name = process.argv[i].replace(/^--/, '');
  if (!(name in args) || process.argv[i + 1] === undefined) {
    console.error(`browser_test: unknown option ${process.argv[i]}`);
    process.exit(2);
  }
  args[name] = process.argv[i + 1];
}
const pageDir = path.resolve(args.page);
// Where the server puts the page: --path /a/sub/path/ serves it there only, as a static host
// serves a page copied into a folder of its site.
const sitePath = ('/' + args.path + '/').replace(/\/+/g, '/');
const linuxDir = path.resolve(args.linux);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-web-'));

const FRAMES = [120, 300, 600];
const MUSIC_SECONDS = 10;
const RATE = 44100;
// listening.xm (tests/web/make_page_modules.cpp): 16 order positions of 16 rows at speed 3 and
// 125 BPM, a row 3 × 2.5 / 125 s.
const ORDER_SECONDS = 16 * 3 * 2.5 / 125;
const SONG_SECONDS = 16 * ORDER_SECONDS;
const mmss = (seconds) => `${Math.floor(seconds / 60)}:${String(Math.floor(seconds) % 60).padStart(2, '0')}`;

// --- Results -----------------------------------------------------------------------------------
let passed = 0;
let failed = 0;
function check(name, ok, detail) {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${detail ? ' - ' + detail : ''}`);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- Static server and Chromium (headless_chromium.js) -------------------------------------------
const serve = (dir) => chromium.serve(dir, sitePath);
const Cdp = chromium.Cdp;
const launchChromium = () => chromium.launchChromium(args.chromium, path.join(work, 'profile'), 20000);

// --- Reference data from the desktop build -----------------------------------------------------
function readPng(file) {
  const data = fs.readFileSync(file);
  let at = 8;
  let width = 0, height = 0;
  const idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString('ascii', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 2 || body[12] !== 0) throw new Error(`${file}: not 8-bit RGB`);
    } else if (type === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const b = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rgb[y * stride + x] = v & 0xFF;
    }
  }
  return { width, height, rgb };
}

function wavFrames(file) {
  const data = fs.readFileSync(file);
  let at = 12;
  while (at < data.length) {
    const id = data.toString('ascii', at, at + 4);
    const size = data.readUInt32LE(at + 4);
    if (id === 'data') {
      const body = data.subarray(at + 8, at + 8 + size);
      return new Int16Array(body.buffer.slice(body.byteOffset, body.byteOffset + body.length));
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

// --- The run -----------------------------------------------------------------------------------
async function main() {
  for (const f of ['index.html', 'vantrel.js', 'vantrel.wasm']) {
    if (!fs.existsSync(path.join(pageDir, f))) throw new Error(`${pageDir}/${f} is missing (build the web preset)`);
  }
  const vantrel = path.join(linuxDir, 'app', 'vantrel');
  const xmrender = path.join(linuxDir, 'tools', 'xmrender');
  const frameDir = path.join(work, 'frames');
  execFileSync(vantrel, ['--headless', '--no-audio', '--frames', String(Math.max(...FRAMES)), '--dump-frames', frameDir]);
  const music = path.join(work, 'intro.wav');
  execFileSync(xmrender, [path.join(repo, 'resources', 'track.xm'), '--playback', 'intro', '--seconds',
    String(MUSIC_SECONDS), '-o', music], { stdio: ['ignore', 'ignore', 'pipe'] });

  // The modules the player view takes: one the test XM writer wrote (bench/modules), renamed, and a
  // copy of it cut short inside its header.
  const module = Buffer.from(fs.readFileSync(path.join(repo, 'bench', 'modules', 'pattern_loop_e6.xm')));
  const moduleName = 'Browser drop test';
  module.fill(0, 17, 37);
  module.write(moduleName, 17, 'latin1');
  const damagedPath = path.join(work, 'damaged.xm');
  fs.writeFileSync(damagedPath, module.subarray(0, 50));
  let damagedReason = '';
  try {
    execFileSync(xmrender, ['--info', damagedPath], { stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    damagedReason = e.stderr.toString().trim().replace(/^xmrender: [^:]*: /, '');
  }

  // The player's listening test module, 32 channels, written with the test XM writer.
  execFileSync(path.join(linuxDir, 'tests', 'make_page_modules'), [work], { stdio: 'ignore' });
  const listeningPath = path.join(work, 'listening.xm');
  const listeningName = 'Page listening test';

  const server = await serve(pageDir);
  const base = `http://127.0.0.1:${server.address().port}${sitePath}`;
  const { child, url } = await launchChromium();
  const cdp = new Cdp(url);
  await cdp.open();
  const { targetId } = await cdp.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: true });
  const send = (method, params) => cdp.send(method, params, sessionId);
  const problems = [];
  cdp.on((m) => {
    if (m.sessionId !== sessionId) return;
    const p = m.params || {};
    if (m.method === 'Runtime.exceptionThrown') {
      problems.push('exception: ' + (p.exceptionDetails.exception ? p.exceptionDetails.exception.description : p.exceptionDetails.text));
    } else if (m.method === 'Runtime.consoleAPICalled' && (p.type === 'error' || p.type === 'assert')) {
      problems.push('console: ' + p.args.map((a) => a.value !== undefined ? a.value : a.description).join(' '));
    } else if (m.method === 'Log.entryAdded' && p.entry.level === 'error') {
      problems.push('log: ' + p.entry.text + (p.entry.url ? ' (' + p.entry.url + ')' : ''));
    } else if (m.method === 'Inspector.targetCrashed') {
      problems.push('the page crashed');
    }
  });
  // Any file dialog the page opens is counted instead of shown.
  let fileChoosers = 0;
  cdp.on((m) => { if (m.sessionId === sessionId && m.method === 'Page.fileChooserOpened') fileChoosers++; });
  await send('Runtime.enable');
  await send('Log.enable');
  await send('Page.enable');
  await send('Page.setInterceptFileChooserDialog', { enabled: true });
  await send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });

  const evaluate = async (expression, awaitPromise = false) => {
    const r = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise });
    if (r.exceptionDetails) throw new Error(`${expression.slice(0, 60)}...: ${r.exceptionDetails.exception ? r.exceptionDetails.exception.description : r.exceptionDetails.text}`);
    return r.result.value;
  };
  const waitFor = async (expression, seconds, what) => {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      const v = await evaluate(expression);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out after ${seconds} s waiting for ${what}`);
      await sleep(20);
    }
  };
  const click = async (selector) => {
    const box = await evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
    for (const type of ['mousePressed', 'mouseReleased']) {
      await send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
    }
  };
  const keys = { ' ': ['Space', 32], Escape: ['Escape', 27], ArrowLeft: ['ArrowLeft', 37], ArrowRight: ['ArrowRight', 39] };
  const key = async (name) => {
    const [code, vk] = keys[name] || [`Digit${name}`, name.charCodeAt(0)];
    const text = name.length === 1 ? name : undefined;
    await send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', key: name, code, text, windowsVirtualKeyCode: vk });
    await send('Input.dispatchKeyEvent', { type: 'keyUp', key: name, code, windowsVirtualKeyCode: vk });
  };
  // A file dropped on the page, and one picked with its file button (the focus left on the button
  // as the browser's dialog leaves it).
  const drop = (bytes, name) => evaluate(`(() => {
      const bytes = Uint8Array.from(atob(${JSON.stringify(bytes.toString('base64'))}), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], ${JSON.stringify(name)}));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    })()`);
  const pick = async (file) => {
    await evaluate('document.getElementById("file").focus()');
    const { root } = await send('DOM.getDocument', {});
    const { nodeId } = await send('DOM.querySelector', { nodeId: root.nodeId, selector: '#file' });
    await send('DOM.setFileInputFiles', { nodeId, files: [file] });
  };
  const screenshot = async (name) => {
    if (!args.screenshots) return;
    const { data } = await send('Page.captureScreenshot', { format: 'png' });
    fs.writeFileSync(path.join(args.screenshots, name), Buffer.from(data, 'base64'));
  };
  // Bytes out of the page as base64, a piece at a time.
  const toBase64 = `(bytes) => { let s = ''; for (let i = 0; i < bytes.length; i += 0x8000)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)); return btoa(s); }`;

  try {
    // Loading: the page, the program and its start.
    const loadStart = Date.now();
    await send('Page.navigate', { url: `${base}index.html?hold=${FRAMES.join(',')}&capture=${MUSIC_SECONDS}#intro` });
    await waitFor('typeof VantrelPage !== "undefined" && VantrelPage.test.ready', 20, 'the program to load');
    const loaded = Date.now() - loadStart;
    await click('#start');
    await waitFor('VantrelPage.test.intro.firstFrameAt > 0', 10, 'the first frame');
    const started = Date.now() - loadStart;
    check('the page loads and the intro starts within 2 s', started < 2000,
      `program ready after ${loaded} ms, first frame ${started} ms after navigating`);
    // The version the page shows is the desktop build's: one version for every package.
    const shownVersion = await evaluate(`document.getElementById('version').textContent`);
    const toolVersion = execFileSync(path.join(linuxDir, 'tools', 'xmrender'), ['--version']).toString().trim();
    check('the page shows the version the desktop tools say', shownVersion === toolVersion.replace(/^xmrender /, 'version '),
      `page "${shownVersion}", "${toolVersion}", served from ${sitePath}`);

    // The intro's frames, held by the page at each frame number and read back from its canvas.
    const compareFrame = async (n, name) => {
      await waitFor(`VantrelPage.test.intro.held === ${n}`, 30, `frame ${n}`);
      if (n === 300) await screenshot('web-intro.png');
      const pixels = Buffer.from(await evaluate(`(${toBase64})(document.getElementById('screen').getContext('2d')
        .getImageData(0, 0, 640, 480).data)`), 'base64');
      const desktop = readPng(path.join(frameDir, `frame-${String(n).padStart(5, '0')}.png`));
      let differ = 0, first = -1;
      for (let i = 0; i < 640 * 480; ++i) {
        const same = pixels[i * 4] === desktop.rgb[i * 3] && pixels[i * 4 + 1] === desktop.rgb[i * 3 + 1] &&
          pixels[i * 4 + 2] === desktop.rgb[i * 3 + 2] && pixels[i * 4 + 3] === 255;
        if (!same) { differ++; if (first < 0) first = i; }
      }
      check(name, desktop.width === 640 && differ === 0,
        differ ? `${differ} pixels differ, the first at (${first % 640}, ${Math.floor(first / 640)})` : '640 x 480 pixels');
      await evaluate('VantrelPage.test.resume()');
    };
    const frameStart = Date.now();
    for (const n of FRAMES) await compareFrame(n, `canvas at frame ${n} equals the desktop's headless frame ${n}`);
    const frameSeconds = (Date.now() - frameStart) / 1000;

    // The worklet takes frames at the audio clock's rate, with nothing missing.
    const sample = () => evaluate(`(() => { const a = VantrelPage.test.audio;
      return { consumed: a.reportConsumed, frame: a.reportFrame, underruns: a.underruns, at: performance.now() }; })()`);
    const before = await sample();
    await sleep(2000);
    const after = await sample();
    const consumed = after.consumed - before.consumed, clocked = after.frame - before.frame;
    const wall = (after.at - before.at) / 1000;
    check('the worklet consumes samples at the audio clock\'s rate', clocked > 0 && Math.abs(consumed / clocked - 1) < 0.01 &&
      after.underruns === 0 && Math.abs(clocked / wall / RATE - 1) < 0.05,
      `${consumed} frames taken over ${clocked} clock frames (${(clocked / wall).toFixed(0)} per second), ${after.underruns} underruns`);

    // The music as the worklet played it, against xmrender's of the linked module.
    await waitFor(`VantrelPage.test.audio.reportConsumed >= ${MUSIC_SECONDS * RATE}`, 30, 'the music\'s first seconds');
    const played = new Int16Array(new Uint8Array(Buffer.from(await evaluate(
      `VantrelPage.test.audio.dump().then((pcm) => (${toBase64})(new Uint8Array(pcm.buffer)))`, true), 'base64')).buffer);
    const expected = wavFrames(music);
    let pcmDiffer = -1;
    const span = MUSIC_SECONDS * RATE * 2;
    for (let i = 0; i < span; ++i) if (played[i] !== expected[i]) { pcmDiffer = i; break; }
    check(`the page's music for the first ${MUSIC_SECONDS} s equals xmrender's of the linked module`,
      played.length === span && expected.length >= span && pcmDiffer < 0,
      pcmDiffer >= 0 ? `first difference at frame ${pcmDiffer >> 1}: ${played[pcmDiffer]} against ${expected[pcmDiffer]}`
        : `${played.length / 2} frames, ${frameSeconds.toFixed(1)} s for ${Math.max(...FRAMES)} frames`);

    // Full screen, then Escape: the intro ends and the page leaves full screen, its "run again"
    // button in sight.
    await click('#screen');
    const fullScreen = await waitFor('document.fullscreenElement !== null', 5, 'full screen').then(() => true, () => false);
    await key('Escape');
    await waitFor('!VantrelPage.test.intro.running', 5, 'the intro to end on Escape');
    check('Escape ends the intro', true);
    const afterEnd = await waitFor(`!document.fullscreenElement && document.getElementById('again') &&
      (() => { const r = document.getElementById('again').getBoundingClientRect();
               return r.width > 0 && r.bottom <= innerHeight && r.right <= innerWidth; })()`, 3,
    'the page to leave full screen').then(() => true, () => false);
    check('the intro ended in full screen leaves full screen, "run it again" in sight', fullScreen && afterEnd,
      `full screen on a click ${fullScreen}, left with the button in sight ${afterEnd}`);

    // The player view: a module dropped on the page plays, with its name and status shown.
    await click('#tab-player');
    await drop(module, 'dropped.xm');
    await waitFor(`document.getElementById('module-title').textContent === ${JSON.stringify(moduleName)}`, 5, 'the module\'s name');
    const status1 = await evaluate('({ text: document.getElementById("status").textContent, played: VantrelPage.test.audio.played() })');
    await sleep(1500);
    const status2 = await evaluate('({ text: document.getElementById("status").textContent, played: VantrelPage.test.audio.played() })');
    await screenshot('web-player.png');
    check('a dropped module plays and shows its name', status2.played - status1.played > RATE / 2 &&
      status1.text !== status2.text && /row/.test(status2.text), `"${status2.text}"`);

    // Seek, mute and pause reach what is heard.
    await evaluate('document.getElementById("order").value = "2"; document.getElementById("order-go").click()');
    const sought = await waitFor('/^order 002/.test(document.getElementById("status").textContent)', 3, 'order 2 to be heard').then(() => true, () => false);
    await key('1');
    const muted = await evaluate('VantrelPage.test.player.muted.has(0)');
    await click('#pause');
    await sleep(300);
    const p1 = await evaluate('VantrelPage.test.audio.played()');
    await sleep(500);
    const p2 = await evaluate('VantrelPage.test.audio.played()');
    await click('#pause');
    check('seek by order, mute by channel and pause', sought && muted && p1 === p2,
      `sought ${sought}, channel 1 muted ${muted}, paused position ${p1} then ${p2}`);

    // A damaged module, picked with the file dialog, shows the loader's reason, and the song that
    // was playing goes on.
    await pick(damagedPath);
    const shown = await waitFor('document.getElementById("player-error").textContent', 5, 'the loader\'s reason').catch(() => '');
    const goesOn1 = await evaluate('VantrelPage.test.audio.played()');
    await sleep(500);
    const goesOn2 = await evaluate(`({ played: VantrelPage.test.audio.played(), title: document.getElementById('module-title').textContent })`);
    check('a damaged module shows the loader\'s reason and the song playing goes on', damagedReason !== '' &&
      shown === `damaged.xm: ${damagedReason}` && goesOn2.played - goesOn1 > RATE / 4 && goesOn2.title === moduleName,
      `page "${shown}", xmrender "${damagedReason}", ${goesOn2.played - goesOn1} frames played over 0.5 s after it, title "${goesOn2.title}"`);

    // The same file picked, another dropped, the first picked again: each loads, and mutes belong
    // to the module they were set on.
    const picks0 = await evaluate('VantrelPage.test.player.files');
    await pick(listeningPath);
    const pickedFirst = await waitFor(`document.getElementById('module-title').textContent === ${JSON.stringify(listeningName)}`, 5,
      'the picked module').then(() => true, () => false);
    await key('3');
    const mutedBefore = await evaluate('[...VantrelPage.test.player.muted].join(",")');
    await drop(module, 'dropped.xm');
    await waitFor(`document.getElementById('module-title').textContent === ${JSON.stringify(moduleName)}`, 5, 'the dropped module');
    const mutedAfter = await evaluate('[...VantrelPage.test.player.muted].join(",")');
    await pick(listeningPath);
    const pickedAgain = await waitFor(`document.getElementById('module-title').textContent === ${JSON.stringify(listeningName)}`, 5,
      'the same module picked again').then(() => true, () => false);
    const picks = await evaluate('VantrelPage.test.player.files') - picks0;
    check('the same file picked twice loads each time', pickedFirst && pickedAgain && picks === 3,
      `first pick ${pickedFirst}, again after a drop ${pickedAgain}, ${picks} files taken of 3`);
    check('mutes do not carry over to the next module', mutedBefore === '2' && mutedAfter === '',
      `muted "${mutedBefore}" before the next module, "${mutedAfter}" after`);

    // Right after choosing a file the page's keys work, with the focus still on the file button
    // (as the browser's dialog leaves it) or on any other button: Space pauses and plays without
    // opening the dialog or clicking the button too, → moves an order on, a digit mutes.
    const heard = () => evaluate('VantrelPage.test.heard()');
    const pausedNow = () => evaluate('VantrelPage.test.player.paused');
    const keyResults = [];
    for (const focus of ['#file', '#pause', '#profile']) {
      await evaluate(`document.querySelector(${JSON.stringify(focus)}).focus()`);
      await waitFor('VantrelPage.test.heard().order >= 0', 3, 'the module to be heard').catch(() => {});
      const start = await heard();
      await key(' ');
      const paused = await pausedNow();
      await key(' ');
      const resumed = !(await pausedNow());
      await key('ArrowRight');
      const moved = await waitFor(`VantrelPage.test.heard().order === ${start.order + 1}`, 2, 'the next order').then(() => true, () => false);
      await key('5');
      const mutedNow = await evaluate('VantrelPage.test.player.muted.has(4)');
      await key('5');
      keyResults.push({ focus, ok: paused && resumed && moved && mutedNow, paused, resumed, moved, mutedNow });
    }
    const choosers = fileChoosers;
    check('the page\'s keys work right after choosing a file, wherever the focus is',
      keyResults.every((r) => r.ok) && choosers === 0,
      keyResults.map((r) => `${r.focus}: pause ${r.paused}, play ${r.resumed}, order on ${r.moved}, mute ${r.mutedNow}`).join('; ') +
      `; file dialogs opened ${choosers}`);

    // The clock shows the time in the song over the song's length: listening.xm's order positions
    // last 0.96 s each (16 rows at speed 3 and 125 BPM), 15.36 s in all, so order k starts at
    // 0.96 k s, and the time heard is within that order.
    const seekCases = [{ go: 5, order: 5 }, { step: 1, order: 6 }, { go: 99, order: 15 }, { step: -1, order: 14 }];
    const clockResults = [];
    for (const c of seekCases) {
      if (c.go !== undefined) await evaluate(`document.getElementById("order").value = "${c.go}"; document.getElementById("order-go").click()`);
      else await key(c.step > 0 ? 'ArrowRight' : 'ArrowLeft');
      await waitFor(`VantrelPage.test.heard().order === ${c.order}`, 3, `order ${c.order}`).catch(() => {});
      const h = await evaluate(`({ heard: VantrelPage.test.heard(), text: document.getElementById('status').textContent,
        box: document.getElementById('order').value })`);
      const start = c.order * ORDER_SECONDS;
      const clockText = (/(\d+:\d\d) \/ (\d+:\d\d)/.exec(h.text) || []).slice(1).join(' / ');
      const expected = `${mmss(h.heard.seconds)} / ${mmss(SONG_SECONDS)}`;
      const ok = h.heard.order === c.order && h.heard.seconds >= start && h.heard.seconds < start + ORDER_SECONDS &&
        clockText === expected && Number(h.box) === c.order;
      clockResults.push({ ok, text: `${c.go !== undefined ? 'Go ' + c.go : c.step > 0 ? '→' : '←'}: order ${h.heard.order} at ` +
        `${h.heard.seconds.toFixed(2)} s, "${clockText}"` });
      if (c.order === 5) await screenshot('web-player-seek.png');
    }
    check('after each seek the clock shows the time in the song over its length', clockResults.every((r) => r.ok),
      clockResults.map((r) => r.text).join('; '));

    // Three quick presses of → land three orders on, however little time between them.
    const pressResults = [];
    for (const spacing of [0, 60, 150]) {
      await evaluate('document.getElementById("order").value = "10"; document.getElementById("order-go").click()');
      await waitFor('VantrelPage.test.heard().order === 10', 3, 'order 10').catch(() => {});
      for (let i = 0; i < 3; ++i) {
        await key('ArrowRight');
        if (spacing) await sleep(spacing);
      }
      const landed = await waitFor('VantrelPage.test.heard().order === 13', 2, 'order 13').then(() => 13, async () => (await heard()).order);
      pressResults.push({ spacing, landed });
    }
    check('three quick presses of → from order 10 land on 13', pressResults.every((r) => r.landed === 13),
      pressResults.map((r) => `${r.spacing} ms apart: ${r.landed}`).join(', '));

    // Go while paused is shown at once.
    await key(' ');
    await evaluate('document.getElementById("order").value = "3"; document.getElementById("order-go").click()');
    const pausedGo = await waitFor(`/^order 003/.test(document.getElementById('status').textContent) &&
      /paused/.test(document.getElementById('status').textContent)`, 0.3, 'order 3 shown while paused').then(() => true, () => false);
    const pausedText = await evaluate('document.getElementById("status").textContent');
    await key(' ');
    check('Go while paused is shown at once', pausedGo, `"${pausedText}"`);

    // Changing the profile goes on from the point heard, each time at least 0.2 s into an order
    // (going back to the order's start would show): the time heard moves on as the page's clock
    // does across the change, give or take the output's and the display's steps (0.1 s).
    await evaluate('document.getElementById("order").value = "7"; document.getElementById("order-go").click()');
    await waitFor('VantrelPage.test.heard().order === 7', 3, 'order 7').catch(() => {});
    await sleep(300);
    const profileResults = [];
    for (const profile of ['1', '0']) {
      const before = await heard();
      await evaluate(`document.getElementById('profile').value = '${profile}';
        document.getElementById('profile').dispatchEvent(new Event('change'))`);
      await sleep(200);
      const h = await heard();
      profileResults.push({ profile, order: h.order, into: before.seconds - before.order * ORDER_SECONDS,
        on: h.seconds - before.seconds, wall: (h.at - before.at) / 1000, now: await evaluate('VantrelPage.test.player.profile') });
    }
    check('changing the profile keeps the position', profileResults.every((r) => String(r.now) === r.profile && r.into >= 0.2 &&
      Math.abs(r.on - r.wall) < 0.1), profileResults.map((r) => `profile ${r.now}: changed ${r.into.toFixed(2)} s into an order, ` +
      `${r.on.toFixed(2)} s on in ${r.wall.toFixed(2)} s, order ${r.order}`).join('; '));

    // The song ends: played once through, the page says so, the clock stops at the length and the
    // output at the song's last frame; Play then starts it again. With Loop on it plays on.
    await evaluate('document.getElementById("order").value = "14"; document.getElementById("order-go").click()');
    const ended = await waitFor(`VantrelPage.test.heard().ended && /ended/.test(document.getElementById('status').textContent)`,
      2 * ORDER_SECONDS + 3, 'the song\'s end').then(() => true, () => false);
    const end1 = await evaluate(`({ heard: VantrelPage.test.heard(), sent: VantrelPage.test.audio.sent, played: VantrelPage.test.audio.played(),
      text: document.getElementById('status').textContent, button: document.getElementById('pause').textContent })`);
    await sleep(700);
    const end2 = await evaluate('({ sent: VantrelPage.test.audio.sent, played: VantrelPage.test.audio.played() })');
    await screenshot('web-player-ended.png');
    // From order 14 the output holds exactly the last two orders, 2 × 0.96 s at 44100 frames a
    // second (a seek drops what the player had rendered ahead).
    const lastFrames = Math.round(2 * ORDER_SECONDS * RATE);
    check('a song plays once through and ends, the clock at its length', ended && /ended/.test(end1.text) &&
      /0:15 \/ 0:15/.test(end1.text) && end1.heard.seconds <= SONG_SECONDS && end2.sent === end1.sent &&
      end2.played === end1.played && end1.sent === lastFrames && end1.button === 'Play',
      `"${end1.text}", button "${end1.button}", ${end1.sent} frames sent from order 14 (the last two orders: ${lastFrames}), ` +
      `${end2.sent - end1.sent} more 0.7 s later`);
    await key(' ');
    const again = await waitFor('VantrelPage.test.heard().order === 0 && !VantrelPage.test.heard().ended', 2, 'the song from its start')
      .then(() => true, () => false);
    await click('#loop');
    await evaluate('document.getElementById("order").value = "15"; document.getElementById("order-go").click()');
    await sleep((ORDER_SECONDS + 0.6) * 1000);
    const looped = await evaluate(`({ heard: VantrelPage.test.heard(), text: document.getElementById('status').textContent,
      loop: document.getElementById('loop').checked })`);
    await click('#loop');
    check('Play after the end starts the song again; with Loop on it plays on from its start', again && looped.loop &&
      !looped.heard.ended && looped.heard.order === 0 && looped.heard.seconds < 1,
      `again from the start ${again}; looping: order ${looped.heard.order} at ${looped.heard.seconds.toFixed(2)} s, "${looped.text}"`);

    // The pattern view follows what is heard: read straight after the page draws an animation
    // frame, its highlighted row is the position heard the page drew, and that is the row playing
    // at the time heard then, s, or the one before it if that began within the piece being heard:
    // listening.xm's rows last 0.06 s, each order position plays its own pattern, and the page
    // shows each piece of 512 frames it renders (11.6 ms) as the position at its first frame, so
    // the row shown is one playing between s - 11.6 ms and s. Shown as rendered, it would be a
    // quarter of a second (4 rows) ahead. The time heard moves on while the page renders in its
    // frame and this callback waits its turn: on a busy machine by up to a tenth of a second or
    // two, well short of the frames rendered ahead.
    const ROW_SECONDS = ORDER_SECONDS / 16;
    const PIECE_SECONDS = 512 / RATE;
    await evaluate('document.getElementById("order").value = "2"; document.getElementById("order-go").click()');
    await waitFor('VantrelPage.test.heard().order === 2', 3, 'order 2').catch(() => {});
    const rowSamples = [];
    for (let i = 0; i < 40; ++i) {
      // The page's own frame callback was asked for before this one, so it has drawn by now.
      rowSamples.push(await evaluate(`new Promise((resolve) => requestAnimationFrame(() => {
        const box = document.getElementById('pattern'), current = box.querySelectorAll('.current');
        resolve({ drawn: VantrelPage.test.patternView.drawn, now: VantrelPage.test.heard().seconds, pattern: Number(box.dataset.pattern),
                  row: current.length === 1 ? Number(current[0].dataset.row) : -1, highlighted: current.length });
      }))`, true));
      await sleep(37);
    }
    const rowResults = rowSamples.map((r) => {
      const shown = r.pattern * 16 + r.row;  // listening.xm plays pattern k at order k
      const first = Math.floor((r.drawn.seconds - PIECE_SECONDS) / ROW_SECONDS);
      const last = Math.floor(r.drawn.seconds / ROW_SECONDS);
      return { ok: r.highlighted === 1 && r.pattern === r.drawn.pattern && r.row === r.drawn.row && shown >= first && shown <= last &&
               r.now - r.drawn.seconds >= 0 && r.now - r.drawn.seconds < 0.2,
               text: `heard ${r.drawn.seconds.toFixed(3)} s (${r.now.toFixed(3)} s when read): pattern ${r.pattern} row ${r.row} highlighted, ` +
                 `position heard ${r.drawn.pattern}/${r.drawn.row}` };
    });
    const rowsSeen = new Set(rowSamples.map((r) => r.pattern * 16 + r.row)).size;
    check('the pattern view highlights the row heard as it plays', rowResults.every((r) => r.ok) && rowsSeen >= 10,
      `${rowResults.filter((r) => r.ok).length} of ${rowResults.length} samples right, ${rowsSeen} rows seen; ` +
      (rowResults.find((r) => !r.ok) || rowResults[rowResults.length - 1]).text);

    // Paused, the position heard holds still: Go to order 5 shows its pattern, row 0 highlighted
    // with each channel's note as listening.xm writes it: channel c starts note 25 + (5k + 3c)
    // mod 48 (C-2 for c = 0 at order 0) with instrument 1 at volume 8 + (7c + k) mod 56 in order
    // k; its rows 1..11 are empty, row 12 keys every channel off; rows before 0 are blank lines.
    const NOTE_NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
    const noteName = (n) => NOTE_NAMES[(n - 1) % 12] + Math.floor((n - 1) / 12);
    const hex2 = (v) => v.toString(16).toUpperCase().padStart(2, '0');
    const rowText = (row, cells) => String(row).padStart(4) + '|' + cells.join('|') + '|';
    const firstRow = (k) => rowText(0, Array.from({ length: 32 }, (_, c) => `${noteName(25 + (k * 5 + c * 3) % 48)} 01 ${hex2(8 + (c * 7 + k) % 0x38)} ...`));
    const emptyRow = (row) => rowText(row, Array(32).fill('... .. .. ...'));
    const keyOffRow = rowText(12, Array(32).fill('=== .. .. ...'));
    const viewNow = `(() => { const box = document.getElementById('pattern');
      return { lines: [...box.querySelectorAll('.line')].map((l) => ({ row: l.dataset.row, current: l.classList.contains('current'), text: l.textContent })),
               pattern: box.dataset.pattern, heard: VantrelPage.test.heard(), status: document.getElementById('status').textContent,
               fill: parseFloat(document.getElementById('timebar-fill').style.width), sought: VantrelPage.test.player.sought }; })()`;
    await key(' ');
    await evaluate('document.getElementById("order").value = "5"; document.getElementById("order-go").click()');
    await waitFor('VantrelPage.test.heard().order === 5', 1, 'order 5 while paused').catch(() => {});
    const view5 = await evaluate(viewNow);
    const lines5 = view5.lines;
    const current5 = lines5.filter((l) => l.current);
    const view5Ok = lines5.length === 16 && /^ row\|1 {12}\|2 {12}\|/.test(lines5[0].text) && current5.length === 1 &&
      current5[0].row === '0' && view5.pattern === '5' && view5.heard.pattern === 5 && view5.heard.row === 0 &&
      lines5[8].current && lines5[8].text === firstRow(5) && lines5.slice(1, 8).every((l) => l.text === '') &&
      lines5.slice(9).every((l, i) => l.text === emptyRow(i + 1));
    check('paused, the pattern view shows the pattern heard, its row highlighted, the cells as the module holds them', view5Ok,
      `pattern ${view5.pattern}, highlighted ${current5.map((l) => l.row).join(',')}, heard ${view5.heard.pattern}/${view5.heard.row}; ` +
      `row 0 "${(lines5[8] || {}).text.slice(0, 60)}..." (expected "${firstRow(5).slice(0, 60)}...")`);

    // The time bar: a click goes to that time, shown at once while paused. 6.51 s is order 6, row
    // 12 (6 × 0.96 s + 12.5 × 0.06 s); the click lands within a pixel's worth of it. With cubic
    // interpolation chosen, what is heard from there is xmrender --interpolation cubic --start at
    // that time, sample for sample; linear from the same click differs from it and is xmrender's
    // linear.
    const CAPTURE_SECONDS = 1;
    const target = 6.51;
    const setSelect = (id, value) => evaluate(`document.getElementById('${id}').value = '${value}';
      document.getElementById('${id}').dispatchEvent(new Event('change'))`);
    const clickTimeBar = async (seconds) => {
      await evaluate('document.getElementById("timebar").scrollIntoView({ block: "center" })');
      const bar = await evaluate(`(() => { const r = document.getElementById('timebar').getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height }; })()`);
      const x = bar.left + bar.width * seconds / SONG_SECONDS, y = bar.top + bar.height / 2;
      for (const type of ['mousePressed', 'mouseReleased']) {
        await send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
      }
      return bar;
    };
    const capturedPcm = async () => new Int16Array(new Uint8Array(Buffer.from(await evaluate(
      `VantrelPage.test.audio.dump().then((pcm) => (${toBase64})(new Uint8Array(pcm.buffer)))`, true), 'base64')).buffer);
    const rendered = (seconds, how) => {
      const file = path.join(work, `from-${how}.wav`);
      execFileSync(xmrender, [listeningPath, '--start', String(seconds), '--seconds', String(CAPTURE_SECONDS), '--interpolation', how,
        '-o', file], { stdio: ['ignore', 'ignore', 'pipe'] });
      return wavFrames(file);
    };
    const firstDifference = (a, b) => {
      if (a.length !== b.length) return Math.min(a.length, b.length);
      for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return i;
      return -1;
    };
    const listenFrom = async (how) => {
      await setSelect('interpolation', how === 'cubic' ? '2' : '1');
      await evaluate(`VantrelPage.test.audio.captureNext(${CAPTURE_SECONDS * RATE})`);
      const bar = await clickTimeBar(target);
      await sleep(50);
      const shown = await evaluate(viewNow);
      if (await evaluate('VantrelPage.test.player.paused')) await key(' ');
      await waitFor(`VantrelPage.test.audio.reportConsumed >= ${CAPTURE_SECONDS * RATE}`, 5, 'a second heard from the click').catch(() => {});
      const heardAfter = await heard();
      const pcm = await capturedPcm();
      return { bar, shown, heardAfter, pcm, expected: rendered(shown.sought, how) };
    };
    const cubic = await listenFrom('cubic');
    await screenshot('web-pattern-1280.png');
    const c = cubic.shown;
    const pixel = SONG_SECONDS / cubic.bar.width;
    const currentC = c.lines.filter((l) => l.current);
    const clockC = (/(\d+:\d\d) \/ (\d+:\d\d)/.exec(c.status) || []).slice(1).join(' / ');
    check('a click on the time bar goes to that time: clock, status, bar and pattern view show it at once (paused)',
      Math.abs(c.sought - target) <= pixel && c.heard.order === 6 && c.heard.row === 12 && /^order 006/.test(c.status) &&
      /row 12\/15/.test(c.status) && clockC === `${mmss(target)} / ${mmss(SONG_SECONDS)}` && Math.abs(c.fill - 100 * c.sought / SONG_SECONDS) < 0.5 &&
      currentC.length === 1 && currentC[0].row === '12' && currentC[0].text === keyOffRow && c.pattern === '6',
      `sought ${c.sought.toFixed(3)} s for ${target} s (a pixel ${pixel.toFixed(3)} s), "${c.status}", bar ${c.fill}%, ` +
      `highlighted ${currentC.map((l) => l.row).join(',')} "${(currentC[0] || { text: '' }).text.slice(0, 40)}..."`);
    const cubicDiffers = firstDifference(cubic.pcm, cubic.expected);
    check('after the click the music plays from there: cubic, as xmrender --interpolation cubic --start renders it',
      cubic.pcm.length === CAPTURE_SECONDS * RATE * 2 && cubicDiffers < 0 && cubic.heardAfter.seconds > c.sought &&
      cubic.heardAfter.order >= 6 && cubic.heardAfter.order <= 8,
      (cubicDiffers >= 0 ? `first difference at frame ${cubicDiffers >> 1}: ${cubic.pcm[cubicDiffers]} against ${cubic.expected[cubicDiffers]}; `
        : `${cubic.pcm.length / 2} frames the same; `) + `then heard at ${cubic.heardAfter.seconds.toFixed(2)} s, order ${cubic.heardAfter.order}`);
    const linear = await listenFrom('linear');
    const linearDiffers = firstDifference(linear.pcm, linear.expected);
    let apart = 0;
    for (let i = 0; i < Math.min(linear.pcm.length, cubic.pcm.length); ++i) if (linear.pcm[i] !== cubic.pcm[i]) apart++;
    check('the interpolation chosen changes the sound: linear from the same click differs from cubic and is xmrender\'s linear',
      linear.shown.sought === c.sought && linear.pcm.length === cubic.pcm.length && linearDiffers < 0 && apart > linear.pcm.length / 10,
      `${apart} of ${linear.pcm.length} samples differ from cubic; ` + (linearDiffers >= 0 ? `first difference from xmrender's at frame ${linearDiffers >> 1}`
        : 'the same as xmrender\'s linear'));
    await setSelect('profile', '1');
    const greyed = await evaluate('document.getElementById("interpolation").disabled');
    await setSelect('profile', '0');
    const back = !(await evaluate('document.getElementById("interpolation").disabled'));
    check('the interpolation choice is greyed out under the intro profile', greyed && back, `intro: disabled ${greyed}; tracker: enabled ${back}`);

    // A phone's width: nothing wider than the view, the whole status line in sight, the meters of
    // 32 channels each at least 24 px wide (room for their number).
    await send('Emulation.setDeviceMetricsOverride', { width: 400, height: 800, deviceScaleFactor: 1, mobile: false });
    await sleep(300);
    const narrow = await evaluate(`(() => {
      const status = document.getElementById('status');
      const fields = [...status.children].filter((s) => !s.hidden).map((s) => s.getBoundingClientRect());
      return { scroll: document.documentElement.scrollWidth, view: document.getElementById('player-view').scrollWidth,
               fields: fields.length, outside: fields.filter((r) => r.left < 0 || r.right > innerWidth).length,
               cut: status.scrollWidth > status.clientWidth, text: status.textContent,
               meters: VantrelPage.test.meterLayout.slot, rows: VantrelPage.test.meterLayout.rows,
               channels: VantrelPage.test.player.channels };
    })()`);
    await screenshot('web-player-400.png');
    // The pattern view keeps within the view and its 32 channels scroll sideways inside it, the
    // row numbers staying in sight.
    const narrowPattern = await evaluate(`(() => {
      const box = document.getElementById('pattern');
      box.scrollIntoView({ block: 'center' });
      box.scrollLeft = 1000;
      const r = box.getBoundingClientRect(), number = box.querySelector('.current .row').getBoundingClientRect();
      return { left: r.left, right: r.right, scroll: box.scrollWidth, width: box.clientWidth, scrolled: box.scrollLeft,
               number: number.left - r.left };
    })()`);
    await screenshot('web-pattern-400.png');
    await evaluate('document.getElementById("pattern").scrollLeft = 0; window.scrollTo(0, 0); document.getElementById("player-view").scrollTop = 0');
    await send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
    check('400 px wide: the pattern view keeps within the view, its channels scroll sideways, the row numbers stay',
      narrowPattern.left >= 0 && narrowPattern.right <= 400 && narrowPattern.scroll > narrowPattern.width && narrowPattern.scrolled > 0 &&
      Math.abs(narrowPattern.number - 1) <= 1, `box ${narrowPattern.left}..${narrowPattern.right} px, ${narrowPattern.scroll} px of channels ` +
      `in ${narrowPattern.width}, scrolled ${narrowPattern.scrolled}, row number ${narrowPattern.number} px from its left`);
    check('400 px wide: nothing scrolls sideways, the status wraps whole, 32 meters readable', narrow.scroll <= 400 &&
      narrow.view <= 400 && narrow.fields === 6 && narrow.outside === 0 && !narrow.cut && narrow.channels === 32 &&
      narrow.meters >= 24, `page ${narrow.scroll} px wide, ${narrow.fields} status fields (${narrow.outside} outside), ` +
      `meters ${narrow.meters.toFixed(1)} px in ${narrow.rows} rows for ${narrow.channels} channels`);

    // Intro and back: the module is closed and nothing of it stays on show; Space does nothing.
    await click('#tab-intro');
    await sleep(300);
    await click('#tab-player');
    await sleep(200);
    const stale = await evaluate(`({ shown: ['module-title', 'module-info', 'status', 'player-error']
        .map((id) => document.getElementById(id).textContent).join(''), order: document.getElementById('order').value })`);
    await key(' ');
    await sleep(100);
    const afterSpace = await evaluate(`({ paused: VantrelPage.test.player.paused, status: document.getElementById('status').textContent,
      button: document.getElementById('pause').textContent })`);
    check('after Intro and back the player shows no module, and Space does nothing', stale.shown === '' && stale.order === '0' &&
      !afterSpace.paused && afterSpace.status === '' && afterSpace.button === 'Pause',
      `shown "${stale.shown}", order box ${stale.order}, after Space: paused ${afterSpace.paused}, button "${afterSpace.button}"`);

    // Back to the intro: it starts again from its beginning.
    await click('#tab-intro');
    await compareFrame(FRAMES[0], `back from the player, the intro runs again: frame ${FRAMES[0]} as the desktop's`);
  } catch (e) {
    check('the run went through', false, e.message);
  }
  await sleep(200);
  check('no console error and no trap in the page', problems.length === 0, problems.slice(0, 5).join('; '));

  // The browser goes on writing its profile for a moment after it is asked to close: wait for it
  // to end before its folder is removed.
  const ended = new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', resolve);
  });
  await cdp.send('Browser.close').catch(() => {});
  await Promise.race([ended, sleep(5000)]);
  child.kill();
  await Promise.race([ended, sleep(2000)]);
  server.close();
  try {
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (e) {
    console.log(`note: ${work} is left behind (${e.message})`);
  }
}

main().catch((e) => check('the run went through', false, e.message)).finally(() => {
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
});
