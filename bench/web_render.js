// The web page's Render WAV of a long roll, in Debian's headless Chromium: how long it takes and
// what it leaves behind in the page's memory (the WebAssembly heap, which never shrinks, and the
// JavaScript heap after a garbage collection), before and after. The roll is made here: whole
// notes at tempo 50, 4.8 s each, MINUTES long.
//   node bench/web_render.js SITE_DIR [MINUTES]      (bench/web_render.sh builds the page and runs it)
'use strict';
const {openVelmaro} = require('./web_bench');

const [site, minutesArg] = process.argv.slice(2);
const MINUTES = Number(minutesArg) || 38;
const WHOLE_NOTE_S = 4.8;  // at tempo 50

function roll(notes) {
  const header = Buffer.alloc(24);
  header.write('Bench', 0);
  header.write('1-1-26', 11);
  header.writeUInt16LE(50, 20);
  const events = [Buffer.from(' ;CF')];
  for (let i = 0; i < notes; ++i) events.push(Buffer.from('Q;BF'));
  return Buffer.concat([header, ...events, Buffer.from([0, 0, 0, 26])]);
}

async function memory(page) {
  await page.send('HeapProfiler.collectGarbage');
  const {metrics} = await page.send('Performance.getMetrics');
  const js = metrics.find((m) => m.name === 'JSHeapUsedSize').value;
  const wasm = await page.evaluate(() => window.velmaroPage.module.HEAPU8.length);
  return {js, wasm};
}

const mib = (bytes) => (bytes / 1048576).toFixed(1) + ' MiB';

async function main() {
  const {page, close} = await openVelmaro(site, '?audio=off');
  try {
    const notes = Math.ceil(MINUTES * 60 / WHOLE_NOTE_S);
    await page.evaluate((bytes) => window.velmaroPage.module.FS.writeFile('/drives/B/LONG.ROL', new Uint8Array(bytes)), [...roll(notes)]);
    const before = await memory(page);
    await page.focus('#files');
    await page.select('#files', 'B:LONG.ROL');
    const t0 = Date.now();
    await page.click('#render');
    await page.waitForFunction(() => !!(window.velmaroPage.lastWav || window.velmaroPage.lastRenderError), {timeout: 600000, polling: 200});
    const seconds = (Date.now() - t0) / 1000;
    // An older page handed the file over whole (lastWav.bytes).
    const size = await page.evaluate(() => {
      const wav = window.velmaroPage.lastWav;
      return wav ? (wav.blob ? wav.blob.size : wav.bytes.length) : 0;
    });
    await page.evaluate(() => { window.velmaroPage.lastWav = null; });
    const after = await memory(page);
    console.log(`a roll of ${notes} whole notes (${(notes * WHOLE_NOTE_S / 60).toFixed(1)} minutes) rendered in ${seconds.toFixed(1)} s ` +
      `to a WAV of ${mib(size || 0)}`);
    console.log(`WebAssembly heap ${mib(before.wasm)} before, ${mib(after.wasm)} after; ` +
      `JavaScript heap ${mib(before.js)} before, ${mib(after.js)} after (once collected)`);
  } finally {
    await close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
