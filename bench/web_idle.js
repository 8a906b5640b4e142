// The web page's cost while it waits for a key, in Debian's headless Chromium: the CPU time of
// all the browser's processes (from /proc) and the page's main-thread task time (the DevTools
// protocol's Performance.getMetrics TaskDuration) over a stretch of idle seconds, first at the
// start-up notice (no sound yet), then at the main screen after a key has started the sound (at
// most 8 s: then the page rests the sound), then with the sound resting, then at a question that
// blinks until a key (sound on, then resting); and the time from a note key to its sound with
// the sound on and after a rest. Then a roll played over and over for PLAY_SECONDS (60), with
// VELMARO_LOAD busy processes beside it (none unless set): the same CPU figures, and the
// worklet's underruns and the lead it kept (how far ahead of the speaker its queue ran).
//   node bench/web_idle.js SITE_DIR [SECONDS [QUERY [PLAY_SECONDS]]]
//                                                    (bench/web_idle.sh builds the page and runs it)
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {openVelmaro} = require('./web_bench');

const [site, secondsArg, query, playArg] = process.argv.slice(2);
const SECONDS = Number(secondsArg) || 10;
const PLAY_SECONDS = Number(playArg) || 60;
const LOAD = Number(process.env.VELMARO_LOAD) || 0;
const ROLL = path.join(__dirname, '..', 'tests', 'fuzz_corpus', 'long_tune.rol');  // 3.4 s, 43 notes
const HZ = 100;  // USER_HZ: /proc's clock ticks a second on Linux

// The browser's process and all its descendants.
function processTree(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch (e) { /* gone meanwhile */ }
  }
  const all = [];
  const visit = (pid) => { all.push(pid); (children.get(pid) || []).forEach(visit); };
  visit(root);
  return all;
}

// User and system ticks of each process, by pid.
function cpuTicks(pids) {
  const ticks = new Map();
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks.set(pid, Number(fields[11]) + Number(fields[12]));
    } catch (e) { /* gone meanwhile */ }
  }
  return ticks;
}

// The kind of a browser process: its --type (and utility sub-type), or "browser".
function processKind(pid) {
  try {
    // Chromium rewrites its children's command lines as one string.
    const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    const type = /--type=(\S+)/.exec(args), sub = /--utility-sub-type=(\w+)/.exec(args);
    return type ? type[1] + (sub ? ' ' + sub[1] : '') : 'browser';
  } catch (e) {
    return 'gone';
  }
}

async function taskSeconds(page) {
  const {metrics} = await page.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value;
}

async function measure(browser, page, what, seconds = SECONDS) {
  const pids = processTree(browser.process().pid);
  const before = cpuTicks(pids), task0 = await taskSeconds(page), t0 = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const after = cpuTicks(pids), task1 = await taskSeconds(page), wall = (Date.now() - t0) / 1000;
  let ticks = 0;
  const byKind = new Map();
  for (const [pid, t] of after) {
    const spent = t - (before.get(pid) || 0);
    ticks += spent;
    const kind = processKind(pid);
    byKind.set(kind, (byKind.get(kind) || 0) + spent);
  }
  const cpu = ticks / HZ;
  console.log(`${what}: browser ${cpu.toFixed(2)} CPU-s in ${wall.toFixed(1)} s = ${(100 * cpu / wall).toFixed(1)} % of a core; ` +
    `page main thread ${(1000 * (task1 - task0)).toFixed(0)} ms of tasks = ${(100 * (task1 - task0) / wall).toFixed(2)} %\n  by process: ` +
    [...byKind].filter(([, t]) => t > 0).map(([kind, t]) => `${kind} ${(t / HZ).toFixed(2)}`).join(', '));
}

// Milliseconds from a note key's keydown (Q, dispatched in the page) to the first loud samples
// the page posts to the worklet, and on to the audio context running; the median of `times`,
// each after a quiet second, the note's sound allowed to end first.
async function keyToSound(page, times) {
  const spans = [];
  for (let i = 0; i < times; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 1000));
    spans.push(await page.evaluate(() => new Promise((resolve) => {
      const p = window.velmaroPage, post = p.postSamples;
      let start = 0;
      p.postSamples = function (samples) {
        if (samples.some((s) => Math.abs(s) > 0.1)) {
          p.postSamples = post;
          const posted = performance.now() - start;
          const ctx = p.audio.context;
          const running = () => (ctx.state === 'running' ? resolve([posted, performance.now() - start]) : setTimeout(running, 0));
          running();
        }
        return post.call(this, samples);
      };
      start = performance.now();
      dispatchEvent(new KeyboardEvent('keydown', {code: 'KeyQ', key: 'q'}));
    })));
  }
  const median = (k) => spans.map((s) => s[k]).sort((a, b) => a - b)[Math.floor(times / 2)];
  return `${median(0).toFixed(1)} ms to the first loud samples posted, ${median(1).toFixed(1)} ms to the context running ` +
    `(median of ${times}; all: ${spans.map((s) => s[0].toFixed(1)).join(' ')})`;
}

// The lead's histogram (render quanta by the queue's length in ms) as its least, 1st percentile
// and median.
function leadWords(leads) {
  const total = leads.reduce((a, b) => a + b, 0);
  const at = (part) => {
    let seen = 0;
    for (let ms = 0; ms < leads.length; ++ms) if ((seen += leads[ms]) > part * total) return ms;
    return leads.length;
  };
  return `least ${at(0)} ms, 1st percentile ${at(0.01)} ms, median ${at(0.5)} ms (${total} render quanta)`;
}

// The roll over and over, from the blinking question ("Discard Roll?") where the stretches above end.
async function playing(browser, page) {
  await page.evaluate((bytes) => window.velmaroPage.module.FS.writeFile('/drives/C/PLAY.ROL', new Uint8Array(bytes)),
    [...fs.readFileSync(ROLL)]);
  for (const key of ['y', 'P', 'L', 'A', 'Y', '.', 'R', 'O', 'L', 'Enter', 'F1', '*', 'Enter']) {
    await page.keyboard.press(key);
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  await page.waitForFunction(() => window.velmaroPage.audioRunning() && window.velmaroPage.audio.received > 0, {timeout: 60000});
  const busy = Array.from({length: LOAD}, () => spawn(process.execPath, ['-e', 'for (;;) {}'], {stdio: 'ignore'}));
  try {
    await page.evaluate(() => window.velmaroPage.resetSoundCounts());
    const load = os.loadavg()[0];
    await measure(browser, page, `playing ${path.basename(ROLL)} over and over, ${LOAD} busy processes beside`, PLAY_SECONDS);
    // An older page counts no underruns.
    const report = await page.evaluate(() => (window.velmaroPage.soundReport ? window.velmaroPage.soundReport() : null));
    if (!report) {
      console.log(`  (this page counts no underruns); load average ${load.toFixed(1)} then ${os.loadavg()[0].toFixed(1)}`);
      return;
    }
    const at = report.dryAt.length ? ` (at ${report.dryAt.map((t) => t.toFixed(1)).join(', ')} s)` : '';
    console.log(`  underruns ${report.underruns} in ${PLAY_SECONDS} s${at}; lead ${leadWords(report.leads)}; ` +
      `load average ${load.toFixed(1)} then ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  } finally {
    for (const child of busy) child.kill();
  }
  await page.keyboard.press('Escape');
}

async function main() {
  const {browser, page, close} = await openVelmaro(site, query || '');
  try {
    await new Promise((resolve) => setTimeout(resolve, 2000));
    await measure(browser, page, 'idle at the notice, no sound yet');
    await page.focus('#screen');
    await page.keyboard.press('Space');  // starts the sound and leaves the notice for the main screen
    await page.waitForFunction(() => window.velmaroPage.audioRunning(), {timeout: 60000});
    console.log('key to sound, sound on:', await keyToSound(page, 5));
    // Within the quiet time after which the page rests the sound.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await measure(browser, page, 'idle at the main screen, sound on', Math.min(SECONDS, 8));
    // The page rests the sound after a quiet while (web/page.js, REST_MS); an older page never does.
    if (!(await page.evaluate(() => 'resting' in window.velmaroPage.audio))) return;
    await page.waitForFunction(() => window.velmaroPage.audio.resting, {timeout: 60000, polling: 100});
    await measure(browser, page, 'idle at the main screen, sound resting');
    console.log('key to sound after a rest:', await keyToSound(page, 1));
    // A question that blinks until a key: the program polls the keyboard, paced, posting silence.
    for (const key of ['F3', 'c', 'Enter', 'KeyQ', 'Escape', 'F9']) {
      await page.keyboard.press(key);
      await new Promise((resolve) => setTimeout(resolve, 800));
    }
    await measure(browser, page, 'at a blinking question (Discard Roll?), sound on', Math.min(SECONDS, 8));
    await page.waitForFunction(() => window.velmaroPage.audio.resting, {timeout: 60000, polling: 100});
    await measure(browser, page, 'at a blinking question, sound resting');
    await playing(browser, page);
  } finally {
    await close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
