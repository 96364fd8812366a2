// Module preparation, off the page's thread: the program's own PrepareModule renders every
// Patch of the PatchTable into the embedded module. The completed module goes back to the
// page, with the time it took.
import { instantiate } from './wasm.js';

self.onmessage = async (event) => {
  try {
    const wasm = await instantiate(event.data.wasm);
    const start = performance.now();
    const pointer = wasm.WebPrepareModule();
    const prepareMs = performance.now() - start;
    const module = new Uint8Array(wasm.memory.buffer, pointer, wasm.WebModuleSize()).slice();
    self.postMessage({ module: module.buffer, prepareMs }, [module.buffer]);
  } catch (error) {
    self.postMessage({ error: String(error) });
  }
};
