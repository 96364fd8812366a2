// Writes the page's index.html from index.html.in with the song's window already in it, so
// that the first view, before any script has run, is the program's window: its caption,
// group box and texts, each control at its place, with the start control where the
// window's button is. Title, composer and event go into the page's title and its
// description for link previews. Everything comes from the WebAssembly module's dialog
// template and texts, as the page's script sees them.
//   node make_index.mjs PAGE_DIR TEMPLATE
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [pageDir, template] = process.argv.slice(2).map((p) => resolve(p));
const { instantiate } = await import(pathToFileURL(join(pageDir, 'wasm.js')));
const wasm = await instantiate(readFileSync(join(pageDir, 'execmusic.wasm')));
const pointer = wasm.WebDialogLayout();
const bytes = new Uint8Array(wasm.memory.buffer, pointer);
const layout = JSON.parse(new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0))));

const SCALE = 2; // page pixels per pixel of the dialog's 8-point font
const BS_TYPEMASK = 0xf;
const SS_CENTERIMAGE = 0x200;
const START_TEXT = 'Play the song';

const escape = (text) =>
  text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
const place = (c) =>
  `left:${c.x * SCALE}px;top:${c.y * SCALE}px;width:${c.w * SCALE}px;height:${c.h * SCALE}px`;

// Each control as the page shows it; the push button with the stop id is the start control
// until the song plays (page.js then gives it the template's text and the stop action).
function control(c) {
  const common = `data-control-id="${c.id}" style="${place(c)}"`;
  if (c.kind === 'groupbox') {
    return `<div class="groupbox" ${common}><span><span>${escape(c.text)}</span></span></div>`;
  }
  if (c.kind === 'button') {
    if ((c.style & BS_TYPEMASK) === 0 && c.id === layout.stopId) {
      return `<button id="start" type="button" disabled data-text="${escape(c.text)}" ${common}>${START_TEXT}</button>`;
    }
    return `<button type="button" ${common}>${escape(c.text)}</button>`;
  }
  const kind = (c.style & SS_CENTERIMAGE) !== 0 ? 'static centerimage' : 'static';
  return `<div class="${kind}" ${common}>${escape(c.text)}</div>`;
}

const windowMarkup = [
  `<div id="caption" class="caption">${escape(layout.caption)}</div>`,
  `<div id="client" class="client" style="width:${layout.w * SCALE}px;height:${layout.h * SCALE}px">`,
  ...layout.controls.map((c) => `  ${control(c)}`),
  '</div>',
].join('\n    ');
const description = `${layout.title} by ${layout.composer}, made for ${layout.event}: ` +
  'executable music that plays in the browser.';
const fields = { CAPTION: layout.caption, DESCRIPTION: description };
let page = readFileSync(template, 'utf8').replace(/@(CAPTION|DESCRIPTION)@/g, (_, k) => escape(fields[k]));
page = page.replace('@WINDOW@', windowMarkup);
writeFileSync(join(pageDir, 'index.html'), page);
