// The page's AudioWorklet (web/worklet.js) in plain Node, fed and played quantum by quantum: no
// browser, no clock. What the page relies on: from each message and the context's frame since,
// it knows the queue exactly (it paces the program on it), with a message every 32 quanta or so,
// not one a quantum; an underrun is the queue running dry while the sound goes on, counted once
// a dry spell, never after the page said the sound pauses; the queue's lengths as reported.
//   node tests/web/worklet_test.js SOURCE_DIR
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const QUANTUM = 128, RATE = 48000;

// The worklet's processor in a scope of its own, as the browser's audio thread would run it.
function speaker(source) {
  const scope = {sampleRate: RATE, currentFrame: 0, Float32Array, Uint32Array, Math, Array};
  const told = [];  // the messages to the page
  scope.AudioWorkletProcessor = class {
    constructor() {
      this.port = {postMessage: (message) => told.push(message), onmessage: null};
    }
  };
  scope.registerProcessor = (name, kind) => { scope.made = kind; };
  vm.runInNewContext(source, scope);
  const processor = new scope.made();
  let posted = 0;
  return {
    processor,
    told,
    // The page's side: what it has posted, and the last counts it was told.
    post(samples) {
      posted += samples.length;
      processor.port.onmessage({data: samples});
    },
    say(data) { processor.port.onmessage({data}); },
    play() {
      const out = new Float32Array(QUANTUM);
      processor.process([], [[out]]);
      scope.currentFrame += QUANTUM;
      return out;
    },
    // The queue as the page reckons it now: posted, less what it was told was played, less what
    // the context's clock has played since while the queue it was told of was not empty.
    reckoned() {
      const counts = told.filter((m) => m.played !== undefined);
      const last = counts[counts.length - 1];
      if (!last) return posted;
      const since = last.queued > 0 ? Math.max(0, scope.currentFrame - last.frame) : 0;
      return Math.max(0, posted - last.played - since);
    },
    messages() { return told.filter((m) => m.played !== undefined).length; },
    last() { return told.filter((m) => m.played !== undefined).slice(-1)[0]; },
  };
}

const tone = (n) => Float32Array.from({length: n}, (_, i) => (Math.floor(i / 60) % 2 ? 0.5 : -0.5));

function main() {
  const source = fs.readFileSync(path.join(process.argv[2], 'web', 'worklet.js'), 'utf8');

  // The queue kept between 40 and 80 ms for three seconds, posted in runs of a pacer's refill; and
  // kept short, in the runs of a few milliseconds that a program woken late posts.
  const cases = [
    {what: 'runs of 40 ms', run: 1920, low: 1920, seconds: 3},
    {what: 'runs of 2.5 ms from a short queue', run: 120, low: 480, seconds: 3},
  ];
  for (const c of cases) {
    const s = speaker(source);
    s.post(tone(3840));
    const quanta = (c.seconds * RATE) / QUANTUM;
    for (let q = 0; q < quanta; ++q) {
      while (s.processor.queued < c.low) s.post(tone(c.run));
      s.play();
      assert.strictEqual(s.reckoned(), s.processor.queued, `${c.what}: the page's queue at quantum ${q}`);
    }
    assert.strictEqual(s.last().underruns, 0, c.what);
    assert.ok(s.messages() <= 14 * c.seconds, `${c.what}: ${s.messages()} messages in ${c.seconds} s`);
    console.log(`ok: ${c.what}: the page knows the queue at every quantum from ${s.messages()} messages in ${c.seconds} s`);
  }

  // Dry spells: each counts once while the sound goes on; none after the page says it pauses; the
  // page is told at once, so that it reckons no sound that was never played.
  {
    const s = speaker(source);
    s.post(tone(1000));
    for (let q = 0; q < 20; ++q) s.play();
    assert.strictEqual(s.last().underruns, 1, 'a queue that runs dry mid-sound');
    assert.strictEqual(s.reckoned(), 0);
    s.post(tone(QUANTUM * 4));
    assert.strictEqual(s.reckoned(), QUANTUM * 4, 'posted after a dry spell: nothing reckoned played yet');
    s.play();
    assert.strictEqual(s.reckoned(), s.processor.queued, 'played again after a dry spell');
    for (let q = 0; q < 10; ++q) s.play();
    assert.strictEqual(s.last().underruns, 2, 'a second dry spell');
    s.post(tone(1000));
    s.say({pause: true});
    for (let q = 0; q < 20; ++q) s.play();
    assert.strictEqual(s.last().underruns, 2, 'the sound paused: its queue running out is no underrun');
    assert.strictEqual(s.reckoned(), 0);
    s.say({report: true});
    const report = s.told.find((m) => m.report).report;
    assert.strictEqual(report.underruns, 2);
    assert.deepStrictEqual(Array.from(report.dryAt, (t) => Math.round(t * RATE)), [7 * QUANTUM, 24 * QUANTUM], 'when they came');
    // Quanta played while the sound went on, by the queue's length in ms when each began.
    assert.strictEqual(report.leads.reduce((a, b) => a + b, 0), 20 + 1 + 10);
    assert.strictEqual(report.leads[Math.floor((1000 * 1000) / RATE)], 1, 'the first quantum found 20 ms queued');
    s.say({reset: true});
    assert.strictEqual(s.last().received, 0, 'told at once after a reset');
    console.log('ok: underruns once a dry spell while the sound goes on, none while it pauses; when, and the lead, reported');
  }
}

main();
