// The page: the program's window (written into index.html from its dialog template, the
// same data the desktop window is built from), and the start sequence: module preparation
// in a Worker, then the song in an AudioWorklet at 48000 Hz. Browsers start sound only after
// a gesture, so the window's button starts the song first.
//
// ?autostart tries to start without waiting for the control (browsers that allow sound
// without a gesture play at once; others say why they do not).
// ?capture=SECONDS keeps the first SECONDS of the worklet's output and publishes its SHA-256
// (for the page's test). Everything the test reads is in window.songPage.
import { instantiate } from './wasm.js';

const SAMPLE_RATE = 48000;

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const captureSeconds = Number(params.get('capture') ?? 0);

const state = (window.songPage = {
  phase: 'loading', // loading, waiting, refused, preparing, playing, stopped, ended, failed
  reason: '',
  prepareMs: null,
  firstSoundMs: null,
  framesOut: 0,
  busyMs: 0,
  rowOrder: 0,
  captureSha256: null,
  contextState: null,
  layout: null,
});

let wasmBytes = null;
let wasmModule = null;
let context = null;
let node = null;

function say(text, phase) {
  $('status').textContent = text;
  if (phase) state.phase = phase;
}

function cString(wasm, pointer) {
  const bytes = new Uint8Array(wasm.memory.buffer, pointer);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

// The window is in the page from the start (make_index.mjs writes it from the same dialog
// template); its button is the start control until the song plays, then, as in the
// program, the button that stops it.
function becomeStopButton() {
  const button = $('start');
  button.removeEventListener('click', start);
  button.id = 'stop';
  button.textContent = button.dataset.text;
  button.disabled = false;
  button.addEventListener('click', stopSong);
}

function position(rowOrder, playTimeMs) {
  const seconds = Math.floor(playTimeMs / 1000);
  const two = (n) => String(n).padStart(2, '0');
  return `order ${two(rowOrder >>> 16)} row ${two(rowOrder & 0xffff)}  ${Math.floor(seconds / 60)}:${two(seconds % 60)}`;
}

function refuse(text) {
  state.reason = text;
  $('why').textContent = text;
  say('Nothing plays yet.', 'refused');
}

// The start control's handler: the sound context first, while the click still counts as
// the user's gesture, then preparation and the worklet. Without a gesture the browser leaves
// the context suspended: then nothing starts and the page says why.
async function start() {
  if (state.phase !== 'waiting' && state.phase !== 'refused') return;
  const clicked = performance.now();
  context = new AudioContext({ sampleRate: SAMPLE_RATE });
  if (context.state !== 'running') {
    await Promise.race([context.resume(), new Promise((r) => setTimeout(r, 1000))]);
  }
  state.contextState = context.state;
  if (context.state !== 'running') {
    context.close();
    context = null;
    refuse('The browser did not allow sound to start: it plays sound only after a click or key press on the page. Press the button.');
    return;
  }
  $('start').disabled = true;
  say('Making the instruments…', 'preparing');
  try {
    const [prepared] = await Promise.all([prepare(), context.audioWorklet.addModule('song_processor.js')]);
    state.prepareMs = prepared.prepareMs;
    node = new AudioWorkletNode(context, 'song', {
      numberOfInputs: 0,
      outputChannelCount: [2],
      processorOptions: { wasm: wasmBytes, module: prepared.module, captureFrames: captureSeconds * SAMPLE_RATE },
    });
    node.port.onmessage = (event) => onWorkletMessage(event.data, clicked);
    node.onprocessorerror = () => fail('The song stopped: the audio worklet failed.');
    node.connect(context.destination);
  } catch (error) {
    fail(`The song could not start: ${error}`);
  }
}

function prepare() {
  return new Promise((resolve, reject) => {
    const worker = new Worker('prepare_worker.js', { type: 'module' });
    worker.onmessage = (event) => {
      worker.terminate();
      if (event.data.error) reject(new Error(event.data.error));
      else resolve(event.data);
    };
    worker.onerror = (event) => reject(new Error(event.message));
    worker.postMessage({ wasm: wasmModule });
  });
}

async function onWorkletMessage(message, clicked) {
  switch (message.type) {
    case 'started':
      state.firstSoundMs = performance.now() - clicked;
      $('start-panel').hidden = true;
      becomeStopButton();
      say('Playing.', 'playing');
      break;
    case 'position':
      Object.assign(state, { framesOut: message.framesOut, busyMs: message.busyMs, rowOrder: message.rowOrder });
      if (state.phase === 'playing') say(position(message.rowOrder, message.playTime));
      break;
    case 'captured': {
      const digest = await crypto.subtle.digest('SHA-256', message.frames);
      state.captureSha256 = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
      break;
    }
    case 'ended':
      state.rowOrder = message.rowOrder;
      await closeContext();
      say('The song has ended.', 'ended');
      $('stop').disabled = true;
      break;
    case 'error':
      fail(`The song could not start: ${message.text}`);
      break;
  }
}

async function closeContext() {
  if (node) {
    node.port.postMessage('stop');
    node.disconnect();
  }
  if (context && context.state !== 'closed') await context.close();
  state.contextState = context ? context.state : null;
}

// The window's button: the sound stops at once (the context is closed), and the page says so.
async function stopSong() {
  const stop = $('stop');
  stop.disabled = true;
  await closeContext();
  say('Stopped.', 'stopped');
}

function fail(text) {
  state.reason = text;
  closeContext();
  say(text, 'failed');
}

async function main() {
  try {
    wasmBytes = await (await fetch('execmusic.wasm')).arrayBuffer();
    wasmModule = await WebAssembly.compile(wasmBytes);
    const wasm = await instantiate(wasmModule);
    state.layout = JSON.parse(cString(wasm, wasm.WebDialogLayout()));
  } catch (error) {
    fail(`The page could not load its WebAssembly module: ${error}`);
    return;
  }
  if (!window.AudioWorkletNode || !window.isSecureContext) {
    fail('This browser cannot play the song here: it needs an AudioWorklet, offered on https:// or localhost pages.');
    return;
  }
  $('start').disabled = false;
  $('start').addEventListener('click', start);
  say('Nothing plays until you press the button.', 'waiting');
  if (params.has('autostart')) start();
}

main();
