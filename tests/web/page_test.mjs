// The page's test in headless Chromium, against the page served on 127.0.0.1:
//   node page_test.mjs URL EXPECTED_SHA256 [SECONDS]
// 1. The page loads and waits for a gesture: nothing plays, and it says why. Its first view,
//    even with scripts off, is the song's window with the start control in it, and its title
//    and description (for link previews) name the song and its composer.
// 2. A page that starts without a gesture plays nothing, and says why.
// 3. A real click starts it: the instruments are made in the Worker, the worklet plays, and
//    the first SECONDS of what the worklet sent out hash to EXPECTED_SHA256 (the native
//    render through the same chain). The window is the dialog template's.
// 4. The window's button stops the sound at once and the page says so.
// Prints the times measured; exit code 0 when every check passed.
import { chromium } from 'playwright-core';

const [url, expectedSha256, secondsText = '10'] = process.argv.slice(2);
const seconds = Number(secondsText);
let failures = 0;

function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? `: ${detail}` : ''}`);
  if (!ok) failures++;
}

// Polls fn in the page until it returns something truthy, for at most timeoutMs.
async function until(page, fn, timeoutMs) {
  const handle = await page.waitForFunction(fn, null, { timeout: timeoutMs, polling: 100 }).catch(() => null);
  return handle !== null;
}

const songPage = (page) => page.evaluate(() => ({ ...window.songPage }));

// What a browser shows before any script runs, against the window the module describes.
async function firstView(want) {
  const context = await browser.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  await page.goto(url);
  const seen = await page.evaluate(() => {
    const meta = (selector) => document.querySelector(selector)?.getAttribute('content') ?? '';
    const start = document.querySelector('#window #client #start');
    return {
      title: document.title,
      description: meta('meta[name="description"]'),
      ogTitle: meta('meta[property="og:title"]'),
      ogDescription: meta('meta[property="og:description"]'),
      windowShown: document.getElementById('window').getClientRects().length > 0,
      caption: document.getElementById('caption')?.textContent,
      texts: [...document.querySelectorAll('#client > *')].map((e) => e.textContent),
      start: start && { text: start.textContent, id: Number(start.dataset.controlId), w: start.offsetWidth },
    };
  });
  await context.close();
  check(seen.title === want.caption && seen.ogTitle === want.caption,
    'first view: the page\'s title is the caption', `${seen.title} | ${seen.ogTitle}`);
  check([seen.description, seen.ogDescription].every((d) => d.includes(want.title) && d.includes(want.composer)),
    'first view: the description names the song and its composer', seen.description);
  check(seen.windowShown && seen.caption === want.caption, 'first view: the window with its caption', seen.caption);
  check(seen.texts.length === want.controls.length &&
    want.controls.every((c, i) => c.id === want.stopId || seen.texts[i] === c.text),
  'first view: the group box and the texts', seen.texts.join(' | '));
  check(seen.start?.id === want.stopId && /Play/.test(seen.start.text) && seen.start.w > 0,
    'first view: the start control is the window\'s button', JSON.stringify(seen.start));
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  // Playwright lets pages play without a gesture by default; a desktop browser does not.
  ignoreDefaultArgs: ['--autoplay-policy=no-user-gesture-required'],
  args: [
    '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
    // As a desktop browser does by default: sound only after a gesture.
    '--autoplay-policy=document-user-activation-required',
  ],
});
try {
  const errors = [];
  // A page in a browser context of its own, with its errors collected.
  const newPage = async () => {
    const page = await (await browser.newContext()).newPage();
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
      if (process.env.PAGE_CONSOLE) console.log(`page: ${message.text()}`);
    });
    return page;
  };
  let page = await newPage();

  // 1. Loaded, waiting for the gesture.
  await page.goto(url);
  check(await until(page, () => window.songPage?.phase !== 'loading', 30000), 'the page loads');
  let s = await songPage(page);
  check(s.phase === 'waiting', 'it waits for a gesture', s.phase);
  check(s.contextState === null, 'no sound context before the gesture');
  const startText = await page.textContent('#start-panel');
  check(/only after a click/.test(startText), 'it says why nothing plays', startText.trim());
  await firstView(s.layout);

  // 2. A start without a gesture: the page asked to start at once. Chromium counts a script
  //    that the test runs in a page as a user's gesture, so nothing is run in this page until
  //    it has decided: a script of its own reports the decision, and the page is a fresh one
  //    that no script of the test has touched.
  page = await newPage();
  let decide;
  const decided = new Promise((resolve) => { decide = resolve; });
  await page.exposeBinding('songPageDecided', (_source, phase) => decide(phase));
  await page.addInitScript(() => {
    const watch = setInterval(() => {
      const phase = window.songPage?.phase;
      if (phase && phase !== 'loading' && phase !== 'waiting') {
        clearInterval(watch);
        window.songPageDecided(phase);
      }
    }, 20);
  });
  await page.goto(`${url}?autostart&capture=${seconds}`);
  const phase = await Promise.race([decided, new Promise((resolve) => setTimeout(resolve, 10000, null))]);
  check(phase !== null, 'a start without a gesture is answered', phase ?? '');
  s = await songPage(page);
  check(s.phase === 'refused' && s.framesOut === 0, 'a start without a gesture plays nothing', s.phase);
  check(/only after a click or key press/.test(s.reason), 'and says why', s.reason);

  // 3. A real click.
  await page.click('#start');
  check(await until(page, () => window.songPage.phase === 'playing', 60000), 'a click starts the song');
  s = await songPage(page);
  console.log(`preparation in the Worker: ${s.prepareMs?.toFixed(0)} ms; click to first sound: ${s.firstSoundMs?.toFixed(0)} ms`);
  check(await page.title() === s.layout.caption, 'the page title is the caption', await page.title());
  const layout = await page.evaluate(() =>
    [...document.querySelectorAll('#client > *')].map((e) => ({
      id: Number(e.dataset.controlId), text: e.textContent, x: e.offsetLeft, y: e.offsetTop, w: e.offsetWidth, h: e.offsetHeight,
    })));
  const want = s.layout.controls;
  check(layout.length === want.length && want.every((c, i) => layout[i].text === c.text && layout[i].id === c.id),
    'the window holds the template\'s controls and texts', layout.map((c) => c.text).join(' | '));
  const scale = layout[0].w / want[0].w;
  check(scale >= 1 && want.every((c, i) =>
    ['x', 'y', 'w', 'h'].every((k) => Math.abs(layout[i][k] - c[k] * scale) <= 1)),
  'every control sits at its template place, scaled', `scale ${scale}`);
  check(want.some((c) => c.kind === 'groupbox' && c.text === 'Options') &&
    want.some((c) => c.kind === 'button' && c.text === 'Stop song and exit'), 'the group box and the button');

  check(await until(page, () => window.songPage.captureSha256 !== null, (seconds + 60) * 1000),
    `the worklet sent out ${seconds} s`);
  s = await songPage(page);
  check(s.captureSha256 === expectedSha256, `the first ${seconds} s are the native render's bits`,
    `${s.captureSha256} vs ${expectedSha256}`);
  const musicSeconds = s.framesOut / 48000;
  console.log(`worklet: ${s.busyMs} ms busy in ${musicSeconds.toFixed(1)} s of music: ` +
    `${(s.busyMs / musicSeconds).toFixed(1)} ms per second of music`);

  // 4. The button.
  await page.click('#stop');
  check(await until(page, () => window.songPage.phase === 'stopped', 5000), 'the button stops the song');
  s = await songPage(page);
  check(s.contextState === 'closed', 'the sound context is closed', s.contextState);
  check(/Stopped/.test(await page.textContent('#status')), 'the page says it stopped');
  check(errors.length === 0, 'no errors in the page', errors.join('; '));
} finally {
  await browser.close();
}
console.log(failures === 0 ? 'All page checks passed.' : `${failures} page check(s) failed.`);
process.exit(failures === 0 ? 0 : 1);
