// The page's sound output: plays the samples the page sends (Float32Array
// chunks, in order) and reports how many it has played, so the page can keep
// the amount waiting steady. When nothing is waiting it plays silence and
// counts the shortfall.
'use strict';

const kReportEveryBlocks = 8;   // about 21 ms at 48 kHz with 128-sample blocks

class QuillonSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;         // samples of chunks[0] already played
    this.played = 0;         // samples played from the page's chunks
    this.missing = 0;        // samples of silence played for lack of them
    this.peak = 0;           // largest magnitude played since the last report
    this.blocks = 0;
    this.port.onmessage = (event) => this.chunks.push(event.data);
  }

  process(inputs, outputs) {
    const channels = outputs[0];
    const out = channels[0];
    let i = 0;
    while (i < out.length && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const n = Math.min(out.length - i, chunk.length - this.offset);
      for (let k = 0; k < n; ++k) {
        const v = chunk[this.offset + k];
        out[i + k] = v;
        const a = v < 0 ? -v : v;
        if (a > this.peak) this.peak = a;
      }
      i += n;
      this.offset += n;
      this.played += n;
      if (this.offset === chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    if (i < out.length) {
      out.fill(0, i);
      this.missing += out.length - i;
    }
    for (let c = 1; c < channels.length; ++c) channels[c].set(out);
    if (++this.blocks % kReportEveryBlocks === 0) {
      this.port.postMessage({ played: this.played, missing: this.missing, peak: this.peak });
      this.peak = 0;
    }
    return true;
  }
}

registerProcessor('quillon-sound', QuillonSound);
