#!/usr/bin/env node
// The page in a real browser: Debian's Chromium, headless, driven over the DevTools protocol (the
// `ws` package, Debian's node-ws), the page served by a small static server on 127.0.0.1.
//
//   NODE_PATH=/usr/share/nodejs node --no-experimental-fetch tests/web/browser_test.js \
//       --page build/web/page --linux build/release [--screenshots DIR]
//
// --linux names the desktop build whose `vantrel --headless --dump-frames` and `xmrender` give the
// frames and the music the page must match. Ends with "N passed, N failed"; status 1 on any failure.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const zlib = require('zlib');
const { spawn, execFileSync } = require('child_process');
// Debian's node-ws lives in /usr/share/nodejs, where Debian's Node looks; a Node from elsewhere
// does not, so that folder is named here too.
function requireWs() {
  try {
    return require('ws');
  } catch (e) {
    return require('/usr/share/nodejs/ws');
  }
}
const WebSocket = requireWs();

const repo = path.resolve(__dirname, '..', '..');
const args = { page: 'build/web/page', linux: 'build/release', screenshots: '', chromium: '/usr/bin/chromium' };
for (let i = 2; i < process.argv.length; i += 2) {
  const name = process.argv[i].replace(/^--/, '');
  if (!(name in args) || process.argv[i + 1] === undefined) {
    console.error(`browser_test: unknown option ${process.argv[i]}`);
    process.exit(2);
  }
  args[name] = process.argv[i + 1];
}
const pageDir = path.resolve(args.page);
const linuxDir = path.resolve(args.linux);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-web-'));

const FRAMES = [120, 300, 600];
const MUSIC_SECONDS = 10;
const RATE = 44100;

// --- Results -----------------------------------------------------------------------------------
let passed = 0;
let failed = 0;
function check(name, ok, detail) {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${detail ? ' - ' + detail : ''}`);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- Static server -----------------------------------------------------------------------------
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
function serve(dir) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// --- DevTools protocol -------------------------------------------------------------------------
class Cdp {
  constructor(url) {
    this.ws = new WebSocket(url, { perMessageDeflate: false, maxPayload: 1 << 30 });
    this.next = 1;
    this.waiting = new Map();
    this.listeners = [];
    this.ws.on('message', (text) => {
      const m = JSON.parse(text);
      if (m.id && this.waiting.has(m.id)) {
        const { resolve, reject, method } = this.waiting.get(m.id);
        this.waiting.delete(m.id);
        if (m.error) reject(new Error(`${method}: ${m.error.message}`)); else resolve(m.result);
      } else if (m.method) {
        for (const l of this.listeners) l(m);
      }
    });
  }
  open() { return new Promise((resolve, reject) => { this.ws.once('open', resolve); this.ws.once('error', reject); }); }
  send(method, params = {}, sessionId) {
    const id = this.next++;
    this.ws.send(JSON.stringify({ id, method, params, sessionId }));
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject, method }));
  }
  on(listener) { this.listeners.push(listener); }
}

function launchChromium() {
  const profile = path.join(work, 'profile');
  const child = spawn(args.chromium, ['--headless=new', '--no-sandbox', '--autoplay-policy=no-user-gesture-required',
    '--remote-debugging-port=0', '--remote-debugging-address=127.0.0.1', `--user-data-dir=${profile}`,
    '--no-first-run', '--no-default-browser-check', '--disable-gpu', '--disable-extensions',
    '--disable-background-timer-throttling', '--disable-renderer-backgrounding', 'about:blank'],
  { stdio: ['ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Chromium did not start:\n' + text)), 20000);
    child.stderr.on('data', (d) => {
      text += d;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (m) { clearTimeout(timer); resolve({ child, url: m[1] }); }
    });
    child.on('exit', (code) => reject(new Error(`Chromium exited (${code}):\n${text}`)));
  });
}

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

  const server = await serve(pageDir);
  const base = `http://127.0.0.1:${server.address().port}/`;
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
  await send('Runtime.enable');
  await send('Log.enable');
  await send('Page.enable');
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

    // Escape ends the intro.
    await send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    await send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    await waitFor('!VantrelPage.test.intro.running', 5, 'the intro to end on Escape');
    check('Escape ends the intro', true);

    // The player view: a module dropped on the page plays, with its name and status shown.
    await click('#tab-player');
    await evaluate(`(() => { const bytes = Uint8Array.from(atob(${JSON.stringify(module.toString('base64'))}), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'dropped.xm'));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    })()`);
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
    await send('Input.dispatchKeyEvent', { type: 'keyDown', key: '1', code: 'Digit1', text: '1', windowsVirtualKeyCode: 49 });
    await send('Input.dispatchKeyEvent', { type: 'keyUp', key: '1', code: 'Digit1', windowsVirtualKeyCode: 49 });
    const muted = await evaluate('VantrelPage.test.player.muted.has(0)');
    await click('#pause');
    await sleep(300);
    const p1 = await evaluate('VantrelPage.test.audio.played()');
    await sleep(500);
    const p2 = await evaluate('VantrelPage.test.audio.played()');
    await click('#pause');
    check('seek by order, mute by channel and pause', sought && muted && p1 === p2,
      `sought ${sought}, channel 1 muted ${muted}, paused position ${p1} then ${p2}`);

    // A damaged module, picked with the file dialog, shows the loader's reason.
    const { root } = await send('DOM.getDocument', {});
    const { nodeId } = await send('DOM.querySelector', { nodeId: root.nodeId, selector: '#file' });
    await send('DOM.setFileInputFiles', { nodeId, files: [damagedPath] });
    const shown = await waitFor('document.getElementById("player-error").textContent', 5, 'the loader\'s reason').catch(() => '');
    check('a damaged module shows the loader\'s reason', damagedReason !== '' && shown === `damaged.xm: ${damagedReason}`,
      `page "${shown}", xmrender "${damagedReason}"`);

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
