// Instantiates the program's WebAssembly module in any of the page's contexts (the page, the
// Worker, the AudioWorklet). The module brings no JavaScript of its own: it asks its host only
// for a clock, console output, an exit and the file calls of the player's file source, none
// of which the song itself needs (the page has no files: those calls fail with ENOSYS).
const WASI_ENOSYS = 52;

export async function instantiate(moduleOrBytes) {
  let exports = null;
  let line = '';
  const bytes = () => new Uint8Array(exports.memory.buffer);
  const view = () => new DataView(exports.memory.buffer);
  const imports = {
    env: {
      emscripten_notify_memory_growth() {},
      __syscall_fstat64: () => -WASI_ENOSYS,
      __syscall_stat64: () => -WASI_ENOSYS,
      __syscall_fstatat64: () => -WASI_ENOSYS,
    },
    wasi_snapshot_preview1: {
      // Standard output and error go to the console, line by line (ASCII is all we print).
      fd_write(fd, iovs, count, writtenOut) {
        let written = 0;
        for (let i = 0; i < count; i++) {
          const base = view().getUint32(iovs + 8 * i, true);
          const length = view().getUint32(iovs + 8 * i + 4, true);
          for (const c of bytes().subarray(base, base + length)) {
            if (c === 10) {
              console.log(line);
              line = '';
            } else {
              line += String.fromCharCode(c);
            }
          }
          written += length;
        }
        view().setUint32(writtenOut, written, true);
        return 0;
      },
      fd_close: () => 0,
      fd_pread: () => WASI_ENOSYS,
      fd_seek: () => 70, // ESPIPE: the console cannot seek
      clock_time_get(id, precision, timeOut) {
        view().setBigUint64(timeOut, BigInt(Math.round(Date.now() * 1e6)), true);
        return 0;
      },
      proc_exit(code) {
        throw new Error(`the WebAssembly module exited with code ${code}`);
      },
    },
  };
  const result = await WebAssembly.instantiate(moduleOrBytes, imports);
  exports = (result.instance ?? result).exports;
  exports._initialize();
  return exports;
}
