// The speaker's samples, as the program renders them at 48 kHz, played in the order they came.
// Tells the page how many it has played and at which frame of the context's clock, so that the
// program is paced on the audio clock, and how often it ran dry while the program's sound went on
// (an underrun; the page says when the sound stops, as the program waits for a key); and, for the
// page's test hook, how many it has received and how many pulses (rising edges) were in them.
// Asked, it reports how far ahead of the speaker the queue ran meanwhile (the lead): the render
// quanta that found it 0, 1, 2 ... ms long; and when the first underruns came.
const LEAD_BINS = 250;  // ms; a longer queue counts in the last
// The page reckons what has been played since it was last told from the context's clock (up to
// what it has posted), which holds while the queue does not run dry; so it is told every
// TELL_QUANTA render quanta (85 ms), and at once when the queue runs out or is played again after
// that: about 12 messages a second while a roll plays, where one a quantum was 375.
const TELL_QUANTA = 32;
const QUANTUM = 128;  // frames of a render quantum

class VelmaroSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;  // into chunks[0]
    this.queued = 0;  // samples in chunks, less the offset
    this.played = 0;
    this.received = 0;
    this.pulses = 0;
    this.low = true;  // the edge detector's side: armed for the next rising edge
    this.firstLoud = -1;  // the first and last sample received whose size passes EDGE
    this.lastLoud = -1;
    this.sounding = false;  // the program's sound goes on: a queue that runs dry is an underrun
    this.dry = false;  // ran dry, and nothing came since
    this.underruns = 0;
    this.leads = new Uint32Array(LEAD_BINS);
    this.dryAt = [];  // the context's frames of the first underruns, since the counts began
    this.countedFrom = 0;
    this.told = {played: -1, received: -1, underruns: -1, queued: 0, frame: 0};  // as last posted to the page
    this.port.onmessage = (event) => {
      const data = event.data;
      if (data instanceof Float32Array) this.take(data);
      else if (data.drop) this.drop();
      else if (data.pause) this.sounding = false;
      else if (data.report) {
        this.port.postMessage({report: {underruns: this.underruns, leads: Array.from(this.leads),
          dryAt: this.dryAt.map((frame) => (frame - this.countedFrom) / sampleRate)}});
      }
      else this.reset();
    };
  }

  // The test hook's counts start again from here.
  reset() {
    this.received = 0;
    this.pulses = 0;
    this.low = true;
    this.firstLoud = this.lastLoud = -1;
    this.underruns = 0;
    this.leads.fill(0);
    this.dryAt = [];
    this.countedFrom = currentFrame;
    this.tell(true);
  }

  // The page rests the audio context: what is queued (silence) is dropped, counted as played.
  drop() {
    this.played += this.queued;
    this.chunks = [];
    this.offset = 0;
    this.queued = 0;
    this.sounding = false;
    this.tell(true);
  }

  // Only news is told: while nothing is queued the page hears nothing, and its thread sleeps.
  // `frame`: the context's frame at which `played` stands (where the sample after the last one
  // played plays, while the queue lasts).
  tell(now, frame = currentFrame) {
    const told = this.told;
    if (this.played === told.played && this.received === told.received && this.underruns === told.underruns) return;
    if (!now && this.queued > 0 && told.queued > 0 && frame - told.frame < TELL_QUANTA * QUANTUM) return;
    this.told = {played: this.played, received: this.received, underruns: this.underruns, queued: this.queued, frame};
    this.port.postMessage({played: this.played, received: this.received, pulses: this.pulses, firstLoud: this.firstLoud,
      lastLoud: this.lastLoud, underruns: this.underruns, queued: this.queued, frame});
  }

  take(samples) {
    // A pulse rises through EDGE (a fifth of the swing) once the signal has fallen below half
    // of it since the last: well clear of the ringing after a pulse and of the DC blocker's dip.
    const EDGE = 0.1;
    for (let i = 0; i < samples.length; ++i) {
      const s = samples[i];
      if (this.low && s > EDGE) { this.low = false; ++this.pulses; }
      else if (!this.low && s < EDGE / 2) this.low = true;
      if (Math.abs(s) > EDGE) {
        if (this.firstLoud < 0) this.firstLoud = this.received + i;
        this.lastLoud = this.received + i;
      }
    }
    this.received += samples.length;
    this.chunks.push(samples);
    this.queued += samples.length;
    this.sounding = true;
    this.dry = false;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.sounding) ++this.leads[Math.min(LEAD_BINS - 1, Math.floor(this.queued * 1000 / sampleRate))];
    let i = 0;
    while (i < out.length && this.chunks.length) {
      const chunk = this.chunks[0];
      const n = Math.min(out.length - i, chunk.length - this.offset);
      out.set(chunk.subarray(this.offset, this.offset + n), i);
      i += n;
      this.offset += n;
      if (this.offset === chunk.length) { this.chunks.shift(); this.offset = 0; }
    }
    out.fill(0, i);
    this.played += i;
    this.queued -= i;
    if (i < out.length && this.sounding && !this.dry) {
      this.dry = true;
      ++this.underruns;
      if (this.dryAt.length < 20) this.dryAt.push(currentFrame);
    }
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    this.tell(false, currentFrame + i);
    return true;
  }
}
registerProcessor('velmaro-speaker', VelmaroSpeaker);
