// The web page end to end in headless Chromium: the start-up screen on the canvas cell by cell
// against the glyph table, a recorded roll saved into IndexedDB byte for byte as the program
// writes it natively, loaded again after a reload, played through the AudioWorklet with the
// pulses of the native render, rendered to a WAV file with the native render's samples; the
// buttons' downloads as saved files (a roll, and a WAV of a roll on B:); a roll uploaded into C:
// and loaded with Alt+9; the first note of a visit whole; a write that IndexedDB loses as the
// program's " Save Error! " and the question before a tab with a changed roll closes; two tabs on
// one profile saving rolls; a phone's width, and a roll recorded and saved there by touch alone;
// the key card; a laptop's window filled; uploads that are no roll refused, over a roll asked for;
// MIDI out and in through a Web MIDI of the test's own.
//   node page_test.js SITE_DIR NATIVE_VELMARO
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const {execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {serve, launch} = require('./browser');

const [site, velmaro] = process.argv.slice(2);
const FIXTURE = path.join(__dirname, 'fixtures', 'WEB.ROL');
const WAIT = {timeout: Number(process.env.VELMARO_WEB_WAIT_MS) || 60000, polling: 50};  // generous: a loaded machine may be slow

// Every cell of the canvas against the glyph of its video cell, in the colours of its attribute,
// the cursor's lines over its cell; the cells that differ (at most 10), as text.
function canvasDifferences() {
  const page = window.velmaroPage, m = page.module;
  page.drainPicture();
  const canvas = document.getElementById('screen');
  const pixels = canvas.getContext('2d').getImageData(0, 0, 720, 400).data;
  const cells = new Uint8Array(m.HEAPU8.buffer, m._velmaro_cells(), 4000).slice();
  const font = new Uint8Array(m.HEAPU8.buffer, m._velmaro_font(), 4096).slice();
  const colour = (i) => m._velmaro_colour(i) >>> 0;
  const cursor = {row: m._velmaro_cursor(0), column: m._velmaro_cursor(1), first: m._velmaro_cursor(2), last: m._velmaro_cursor(3)};
  const differences = [];
  for (let row = 0; row < 25; ++row) {
    for (let column = 0; column < 80; ++column) {
      const ch = cells[(row * 80 + column) * 2], attr = cells[(row * 80 + column) * 2 + 1];
      const fg = colour(attr & 15), bg = colour((attr >> 4) & 7);
      let bad = 0;
      for (let y = 0; y < 16; ++y) {
        const bits = font[ch * 16 + y];
        const under = row === cursor.row && column === cursor.column && y >= cursor.first && y <= cursor.last;
        for (let x = 0; x < 9; ++x) {
          const on = x < 8 ? (bits & (0x80 >> x)) !== 0 : ch >= 0xC0 && ch <= 0xDF && (bits & 1) !== 0;
          const want = under || on ? fg : bg;
          const at = ((row * 16 + y) * 720 + column * 9 + x) * 4;
          const got = (0xFF000000 | (pixels[at] << 16) | (pixels[at + 1] << 8) | pixels[at + 2]) >>> 0;
          if (got !== want) ++bad;
        }
      }
      if (bad && differences.length < 10) differences.push(`row ${row} column ${column} (code ${ch}, attribute ${attr}): ${bad} pixels`);
    }
  }
  return {differences, cursor};
}

function screenText() {
  const m = window.velmaroPage.module;
  const cells = new Uint8Array(m.HEAPU8.buffer, m._velmaro_cells(), 4000);
  const rows = [];
  for (let row = 0; row < 25; ++row) {
    let text = '';
    for (let column = 0; column < 80; ++column) text += String.fromCharCode(cells[(row * 80 + column) * 2]);
    rows.push(text);
  }
  return rows;
}

// Waits until some row of the screen shows `text`.
async function screenShows(page, text) {
  const deadline = Date.now() + WAIT.timeout;
  for (;;) {
    const rows = await page.evaluate(screenText);
    if (rows.some((row) => row.includes(text))) return;
    if (Date.now() > deadline) throw new Error(`the screen never showed "${text}":\n` + rows.join('\n'));
    await new Promise((resolve) => setTimeout(resolve, WAIT.polling));
  }
}

// The bytes of a file as IndexedDB holds them (emscripten's IDBFS: database /drives, store FILE_DATA).
function storedFile(name) {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('/drives');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const get = open.result.transaction('FILE_DATA', 'readonly').objectStore('FILE_DATA').get(name);
      get.onerror = () => reject(get.error);
      get.onsuccess = () => resolve(get.result ? Array.from(get.result.contents) : null);
    };
  });
}

async function openPage(browser, url) {
  const page = await browser.newPage();
  page.on('pageerror', (message) => console.error('page error:', message));
  await page.goto(url);
  await page.waitForFunction(() => window.velmaroPage && window.velmaroPage.started && window.velmaroPage.frames > 0, WAIT);
  return page;
}

// A Web MIDI of the test's own, put in the page before its scripts run: one output that keeps what
// it is sent (with the moment it is to be sent at), one input the test plays into.
const TEST_MIDI = `(() => {
  class Port extends EventTarget {
    constructor(id, name, type) { super(); Object.assign(this, {id, name, type, state: 'connected', onmidimessage: null}); }
  }
  const sent = [];
  const output = new Port('synth', 'Test synth', 'output');
  output.send = (data, at) => sent.push({data: Array.from(data), at: at === undefined ? performance.now() : at});
  const input = new Port('keyboard', 'Test keyboard', 'input');
  input.play = (data) => { if (input.onmidimessage) input.onmidimessage({data: new Uint8Array(data), timeStamp: performance.now()}); };
  const access = {inputs: new Map([[input.id, input]]), outputs: new Map([[output.id, output]]), sysexEnabled: false, onstatechange: null};
  navigator.requestMIDIAccess = () => Promise.resolve(access);
  window.testMidi = {sent, input};
})();`;

// The program has taken `taken` keys and done what the last asked: it looks for the next.
function looksForAKey(taken) {
  const progress = window.velmaroPage.module._velmaro_key_progress;
  return progress(0) > taken && progress(2) === 0 && progress(1) >= 1;
}

// A key, then the program looking for the next: what the key did is done.
async function key(page, name, text) {
  const before = await page.evaluate(() => window.velmaroPage.module._velmaro_key_progress(0));
  if (text !== undefined) await page.keyboard.type(text);
  else await page.keyboard.press(name);
  try {
    await page.waitForFunction(looksForAKey, WAIT, before);
  } catch (e) {
    const progress = await page.evaluate(() => [0, 1, 2].map((i) => window.velmaroPage.module._velmaro_key_progress(i)).join(',') +
      '; audio ' + JSON.stringify(window.velmaroPage.audio) + ' ' + (window.velmaroPage.audio.context && window.velmaroPage.audio.context.state));
    throw new Error(`after the key ${name || text} the program did not look for the next (keys taken, waits since, queued: ` +
      `${progress}; ${before} taken before): ${e.message}\n` +
      (await page.evaluate(screenText)).join('\n'));
  }
}
async function type(page, text) {
  for (const c of text) await key(page, undefined, c);
}
// Text at a prompt, where the program only echoes what it reads: typed at once (the keyboard
// holds 15 keys), then the program looks for the next.
async function typeAtPrompt(page, text) {
  const before = await page.evaluate(() => window.velmaroPage.module._velmaro_key_progress(0));
  await page.keyboard.type(text);
  await page.waitForFunction(looksForAKey, WAIT, before + text.length - 1);
}

// Rising edges and the span of the loud samples, counted as the worklet counts them.
function pulsesOf(samples) {
  const EDGE = 0.1;
  let low = true, pulses = 0, first = -1, last = -1;
  samples.forEach((s, i) => {
    if (low && s > EDGE) { low = false; ++pulses; } else if (!low && s < EDGE / 2) low = true;
    if (Math.abs(s) > EDGE) { if (first < 0) first = i; last = i; }
  });
  return {pulses, span: last - first + 1};
}

// The 16-bit samples of a WAV file's data chunk.
function wavSamples(bytes) {
  const b = Buffer.from(bytes);
  for (let at = 12; at + 8 <= b.length;) {
    const id = b.toString('ascii', at, at + 4), size = b.readUInt32LE(at + 4);
    if (id === 'data') return b.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

// The bytes of a file the browser has saved into `dir`, once it is whole.
async function downloaded(dir, name) {
  const deadline = Date.now() + WAIT.timeout;
  const file = path.join(dir, name);
  while (!fs.existsSync(file) || fs.readdirSync(dir).some((n) => n.endsWith('.crdownload'))) {
    if (Date.now() > deadline) throw new Error(`the browser saved no ${name} (in the folder: ${fs.readdirSync(dir).join(', ')})`);
    await new Promise((resolve) => setTimeout(resolve, WAIT.polling));
  }
  return fs.readFileSync(file);
}

// The bytes of a file in the tab's own drives, or null.
function drivesFile(name) {
  const FS = window.velmaroPage.module.FS;
  return FS.analyzePath(name).exists ? Array.from(FS.readFile(name)) : null;
}

// Whether the file in the tab's own drives holds `bytes`.
function drivesFileIs(name, bytes) {
  const FS = window.velmaroPage.module.FS;
  return FS.analyzePath(name).exists && FS.readFile(name).join() === bytes.join();
}

// IndexedDB takes no more writes (on) or takes them again: each write's transaction is lost
// after its put, as when the browser's disk is full.
function storeFails(on) {
  const proto = IDBObjectStore.prototype;
  if (on) {
    proto.keptPut = proto.put;
    proto.put = function (...args) {
      const request = proto.keptPut.apply(this, args);
      this.transaction.abort();
      return request;
    };
  } else {
    proto.put = proto.keptPut;
    delete proto.keptPut;
  }
}

// Waits until `condition` (async) is true.
async function waitUntil(condition, what) {
  const deadline = Date.now() + WAIT.timeout;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`waited in vain: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, WAIT.polling));
  }
}

// The next dialog the tab opens, within the bound.
function nextDialog(page) {
  return new Promise((resolve, reject) => {
    const bound = setTimeout(() => reject(new Error('no dialog opened')), WAIT.timeout);
    const once = (dialog) => { clearTimeout(bound); page.off('dialog', once); resolve(dialog); };
    page.on('dialog', once);
  });
}

// Records the note keys in the key of C.
async function record(page, notes) {
  await key(page, 'F3');
  await type(page, 'C');
  await key(page, 'Enter');
  for (const k of notes) await key(page, k);
}

// F7 with a new name (or undefined: the name offered) and the composer and date kept or empty.
async function save(page, name) {
  await key(page, 'F7');
  if (name) await typeAtPrompt(page, name);
  for (let i = 0; i < 3; ++i) await key(page, 'Enter');
}

// Where a cell of the screen is on the canvas (its middle), in the viewport's CSS pixels.
function cellCentre(row, column) {
  const box = document.getElementById('screen').getBoundingClientRect();
  return {x: box.left + (column + 0.5) * box.width / 80, y: box.top + (row + 0.5) * box.height / 25};
}

// A touch, then the program looking for the next key: what the touch did is done.
async function tapped(page, tap) {
  const before = await page.evaluate(() => window.velmaroPage.module._velmaro_key_progress(0));
  await tap();
  await page.waitForFunction(looksForAKey, WAIT, before);
}
const tapCell = (page, row, column) => tapped(page, async () => {
  const {x, y} = await page.evaluate(cellCentre, row, column);
  await page.touchscreen.tap(x, y);
});
const tapButton = (page, selector) => tapped(page, () => page.tap(selector));
// Text typed on a touch screen's keyboard into the field that has the keys.
const typeOnScreen = (page, text) => tapped(page, async () => {
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'text', 'the text field has the keys at a prompt');
  await page.send('Input.insertText', {text});
});

async function main() {
  const server = await serve(path.resolve(site));
  const url = `http://127.0.0.1:${server.address().port}/?cursor=steady`;
  const browser = await launch();
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'velmaro-web-'));
  try {
    // The start-up screen, every cell.
    let page = await openPage(browser, url);
    await page.waitForFunction(looksForAKey, WAIT, -1);  // the notice is up
    const rows = await page.evaluate(screenText);
    assert.ok(rows[0].includes('V E L M A R O'), 'the title row:\n' + rows.join('\n'));
    let check = await page.evaluate(canvasDifferences);
    assert.deepStrictEqual(check.differences, [], 'the start-up screen on the canvas');
    assert.ok(check.cursor.first <= check.cursor.last, 'the cursor shows');
    console.log('ok: the start-up screen, 2000 cells, the cursor on lines', check.cursor.first, 'to', check.cursor.last);

    // Record Q W E in the key of C and save them with a composer and a date.
    await key(page, 'Space');  // any key begins
    await key(page, 'F3');
    await type(page, 'C');
    await key(page, 'Enter');
    for (const k of ['KeyQ', 'KeyW', 'KeyE']) await key(page, k);
    await key(page, 'F7');
    await type(page, 'WEB.ROL');
    await key(page, 'Enter');
    await type(page, 'Ann Lee');
    await key(page, 'Enter');
    await type(page, '12-20-26');
    await key(page, 'Enter');
    await page.waitForFunction(() => window.velmaroPage.module.FS.analyzePath('/drives/C/WEB.ROL').exists, WAIT);
    const stored = await page.evaluate(storedFile, '/drives/C/WEB.ROL');
    assert.deepStrictEqual(Buffer.from(stored), fs.readFileSync(FIXTURE), 'the saved roll in IndexedDB');
    check = await page.evaluate(canvasDifferences);
    assert.deepStrictEqual(check.differences, [], 'the screen after the save');
    console.log('ok: WEB.ROL in IndexedDB,', stored.length, 'bytes as the native program writes them');

    // After a reload the roll is still there and loads; played, it sounds the native render's pulses.
    await page.close();
    page = await openPage(browser, url);
    await page.waitForFunction(looksForAKey, WAIT, -1);
    await key(page, 'Space');
    await key(page, 'F9');
    await type(page, 'WEB.ROL');
    await key(page, 'Enter');
    const loaded = (await page.evaluate(screenText)).join('\n');
    assert.ok(loaded.includes('Ann Lee') && loaded.includes('12-20-26'), 'the loaded roll on the screen:\n' + loaded);
    console.log('ok: loaded with F9 after a reload');

    await page.waitForFunction(() => window.velmaroPage.audioRunning(), WAIT);
    await page.evaluate(() => window.velmaroPage.resetSoundCounts());
    await page.waitForFunction(() => window.velmaroPage.audio.received === 0, WAIT);
    await key(page, 'F1');
    await key(page, 'Enter');  // in the roll's own key
    const native = path.join(scratch, 'native.wav');
    execFileSync(velmaro, ['render', FIXTURE, '-o', native, '--quiet']);
    const nativeSamples = wavSamples(fs.readFileSync(native));
    const samples = [];
    for (let i = 0; i < nativeSamples.length / 2; ++i) samples.push(nativeSamples.readInt16LE(i * 2) / 32767);
    const want = pulsesOf(samples);
    // The last sound has reached the worklet: a tenth of a second of silence has come after it.
    try {
      await page.waitForFunction(() => {
        const a = window.velmaroPage.audio;
        return a.lastLoud >= 0 && a.received - a.lastLoud > 4800;
      }, WAIT);
    } catch (e) {
      const a = await page.evaluate(() => JSON.stringify(window.velmaroPage.audio) + ' ' + window.velmaroPage.audio.context.state);
      throw new Error(`the roll's sound did not reach the worklet: ${a}\n` + (await page.evaluate(screenText)).join('\n'));
    }
    const heard = await page.evaluate(() => window.velmaroPage.audio);
    // Played live, the roll starts at a virtual time of its own, so its sound lies at another
    // fraction of a sample than in the native render: the same pulses, the sound as long within
    // a sample or two.
    assert.strictEqual(heard.pulses, want.pulses, 'pulses in the worklet and in the native render');
    assert.ok(Math.abs(heard.lastLoud - heard.firstLoud + 1 - want.span) <= 2,
      `the sound lasts ${heard.lastLoud - heard.firstLoud + 1} samples in the worklet, ${want.span} in the native render`);
    console.log('ok: the worklet received', heard.received, 'samples,', heard.pulses, 'pulses over', heard.lastLoud - heard.firstLoud + 1, 'samples; native', want.pulses, 'over', want.span);

    // Render WAV: the same engine as velmaro render, the same samples.
    await page.evaluate(() => { window.velmaroPage.lastWav = null; });
    await page.focus('#files');  // the list is made when it is looked at
    await page.select('#files', 'C:WEB.ROL');
    assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'screen', 'the keys back on the screen once a file is chosen');
    await page.click('#render');
    await page.waitForFunction(() => window.velmaroPage.lastWav || window.velmaroPage.lastRenderError, WAIT);
    const wav = await page.evaluate(async () => window.velmaroPage.lastWav &&
      Array.from(new Uint8Array(await window.velmaroPage.lastWav.blob.arrayBuffer())));
    assert.ok(wav, 'the page rendered the roll');
    const webSamples = wavSamples(wav);
    let differing = 0, largest = 0;
    for (let i = 0; i + 1 < Math.min(webSamples.length, nativeSamples.length); i += 2) {
      const d = Math.abs(webSamples.readInt16LE(i) - nativeSamples.readInt16LE(i));
      if (d) { ++differing; largest = Math.max(largest, d); }
    }
    assert.ok(webSamples.equals(nativeSamples), `the page's WAV has ${webSamples.length / 2} samples, the native render ` +
      `${nativeSamples.length / 2}; ${differing} differ, by at most ${largest}`);
    console.log('ok: Render WAV gives the native render\'s', nativeSamples.length / 2, 'samples');

    // The buttons' downloads as the browser saves them: Download gives the roll's bytes, and
    // Render WAV of a roll on another drive (B:) gives a WAV file that Python's own reader
    // takes, with the native render's samples.
    const downloads = path.join(scratch, 'downloads');
    fs.mkdirSync(downloads);
    await browser.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    await page.click('#download');
    assert.deepStrictEqual(await downloaded(downloads, 'WEB.ROL'), fs.readFileSync(FIXTURE), 'the downloaded roll');
    await page.evaluate((bytes) => window.velmaroPage.module.FS.writeFile('/drives/B/TUNE.ROL', new Uint8Array(bytes)),
      [...fs.readFileSync(FIXTURE)]);
    await page.focus('#files');
    await page.select('#files', 'B:TUNE.ROL');
    await page.click('#render');
    await downloaded(downloads, 'TUNE.wav');
    const read = JSON.parse(execFileSync('python3', ['-c', `
import hashlib, json, sys, wave
with wave.open(sys.argv[1], 'rb') as w:
    frames = w.readframes(w.getnframes())
    print(json.dumps({'channels': w.getnchannels(), 'width': w.getsampwidth(), 'rate': w.getframerate(),
                      'frames': w.getnframes(), 'sha256': hashlib.sha256(frames).hexdigest()}))
`, path.join(downloads, 'TUNE.wav')]));
    assert.deepStrictEqual(read, {channels: 1, width: 2, rate: 48000, frames: nativeSamples.length / 2,
      sha256: crypto.createHash('sha256').update(nativeSamples).digest('hex')}, 'the downloaded WAV of B:TUNE.ROL, read by Python');
    console.log('ok: Download saves C:WEB.ROL as it is; Render WAV of B:TUNE.ROL saves a WAV that Python reads,', read.frames, 'native samples');

    // Upload a roll into C: (its name made upper case), kept in IndexedDB, and load it with
    // Alt+9, which stands for F9 as in the terminal.
    const SONG = path.join(__dirname, '..', 'fixtures', 'song.rol');
    await page.uploadFile('#upload', SONG);
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Uploaded C:SONG.ROL', WAIT);
    const uploaded = await page.evaluate(storedFile, '/drives/C/SONG.ROL');
    assert.deepStrictEqual(Buffer.from(uploaded || []), fs.readFileSync(SONG), 'the uploaded roll in IndexedDB');
    // An upload that is no roll is refused with a message; one over a file of the same name asks
    // first and leaves the file as it was unless the answer is yes.
    const notes = path.join(scratch, 'NOTES.ROL');
    fs.writeFileSync(notes, 'These are notes, not a roll.\n');
    await page.uploadFile('#upload', notes);
    await page.waitForFunction(() => /^NOTES.ROL is no roll \(.+\): not uploaded$/.test(document.getElementById('status').textContent), WAIT);
    assert.strictEqual(await page.evaluate(storedFile, '/drives/C/NOTES.ROL'), null, 'a file that is no roll, in IndexedDB');
    const other = path.join(scratch, 'other');
    fs.mkdirSync(other);
    fs.copyFileSync(FIXTURE, path.join(other, 'SONG.ROL'));
    for (const [file, yes, kept] of [[path.join(other, 'SONG.ROL'), false, SONG], [path.join(other, 'SONG.ROL'), true, FIXTURE], [SONG, true, SONG]]) {
      const asked = nextDialog(page);
      await page.uploadFile('#upload', file);
      const dialog = await asked;
      assert.strictEqual(dialog.type, 'confirm', 'an upload over C:SONG.ROL');
      await (yes ? dialog.accept() : dialog.dismiss());
      await page.waitForFunction((y) => document.getElementById('status').textContent === (y ? 'Uploaded C:SONG.ROL' : 'C:SONG.ROL kept as it was'), WAIT, yes);
      assert.deepStrictEqual(Buffer.from(await page.evaluate(storedFile, '/drives/C/SONG.ROL') || []), fs.readFileSync(kept),
        `C:SONG.ROL after an upload over it answered ${yes ? 'yes' : 'no'}`);
    }
    await page.focus('#screen');
    await page.keyboard.down('Alt');
    await page.keyboard.press('Digit9');
    await page.keyboard.up('Alt');
    // The program asks before it lets the roll in memory go (its question blinks until a key).
    await page.waitForFunction(() => window.velmaroPage.module._velmaro_key_progress(2) === 0, WAIT);
    await screenShows(page, 'Discard Roll?');
    await type(page, 'y');
    await type(page, 'SONG.ROL');
    await key(page, 'Enter');
    const song = await page.evaluate(screenText);
    assert.ok(song.some((row) => row.includes('Composer: Ann ')) && song[12].startsWith('Roll: SONG.ROL') &&
      song[21].includes('<Tempo>: 410'), 'the uploaded roll loaded:\n' + song.join('\n'));
    console.log('ok: song.rol uploaded as C:SONG.ROL (a file that is no roll refused, one over it asked for) and loaded with Alt+9');

    // Two tabs on one profile, the one behind opened first. A write that IndexedDB loses is the
    // program's " Save Error! ", and the roll stays changed; closing the tab then asks first.
    // Each save writes its own file alone and the other tab sees it; the same name saved in both
    // ends as the later save, whole, in the store and in every tab.
    await page.close();
    const behind = await openPage(browser, url);
    const front = await openPage(browser, url);
    const changedMark = () => window.velmaroPage.module._velmaro_roll_changed();
    // The first key of a visit, a note, starts the sound: the note waits for the worklet and
    // sounds whole, as many pulses as it has once the sound runs.
    const noteHeard = () => {
      const a = window.velmaroPage.audio;
      return a.lastLoud >= 0 && a.received - a.lastLoud > 4800 && a.pulses;
    };
    await key(front, 'KeyQ');
    const firstPulses = await front.waitForFunction(noteHeard, WAIT);
    await front.evaluate(() => window.velmaroPage.resetSoundCounts());
    await front.waitForFunction(() => window.velmaroPage.audio.received === 0, WAIT);
    await key(front, 'KeyQ');
    const againPulses = await front.waitForFunction(noteHeard, WAIT);
    assert.strictEqual(firstPulses, againPulses, 'the pulses of the first note of a visit, and of the same note again');
    console.log('ok: the first note of a visit sounds whole,', firstPulses, 'pulses');
    // A French (AZERTY) keyboard, as the browser reports its keys: at the main screen the keys of
    // the keyboard picture go by their position as on a US keyboard (the key that types "a" is
    // where Q is and plays Q; "é" is on the 2), any other key by the character it types (outside
    // ASCII, as in the terminal, a key without a character).
    const SHIFT = 8;
    const AZERTY = [  // code, the character it types, shifted, the character the program gets
      ['KeyQ', 'a', false, 'q'], ['KeyQ', 'A', true, 'Q'], ['KeyW', 'z', false, 'w'], ['Digit2', 'é', false, '2'],
      ['Semicolon', 'm', false, ';'], ['KeyM', ',', false, ','], ['Digit3', '"', false, '"'], ['Digit0', 'à', false, '\0'],
    ];
    for (const [code, typed, shifted] of AZERTY) {
      for (const type of ['keyDown', 'keyUp'])
        await front.send('Input.dispatchKeyEvent', {type, code, key: typed, modifiers: shifted ? SHIFT : 0});
    }
    const got = await front.evaluate((n) => {
      const history = window.velmaroPage.module._velmaro_key_history;
      return Array.from({length: n}, (_, i) => history(n - 1 - i));
    }, AZERTY.length);
    assert.deepStrictEqual(got.map((k) => String.fromCharCode(k & 0xFF)), AZERTY.map((row) => row[3]), 'the AZERTY keys as the program gets them');
    // What the keys did is done (some are lost while notes sound, as in the terminal).
    await front.waitForFunction(() => {
      const progress = window.velmaroPage.module._velmaro_key_progress;
      return progress(2) === 0 && progress(1) >= 1;
    }, WAIT);
    // While the program reads text (the key to record in), the keys give what the layout types:
    // "a" at Q's place records in the key of A.
    await key(front, 'F3');
    const before = await front.evaluate(() => window.velmaroPage.module._velmaro_key_progress(0));
    await front.send('Input.dispatchKeyEvent', {type: 'keyDown', code: 'KeyQ', key: 'a', text: 'a'});
    await front.send('Input.dispatchKeyEvent', {type: 'keyUp', code: 'KeyQ', key: 'a'});
    await front.waitForFunction(looksForAKey, WAIT, before);
    assert.strictEqual(await front.evaluate(() => window.velmaroPage.module._velmaro_key_history(0) & 0xFF), 'a'.charCodeAt(0),
      'AZERTY a at Q\'s place, at a prompt');
    await key(front, 'Enter');
    console.log('ok: an AZERTY keyboard: the picture\'s keys by position, the others by character; at a prompt the layout\'s');

    for (const k of ['KeyQ', 'KeyW', 'KeyE']) await key(front, k);
    await front.evaluate(storeFails, true);
    await save(front, 'AAA.ROL');
    await screenShows(front, 'Save Error!');
    await key(front, 'Escape');
    await key(front, 'Escape');
    await front.evaluate(storeFails, false);
    assert.strictEqual(await front.evaluate(storedFile, '/drives/C/AAA.ROL'), null, 'a lost write in the store');
    assert.strictEqual(await front.evaluate(drivesFile, '/drives/C/AAA.ROL'), null, 'a lost write on the drive');
    assert.strictEqual((await front.evaluate(screenText))[12][5], '*', 'the changed mark after " Save Error! "');
    const asked = nextDialog(front);
    await front.close({runBeforeUnload: true});
    const dialog = await asked;
    assert.strictEqual(dialog.type, 'beforeunload', 'closing a tab with a changed roll');
    await dialog.dismiss();
    assert.ok(await front.evaluate(changedMark), 'the tab stays, its roll changed');
    console.log('ok: a write that IndexedDB loses is " Save Error! "; closing the tab with the changed roll asks first');

    await save(front);  // the name, composer and date offered
    await front.waitForFunction(() => !window.velmaroPage.module._velmaro_roll_changed(), WAIT);
    const first = await front.evaluate(storedFile, '/drives/C/AAA.ROL');  // the start event and three notes
    assert.strictEqual(first && first.length, 28 + 4 * 4, 'AAA.ROL of the tab in front, in the store');
    assert.strictEqual(first[22] | first[23] << 8, 9, 'AAA.ROL in the key of A, typed on AZERTY');
    await behind.bringToFront();
    await behind.waitForFunction(drivesFile, WAIT, '/drives/C/AAA.ROL');
    await key(behind, 'Space');
    await record(behind, ['KeyT']);
    await save(behind, 'BBB.ROL');
    const second = await behind.evaluate(storedFile, '/drives/C/BBB.ROL');
    assert.strictEqual(second && second.length, 28 + 2 * 4, 'BBB.ROL of the tab behind, in the store');
    assert.deepStrictEqual(await behind.evaluate(storedFile, '/drives/C/AAA.ROL'), first, 'AAA.ROL kept by the other save');
    await front.waitForFunction(drivesFile, WAIT, '/drives/C/BBB.ROL');
    // The tab behind saves over AAA.ROL, which it has seen come.
    await key(behind, 'F7');
    await typeAtPrompt(behind, 'AAA.ROL');
    for (let i = 0; i < 3; ++i) await key(behind, 'Enter');
    await screenShows(behind, 'Overwrite Old?');
    await type(behind, 'y');
    assert.deepStrictEqual(await behind.evaluate(storedFile, '/drives/C/AAA.ROL'), second, 'AAA.ROL saved again by the tab behind');
    await front.waitForFunction(drivesFileIs, WAIT, '/drives/C/AAA.ROL', second);
    const fresh = await openPage(browser, url);
    for (const [name, bytes] of [['AAA.ROL', second], ['BBB.ROL', second]])
      assert.deepStrictEqual(await fresh.evaluate(drivesFile, '/drives/C/' + name), bytes, `${name} in a new tab`);
    await fresh.close();
    console.log('ok: two tabs save AAA.ROL and BBB.ROL, each sees the other\'s; AAA.ROL saved by both is the later save everywhere');

    // Saved, the tab closes without asking.
    await front.bringToFront();
    const dialogs = [];
    front.on('dialog', (d) => { dialogs.push(d.type); d.accept(); });
    await front.close({runBeforeUnload: true});
    await waitUntil(async () => !(await browser.send('Target.getTargets')).targetInfos.some((t) => t.targetId === front.targetId),
      'the saved tab closes');
    assert.deepStrictEqual(dialogs, [], 'dialogs on closing the tab with its roll saved');
    await behind.close();
    console.log('ok: with the roll saved, the tab closes without asking');

    // A phone: the page fits its width. By touch alone the roll is recorded and saved: taps on
    // the keyboard picture, the bars and the tempo's label play and set what they show, the
    // buttons are F3, F7, Enter and the rest, and the program's prompts give the text field the
    // keys, where the phone's keyboard types.
    const phone = await browser.newPage();
    phone.on('pageerror', (message) => console.error('page error:', message));
    await phone.send('Emulation.setDeviceMetricsOverride', {width: 390, height: 844, deviceScaleFactor: 2, mobile: true});
    await phone.goto(url);
    await phone.waitForFunction(() => window.velmaroPage && window.velmaroPage.started && window.velmaroPage.frames > 0, WAIT);
    const fits = await phone.evaluate(() => ({width: innerWidth, scroll: document.documentElement.scrollWidth,
      canvas: document.getElementById('screen').getBoundingClientRect().width}));
    assert.ok(fits.width === 390 && fits.scroll <= 390 && fits.canvas > 380 && fits.canvas <= 390, 'the page on a phone: ' + JSON.stringify(fits));
    await tapCell(phone, 17, 23);  // Q, a note: the touch keys show
    assert.strictEqual(await phone.evaluate(() => window.velmaroPage.module._velmaro_key_history(0) & 0xFF), 'q'.charCodeAt(0), 'the touched Q');
    await tapButton(phone, '#touch [data-code=F3]');
    await typeOnScreen(phone, 'C');
    await tapButton(phone, '#touch [data-code=Enter]');
    for (const [row, column] of [[24, 48], [16, 11], [15, 68], [18, 22], [15, 34], [21, 9]]) await tapCell(phone, row, column);
    await tapButton(phone, '#touch [data-code=Space]');
    await tapCell(phone, 21, 59);  // "cr", high B
    await tapButton(phone, '#touch [data-code=F7]');
    await typeOnScreen(phone, 'TAP.ROL');
    await tapButton(phone, '#touch [data-code=Enter]');
    await typeOnScreen(phone, 'Tap');
    await tapButton(phone, '#touch [data-code=Enter]');
    await tapButton(phone, '#touch [data-code=Enter]');
    const byTouch = await phone.evaluate(storedFile, '/drives/C/TAP.ROL');
    assert.deepStrictEqual(Buffer.from(byTouch || []), fs.readFileSync(path.join(__dirname, 'fixtures', 'TAP.ROL')), 'the roll saved by touch');
    assert.strictEqual(await phone.evaluate(() => document.activeElement.id), 'screen', 'the keys back on the screen after the prompts');
    console.log('ok: on a phone the page fits its width, and a roll is recorded and saved by touch alone,', byTouch.length, 'bytes');

    // F12 (or the Keys button) shows the key card over the screen; the next key closes it and plays.
    await phone.evaluate(() => document.getElementById('card').click());
    await screenShows(phone, 'VELMARO keys');
    assert.deepStrictEqual((await phone.evaluate(canvasDifferences)).differences, [], 'the key card on the canvas');
    const beforeCard = await phone.evaluate(() => window.velmaroPage.module._velmaro_key_progress(0));
    await tapCell(phone, 17, 23);
    assert.ok(!(await phone.evaluate(screenText)).some((row) => row.includes('VELMARO keys')), 'the card closed');
    assert.strictEqual(await phone.evaluate(() => window.velmaroPage.module._velmaro_key_progress(0)), beforeCard + 1, 'the key that closed the card played');
    console.log('ok: the key card over the screen, closed by a note that plays');

    // A laptop's window: the screen fills it (no longer 720x400 in 1280x800).
    await phone.send('Emulation.setDeviceMetricsOverride', {width: 1280, height: 800, deviceScaleFactor: 1, mobile: false});
    await phone.waitForFunction(() => {
      const box = document.getElementById('screen').getBoundingClientRect();
      return box.width > 1100 || box.bottom > innerHeight - 120;
    }, WAIT);
    const icon = await phone.evaluate(() => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve(image.naturalWidth);
      image.onerror = () => resolve(0);
      image.src = document.querySelector('link[rel=icon]').href;
    }));
    assert.ok(icon > 0, 'the favicon is a picture');
    await phone.close();
    console.log('ok: in a laptop\'s window the screen fills it; the page has its icon');

    // MIDI: a roll played gives the output its MIDI file's notes, on the channel of the address,
    // each stamped with the moment its sound is heard (within 2 ms of the file's times); a
    // keyboard's note comes in as the key that plays it; an output given up has every note taken
    // off. The machine may starve the worklet now and then, and the sound and its notes with it:
    // the roll is played again, a few times at most, until one playback keeps to the bound.
    const mid = path.join(scratch, 'web.mid');
    execFileSync(velmaro, ['midi', FIXTURE, '-o', mid]);
    const fileNotes = execFileSync('/usr/bin/python3', [path.join(__dirname, '..', 'midi_read.py'), mid]).toString()
      .split('\n').filter((line) => line.startsWith('note ')).map((line) => line.split(' ').slice(1).map(Number));
    const fileEvents = fileNotes.flatMap(([note, velocity, start, end]) => [{data: [0x91, note, velocity], at: start * 1000}, {data: [0x81, note, 0], at: end * 1000}])
      .sort((x, y) => x.at - y.at || (x.data[0] & 0x10) - (y.data[0] & 0x10));
    const midiPage = await browser.newPage();
    midiPage.on('pageerror', (message) => console.error('page error:', message));
    await midiPage.send('Page.addScriptToEvaluateOnNewDocument', {source: TEST_MIDI});
    await midiPage.goto(url + '&midi-channel=2');
    await midiPage.waitForFunction(() => window.velmaroPage && window.velmaroPage.started && window.velmaroPage.frames > 0, WAIT);
    await midiPage.waitForFunction(looksForAKey, WAIT, -1);
    await key(midiPage, 'Space');
    assert.ok(await midiPage.evaluate(() => !document.getElementById('midi-out').hidden), 'the MIDI menus show where the browser has MIDI');
    await midiPage.evaluate(() => window.velmaroPage.askForMidi());
    await midiPage.select('#midi-out', 'synth');
    await midiPage.select('#midi-in', 'keyboard');
    const notesSent = () => window.testMidi.sent.filter((m) => (m.data[0] & 0xE0) === 0x80);
    // C6, above the picture: the octave key that moves it there, then the note key; it sounds, and goes out.
    const heardBefore = (await midiPage.evaluate(notesSent)).length;
    await midiPage.evaluate(() => { window.testMidi.input.play([0x90, 84, 100]); window.testMidi.input.play([0x80, 84, 0]); });
    await midiPage.waitForFunction((n) => window.testMidi.sent.filter((m) => (m.data[0] & 0xE0) === 0x80).length >= n, WAIT, heardBefore + 2);
    const played = (await midiPage.evaluate(notesSent)).slice(heardBefore);
    assert.deepStrictEqual(played.map((m) => m.data), [[0x91, 84, 80], [0x81, 84, 0]], 'the keyboard\'s C6 played and out again');
    await key(midiPage, 'F9');
    await type(midiPage, 'WEB.ROL');
    await key(midiPage, 'Enter');
    await midiPage.waitForFunction(() => window.velmaroPage.audio.context && window.velmaroPage.audio.context.state === 'running', WAIT);
    const beforeRoll = (await midiPage.evaluate(notesSent)).length;
    let off = [];
    for (let playback = 1; playback <= 3; ++playback) {
      await screenShows(midiPage, 'F1: Playback');  // the last playback over
      await key(midiPage, 'F1');
      await key(midiPage, 'Enter');  // in the roll's own key
      await midiPage.waitForFunction((n) => window.testMidi.sent.filter((m) => (m.data[0] & 0xE0) === 0x80).length >= n, WAIT, beforeRoll + playback * fileEvents.length);
      const got = (await midiPage.evaluate(notesSent)).slice(-fileEvents.length);
      assert.deepStrictEqual(got.map((m) => m.data), fileEvents.map((e) => e.data), 'the roll\'s notes out on channel 2');
      const errors = got.map((m, i) => (m.at - got[0].at) - (fileEvents[i].at - fileEvents[0].at));
      const sorted = [...errors].sort((x, y) => x - y);
      const middle = (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
      off = errors.map((e) => e - middle).filter((e) => Math.abs(e) > 2);
      if (!off.length) break;
    }
    assert.deepStrictEqual(off, [], 'each event within 2 ms of the file\'s times, in one of 3 playbacks');
    await midiPage.select('#midi-out', '');
    const last = await midiPage.evaluate(() => window.testMidi.sent[window.testMidi.sent.length - 1].data);
    assert.deepStrictEqual(last, [0xB1, 123, 0], 'All Notes Off on channel 2 when the output is given up');
    await midiPage.close();
    console.log('ok: MIDI out as velmaro midi has the roll, each event within 2 ms of the sound; a keyboard\'s note in as the key that plays it; All Notes Off at the end');

    // With the cursor blinking, a blink draws the cursor's cell again alone: the canvas stays the
    // screen, in both phases.
    const blinking = await openPage(browser, url.replace('?cursor=steady', ''));
    await blinking.waitForFunction(looksForAKey, WAIT, -1);
    const phases = new Set();
    for (const deadline = Date.now() + WAIT.timeout; phases.size < 2 && Date.now() < deadline;) {
      const seen = await blinking.evaluate(canvasDifferences);
      assert.deepStrictEqual(seen.differences, [], 'the blinking screen on the canvas');
      phases.add(seen.cursor.first <= seen.cursor.last);
      await new Promise((resolve) => setTimeout(resolve, 40));
    }
    assert.strictEqual(phases.size, 2, 'the cursor blinks');
    await blinking.close();
    console.log('ok: the blinking cursor on the canvas, on and off');
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(scratch, {recursive: true, force: true});
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
