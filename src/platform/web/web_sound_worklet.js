// keldrovan-sound.js -- the page's sound on the browser's audio thread: plays the 16-bit stereo
// blocks the intro decodes ahead (music_output_web.cpp) in the order they came, and tells the
// page each time it has finished blocks so that the page decodes more. Nothing queued plays as
// silence. A message with a new generation drops what is queued from the one before, so a
// restart starts with the first block sent after it. The blocks last played are kept a while: a
// rewind message (the browser dropped what it had taken from here when it suspended the sound)
// puts that many frames back in front of the queue.
// Blocks kept for a rewind: 743 ms of 1024-frame blocks at 44,100 Hz, more than a browser's
// output buffer holds with the sound server's queue behind it (about 0.6 s in Chromium at the
// buffer the page asks for).
const kKeptBlocks = 32;

class KeldrovanMusic extends AudioWorkletProcessor {
  constructor() {
    super();
    this.generation = 0;
    this.blocks = [];
    this.finished = [];  // the last blocks played, newest last
    this.used = 0;  // frames of blocks[0] already played
    this.played = 0;  // blocks finished and not yet reported
    this.underruns = 0;  // render quanta that ran out of sound after it had begun
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.generation !== this.generation) {
      this.generation = message.generation;
      this.blocks = [];
      this.finished = [];
      this.used = 0;
      this.played = 0;
      this.begun = false;
    }
    if (message.block) this.blocks.push(message.block);
    if (message.rewind) this.rewind(message.rewind);
  }

  rewind(frames) {
    while (frames > 0) {
      if (this.used === 0) {
        if (this.finished.length === 0) return;
        const block = this.finished.pop();
        this.blocks.unshift(block);
        this.used = block.length / 2;
        this.played--;  // the page counts it as queued again
      }
      const back = Math.min(frames, this.used);
      this.used -= back;
      frames -= back;
    }
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    let at = 0;
    while (at < left.length && this.blocks.length > 0) {
      const block = this.blocks[0];
      const take = Math.min(left.length - at, block.length / 2 - this.used);
      for (let i = 0; i < take; ++i) {
        left[at + i] = block[2 * (this.used + i)] / 32768;
        right[at + i] = block[2 * (this.used + i) + 1] / 32768;
      }
      at += take;
      this.used += take;
      this.begun = true;
      if (this.used === block.length / 2) {
        this.finished.push(this.blocks.shift());
        if (this.finished.length > kKeptBlocks) this.finished.shift();
        this.used = 0;
        this.played++;
      }
    }
    if (at < left.length && this.begun) this.underruns++;
    if (this.played !== 0) {
      this.port.postMessage({ generation: this.generation, played: this.played,
                              underruns: this.underruns });
      this.played = 0;
    }
    return true;
  }
}

registerProcessor('keldrovan-music', KeldrovanMusic);
