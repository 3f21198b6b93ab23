#!/usr/bin/env node
// The page's sound under load: headless Chromium plays the intro, and the module player on a real
// module, for S seconds while N busy processes compete for the processors, and the page's own
// account of its sound is read at the end: how often the worklet found its queue empty, and how
// much silence it played in place of music (the audio clock's frames against the frames the
// worklet took from the queue; the two move together while the queue holds sound).
//
//   NODE_PATH=/usr/share/nodejs node --no-experimental-fetch bench/page_soak.js \
//       --page LABEL=build/web/page [--page LABEL=DIR ...] [--busy 0,2,4] [--runs 3] [--seconds 20]
//
// Chromium's headless audio output is a timer on its audio thread, not a sound card, so this
// measures the page's part (the main thread keeping the worklet's queue filled), not a device's.
// Goal: 0 dropouts and 0 ms of silence.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const chromium = require('../tests/web/headless_chromium');

const repo = path.resolve(__dirname, '..');
const args = { page: [], busy: '0,2,4', runs: '3', seconds: '20', module: path.join(repo, 'resources', 'track.xm'),
  chromium: '/usr/bin/chromium' };
for (let i = 2; i < process.argv.length; i += 2) {
  const name = process.argv[i].replace(/^--/, '');
  if (!(name in args) || process.argv[i + 1] === undefined) {
    console.error(`page_soak: unknown option ${process.argv[i]}`);
    process.exit(2);
  }
  if (Array.isArray(args[name])) args[name].push(process.argv[i + 1]); else args[name] = process.argv[i + 1];
}
if (args.page.length === 0) args.page.push('current=' + path.join(repo, 'build', 'web', 'page'));
const pages = args.page.map((p) => { const [label, dir] = p.includes('=') ? p.split('=') : ['current', p]; return { label, dir: path.resolve(dir) }; });
const busyLevels = args.busy.split(',').filter((s) => s !== '').map(Number);
const runs = Number(args.runs);
const seconds = Number(args.seconds);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'page-soak-'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const serve = (dir) => chromium.serve(dir);
const Cdp = chromium.Cdp;
const launchChromium = () => chromium.launchChromium(args.chromium, path.join(work, 'profile'), 30000);

// One run of `what` (intro or player) on the page at `base`; the page's figures at the end.
async function runOnce(cdp, base, what, module) {
  const { targetId } = await cdp.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: true });
  const send = (method, params) => cdp.send(method, params, sessionId);
  const evaluate = async (expression) => {
    const r = await send('Runtime.evaluate', { expression, returnByValue: true });
    if (r.exceptionDetails) throw new Error(`${expression.slice(0, 60)}...: ${r.exceptionDetails.text}`);
    return r.result.value;
  };
  const waitFor = async (expression, limit, thing) => {
    const end = Date.now() + limit * 1000;
    for (;;) {
      if (await evaluate(expression)) return;
      if (Date.now() > end) throw new Error(`timed out waiting for ${thing}`);
      await sleep(50);
    }
  };
  try {
    await send('Runtime.enable');
    await send('Page.navigate', { url: `${base}index.html#${what}` });
    await waitFor('typeof VantrelPage !== "undefined" && VantrelPage.test.ready', 60, 'the program to load');
    await evaluate('document.getElementById("start").click()');
    await waitFor('VantrelPage.test.audio.node !== null', 20, 'the sound to start');
    if (what === 'player') {
      await evaluate(`(() => {
        const bytes = Uint8Array.from(atob(${JSON.stringify(module.toString('base64'))}), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], 'track.xm'));
        document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      })()`);
      await waitFor('VantrelPage.test.audio.sent > 0', 20, 'the module to play');
    } else {
      await waitFor('VantrelPage.test.intro.firstFrameAt > 0', 20, 'the first frame');
    }
    // From the first report on: the stream's figures over `seconds`.
    const sample = `(() => { const a = VantrelPage.test.audio;
      return { consumed: a.reportConsumed, frame: a.reportFrame, underruns: a.underruns,
               dropouts: a.dropouts === undefined ? null : a.dropouts, epoch: a.epoch }; })()`;
    await waitFor('VantrelPage.test.audio.reports > 2', 10, 'the worklet\'s reports');
    const first = await evaluate(sample);
    await sleep(seconds * 1000);
    const last = await evaluate(sample);
    if (last.epoch !== first.epoch) throw new Error('the stream was restarted during the run');
    const rate = 44100;
    return {
      silentMs: Math.max(0, (last.frame - first.frame) - (last.consumed - first.consumed)) * 1000 / rate,
      underruns: last.underruns - first.underruns,
      dropouts: last.dropouts === null ? null : last.dropouts - first.dropouts,
    };
  } finally {
    await cdp.send('Target.closeTarget', { targetId });
  }
}

async function main() {
  const module = fs.readFileSync(args.module);
  const { child, url } = await launchChromium();
  const cdp = new Cdp(url);
  await cdp.open();
  const servers = await Promise.all(pages.map((p) => serve(p.dir)));
  console.log(`${seconds} s a run, ${runs} run(s) each; load average now ${os.loadavg()[0].toFixed(1)} (${os.cpus().length} processors)`);
  console.log('page    view     busy runs  dropouts/run   underruns/run  silence ms/run   load');
  const span = (xs, digits) => {
    const v = xs.filter((x) => x !== null);
    if (!v.length) return '-';
    const f = (x) => x.toFixed(digits);
    return Math.min(...v) === Math.max(...v) ? f(v[0]) : `${f(Math.min(...v))}..${f(Math.max(...v))}`;
  };
  try {
    for (const busy of busyLevels) {
      for (const what of ['intro', 'player']) {
        for (let p = 0; p < pages.length; ++p) {
          const results = [];
          const loads = [];
          for (let r = 0; r < runs; ++r) {
            loads.push(os.loadavg()[0]);
            const hogs = Array.from({ length: busy }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
            try {
              results.push(await runOnce(cdp, `http://127.0.0.1:${servers[p].address().port}/`, what, module));
            } finally {
              for (const h of hogs) h.kill('SIGKILL');
            }
          }
          console.log(`${pages[p].label.padEnd(7)} ${what.padEnd(8)} ${String(busy).padStart(4)} ${String(runs).padStart(4)}  ` +
            `${span(results.map((x) => x.dropouts), 0).padEnd(14)} ${span(results.map((x) => x.underruns), 0).padEnd(14)} ` +
            `${span(results.map((x) => x.silentMs), 1).padEnd(16)} ${span(loads, 1)}`);
        }
      }
    }
    console.log('goal: 0 dropouts, 0 ms of silence (a page without a dropout count shows "-"; its underruns count ' +
      'every 128-frame quantum found empty)');
  } finally {
    for (const s of servers) s.close();
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.kill();
    await Promise.race([exited, sleep(5000)]);
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

main().catch((e) => { console.error('page_soak: ' + e.message); process.exit(1); });
