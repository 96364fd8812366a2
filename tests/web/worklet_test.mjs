// The worklet's song to its end, in Node.js, as fast as it renders: song_processor.js of
// the built page runs under stand-ins for the AudioWorklet's globals, on a module prepared
// as the page's Worker prepares it.
//   node worklet_test.mjs PAGE_DIR
// Checks the main loop's work in the worklet: full volume up to order 23, a fade that only
// goes down from order 24 and reaches silence within order 27, and the end at the first
// quantum of order 28, with silence after it. Prints the worklet's CPU time per second of
// music. Exit code 0 when every check passed.
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const pageDir = resolve(process.argv[2] ?? 'build/web');
const QUANTUM = 128;
const UNITY = 32768;
let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? `: ${detail}` : ''}`);
  if (!ok) failures++;
}

// The AudioWorkletGlobalScope the processor expects.
let Processor = null;
const messages = [];
globalThis.sampleRate = 48000;
globalThis.currentTime = 0;
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.port = { postMessage: (m) => messages.push(m), onmessage: null };
  }
};
globalThis.registerProcessor = (name, processor) => {
  Processor = processor;
};
const { instantiate } = await import(pathToFileURL(join(pageDir, 'wasm.js')));
await import(pathToFileURL(join(pageDir, 'song_processor.js')));

// The module, prepared as the Worker prepares it.
const wasmBytes = readFileSync(join(pageDir, 'execmusic.wasm'));
const preparer = await instantiate(wasmBytes);
const pointer = preparer.WebPrepareModule();
const module = new Uint8Array(preparer.memory.buffer, pointer, preparer.WebModuleSize()).slice().buffer;

const processor = new Processor({ processorOptions: { wasm: wasmBytes, module } });
for (let i = 0; i < 1000 && processor.wasm === null; i++) await new Promise((r) => setTimeout(r, 10));
check(processor.wasm !== null, 'the worklet loads the prepared song', JSON.stringify(messages));

const left = new Float32Array(QUANTUM);
const right = new Float32Array(QUANTUM);
let quanta = 0;
let fullUpTo23 = true;
let fadeRises = false;
let lastVolume = UNITY;
let volumeAtEndOf27 = null;
let busy = 0;
let endedAt = null;
const maxQuanta = (6 * 60 * 48000) / QUANTUM; // six minutes of music at most
while (quanta < maxQuanta) {
  const started = process.hrtime.bigint();
  const going = processor.process([], [[left, right]]);
  busy += Number(process.hrtime.bigint() - started);
  quanta++;
  globalThis.currentTime += QUANTUM / 48000;
  const ended = messages.find((m) => m.type === 'ended');
  if (ended) {
    endedAt = ended;
    check(!going, 'the worklet ends itself at the end');
    check(left.every((x) => x === 0) && right.every((x) => x === 0), 'the quantum at the end is silent');
    break;
  }
  const order = processor.blockRowOrder >>> 16;
  const volume = processor.wasm.WebMasterVolume();
  if (order <= 23 && volume !== UNITY) fullUpTo23 = false;
  if (order >= 24) {
    if (volume > lastVolume) fadeRises = true;
    lastVolume = volume;
  }
  if (order === 27) volumeAtEndOf27 = volume;
}
check(endedAt !== null, 'the song ends');
if (endedAt) {
  check(endedAt.rowOrder >>> 16 === 28 && (endedAt.rowOrder & 0xffff) === 0,
    'it ends at order 28, row 0', `order ${endedAt.rowOrder >>> 16} row ${endedAt.rowOrder & 0xffff}`);
}
check(fullUpTo23, 'full volume up to order 23');
check(!fadeRises && lastVolume < UNITY, 'from order 24 the volume only goes down');
check(volumeAtEndOf27 !== null && volumeAtEndOf27 <= 1, 'silence by the end of order 27', String(volumeAtEndOf27));
check(processor.process([], [[left, right]]) === false, 'nothing plays after the end');
const musicSeconds = (quanta * QUANTUM) / 48000;
console.log(`worklet in Node.js: ${(busy / 1e6).toFixed(0)} ms for ${musicSeconds.toFixed(1)} s of music: ` +
  `${(busy / 1e6 / musicSeconds).toFixed(2)} ms per second of music`);
console.log(failures === 0 ? 'All worklet checks passed.' : `${failures} worklet check(s) failed.`);
process.exit(failures === 0 ? 0 : 1);
