// The browser's output limiter, an AudioWorklet: the same look-ahead peak limiter as the
// native mix's (engine/audio/limiter.{h,cpp}, with its settings), which cannot run there
// because the browser's OpenAL mixes inside Web Audio and has no loopback device to hand
// the mix back to the game. The page puts it between the game's mix and the speakers.
//
//   gain   follows the loudest |sample| of the next look-ahead frames down at once and
//          recovers towards 1 with the release time constant; both channels share it
//   delay  the output is the input a look-ahead late
//
// Below the ceiling the sound passes untouched, only delayed. Every ~0.1 s it posts what it
// has seen so far: the loudest input and output sample, the lowest gain.
'use strict';

const kCeiling = 0.84;  // linear; -1.5 dBFS
const kLookaheadSeconds = 0.005;
const kReleaseSeconds = 0.12;

class KelvoLimiter extends AudioWorkletProcessor {
  constructor() {
    super();
    this.lookahead = Math.max(1, Math.round(kLookaheadSeconds * sampleRate));
    this.release = Math.exp(-1 / (kReleaseSeconds * sampleRate));
    this.delayL = new Float32Array(this.lookahead);
    this.delayR = new Float32Array(this.lookahead);
    this.pos = 0;
    this.gain = 1;
    // The look-ahead window's maximum: a monotonic queue of (frame, peak) in a ring.
    this.qFrame = new Float64Array(this.lookahead + 2);
    this.qPeak = new Float32Array(this.lookahead + 2);
    this.qHead = 0;
    this.qLen = 0;
    this.frame = 0;
    this.stats = { peakIn: 0, peakOut: 0, minGain: 1, frames: 0 };
    this.sinceReport = 0;
  }

  process(inputs, outputs) {
    const input = inputs[0] || [];
    const output = outputs[0];
    const inL = input[0], inR = input[1] || input[0];
    const outL = output[0], outR = output[1] || output[0];
    const n = outL.length;
    const cap = this.qPeak.length;
    const s = this.stats;
    for (let i = 0; i < n; ++i, ++this.frame) {
      const l = inL ? inL[i] : 0, r = inR ? inR[i] : 0;
      const peak = Math.max(Math.abs(l), Math.abs(r));
      if (peak > s.peakIn) s.peakIn = peak;
      // The loudest frame from now to the look-ahead's end (the one about to leave included).
      while (this.qLen > 0 && this.qPeak[(this.qHead + this.qLen - 1) % cap] <= peak) --this.qLen;
      const tail = (this.qHead + this.qLen) % cap;
      this.qFrame[tail] = this.frame;
      this.qPeak[tail] = peak;
      ++this.qLen;
      while (this.qFrame[this.qHead] <= this.frame - this.lookahead - 1) { this.qHead = (this.qHead + 1) % cap; --this.qLen; }
      const loudest = this.qPeak[this.qHead];
      const needed = loudest > kCeiling ? kCeiling / loudest : 1;
      // Down at once to what the window needs; back up slowly.
      this.gain = needed < this.gain ? needed : needed + (this.gain - needed) * this.release;
      if (this.gain < s.minGain) s.minGain = this.gain;
      // Out goes the frame from a look-ahead ago, in comes this one.
      const dl = this.delayL[this.pos], dr = this.delayR[this.pos];
      this.delayL[this.pos] = l;
      this.delayR[this.pos] = r;
      this.pos = (this.pos + 1) % this.lookahead;
      const ol = Math.min(kCeiling, Math.max(-kCeiling, dl * this.gain));
      const or = Math.min(kCeiling, Math.max(-kCeiling, dr * this.gain));
      outL[i] = ol;
      if (outR !== outL) outR[i] = or;
      const out = Math.max(Math.abs(ol), Math.abs(or));
      if (out > s.peakOut) s.peakOut = out;
    }
    s.frames += n;
    this.sinceReport += n;
    if (this.sinceReport >= sampleRate / 10) {
      this.sinceReport = 0;
      this.port.postMessage(s);
    }
    return true;
  }
}

registerProcessor('kelvo-limiter', KelvoLimiter);
