// The song in the audio thread: the player's RenderBlock and the reverb and compressor make
// one 1024-frame block at a time, which leaves in the context's 128-frame quanta. Before each
// quantum the main loop's position check runs for the block now playing, as the program's
// loop does: from order 24 it sets the master volume, at order 28 it ends the song.
//
// Messages to the page: {type: 'ready'} once the song is loaded, {type: 'started'} with the
// first quantum of sound, {type: 'position'} about every 100 ms, {type: 'ended'} at order 28,
// {type: 'captured'} with the first captureFrames frames as sent out, {type: 'error'}.
// From the page: 'stop' ends the sound at the next quantum.
import { instantiate } from './wasm.js';

const BLOCK_FRAMES = 1024;
const POSITION_EVERY_FRAMES = 4800;

class SongProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, module, captureFrames = 0 } = options.processorOptions;
    this.wasm = null;
    this.stopped = false;
    this.block = null; // the block now playing: BLOCK_FRAMES interleaved frames
    this.blockRowOrder = 0;
    this.blockPlayTime = 0;
    this.read = BLOCK_FRAMES; // frames of the block already sent out
    this.framesOut = 0;
    this.busyMs = 0;
    this.capture = captureFrames > 0 ? new Int16Array(2 * captureFrames) : null;
    this.captured = 0;
    this.port.onmessage = (event) => {
      if (event.data === 'stop') this.stopped = true;
    };
    this.load(wasm, module);
  }

  async load(wasmBytes, moduleBytes) {
    try {
      const wasm = await instantiate(wasmBytes);
      const pointer = wasm.WebAllocate(moduleBytes.byteLength);
      new Uint8Array(wasm.memory.buffer, pointer, moduleBytes.byteLength).set(new Uint8Array(moduleBytes));
      if (wasm.WebOpenStream(pointer, moduleBytes.byteLength) < 0) {
        this.port.postMessage({ type: 'error', text: 'the prepared song does not load' });
        return;
      }
      this.wasm = wasm;
      this.port.postMessage({ type: 'ready' });
    } catch (error) {
      this.port.postMessage({ type: 'error', text: String(error) });
    }
  }

  nextBlock() {
    const pointer = this.wasm.WebRenderBlock();
    this.block = new Int16Array(this.wasm.memory.buffer, pointer, 2 * BLOCK_FRAMES).slice();
    this.blockRowOrder = this.wasm.WebBlockRowOrder();
    this.blockPlayTime = this.wasm.WebBlockPlayTime();
    this.read = 0;
  }

  process(inputs, outputs) {
    if (this.wasm === null) return true; // still loading: silence
    if (this.stopped) return false;
    const started = Date.now();
    const [left, right] = outputs[0];
    let frame = 0;
    while (frame < left.length) {
      if (this.read === BLOCK_FRAMES) this.nextBlock();
      // One pass of the main loop for the block now playing.
      if (this.wasm.WebLoopPass(this.blockRowOrder) !== 0) {
        this.stopped = true;
        this.port.postMessage({ type: 'ended', rowOrder: this.blockRowOrder, framesOut: this.framesOut });
        break;
      }
      const count = Math.min(left.length - frame, BLOCK_FRAMES - this.read);
      for (let i = 0; i < count; i++) {
        const l = this.block[2 * (this.read + i)];
        const r = this.block[2 * (this.read + i) + 1];
        left[frame + i] = l / 32768;
        right[frame + i] = r / 32768;
      }
      this.read += count;
      frame += count;
    }
    left.fill(0, frame);
    right.fill(0, frame);
    if (this.framesOut === 0 && frame > 0) this.port.postMessage({ type: 'started', time: currentTime });
    this.captureOutput(left, right, frame);
    const before = this.framesOut;
    this.framesOut += frame;
    this.busyMs += Date.now() - started;
    if (Math.floor(before / POSITION_EVERY_FRAMES) !== Math.floor(this.framesOut / POSITION_EVERY_FRAMES)) {
      this.port.postMessage({
        type: 'position', rowOrder: this.blockRowOrder, playTime: this.blockPlayTime,
        framesOut: this.framesOut, busyMs: this.busyMs,
      });
    }
    return !this.stopped;
  }

  // Keeps what actually left the worklet, read back from its output as 16-bit values.
  captureOutput(left, right, frames) {
    if (this.capture === null) return;
    const room = this.capture.length / 2 - this.captured;
    const n = Math.min(room, frames);
    for (let i = 0; i < n; i++) {
      this.capture[2 * (this.captured + i)] = Math.round(left[i] * 32768);
      this.capture[2 * (this.captured + i) + 1] = Math.round(right[i] * 32768);
    }
    this.captured += n;
    if (this.captured === this.capture.length / 2) {
      this.port.postMessage({ type: 'captured', frames: this.capture.buffer }, [this.capture.buffer]);
      this.capture = null;
    }
  }
}

registerProcessor('song', SongProcessor);
