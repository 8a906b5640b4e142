// The speaker's samples, as the program renders them at 48 kHz, played in the order they came.
// Tells the page how many it has played, so that the program is paced on the audio clock; and, for
// the page's test hook, how many it has received and how many pulses (rising edges) were in them.
class VelmaroSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;  // into chunks[0]
    this.played = 0;
    this.received = 0;
    this.pulses = 0;
    this.low = true;  // the edge detector's side: armed for the next rising edge
    this.firstLoud = -1;  // the first and last sample received whose size passes EDGE
    this.lastLoud = -1;
    this.told = {played: -1, received: -1};  // the counts last posted to the page
    this.port.onmessage = (event) => {
      if (event.data instanceof Float32Array) this.take(event.data);
      else if (event.data.drop) this.drop();
      else this.reset();
    };
  }

  // The test hook's counts start again from here.
  reset() {
    this.received = 0;
    this.pulses = 0;
    this.low = true;
    this.firstLoud = this.lastLoud = -1;
  }

  // The page rests the audio context: what is queued (silence) is dropped, counted as played.
  drop() {
    for (const chunk of this.chunks) this.played += chunk.length;
    this.played -= this.offset;
    this.chunks = [];
    this.offset = 0;
    this.tell();
  }

  // Only news is told: while nothing is queued the page hears nothing, and its thread sleeps.
  tell() {
    if (this.played === this.told.played && this.received === this.told.received) return;
    this.told = {played: this.played, received: this.received};
    this.port.postMessage({played: this.played, received: this.received, pulses: this.pulses, firstLoud: this.firstLoud, lastLoud: this.lastLoud});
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
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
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
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    this.tell();
    return true;
  }
}
registerProcessor('velmaro-speaker', VelmaroSpeaker);
