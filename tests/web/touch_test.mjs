// touch_test.mjs -- the page on phones and tablets: Chromium's device emulation (touch events,
// the device's pixel ratio, its viewport in portrait and landscape), headful on an X server of
// the test's own, sound through a PulseAudio server of its own, the page alone and inside frames
// of another origin (served by a second web server) and of another site. Touches are the
// browser's own, sent through the DevTools protocol (Input.dispatchTouchEvent, and for a swipe
// or a pinch Input.synthesizeScrollGesture and Input.synthesizePinchGesture), so they pass
// through the browser's input pipeline, its gesture detection and the page's listeners as a
// finger's do. Each case: the prompt asks for a tap; a tap starts the intro with its sound,
// made and resumed inside the tap's own events; the screen's wake lock held while it plays
// (where the page may have it); nothing over the picture while it plays untouched; a tap shows
// the controls and they fade again; a double-tap on the picture toggles fullscreen, or where
// there is none fills the page's viewport and says so; a swipe on the picture scrolls the page
// around the frame, or a pinch zooms the page alone; the controls' Stop stops the intro and
// lets the wake lock go, and a tap starts it again; and no console message from the start on.
//
//   node touch_test.mjs --page DIR --work DIR [--engine NAME]
//
// Every case prints one line, PASS or FAIL with the figures; the exit status is 1 when any case
// failed or something it needs (the page, Chromium) is missing.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync,
  copyFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import { stopOnSignals } from './engines.mjs';
import {
  chromiumFlags, commandLineOptions, failureCount, kChromium, kWait, report, sleep, waitForLook,
} from './page_helpers.mjs';
import { startPulseAudio, startWebServer, startXvfb } from './servers.mjs';

// The devices: a phone (devicePixelRatio 3) and a tablet (2), each way round. The frames sit
// at kFrameAt of the framing page, above a stretch of page that makes it scroll.
const kPhonePortrait = { viewport: [390, 844], dpr: 3 };
const kPhoneLandscape = { viewport: [844, 390], dpr: 3 };
const kTabletPortrait = { viewport: [1024, 1366], dpr: 2 };
const kTabletLandscape = { viewport: [1366, 1024], dpr: 2 };
const kFrameAt = [0, 40];
const kHostLength = 3000;
// A frame allowing fullscreen and the wake lock, exactly 4:3 (no margin around the picture) and
// taller than the landscape phone; one of another origin with no allow list; a tablet's frame
// larger than the intro's own size, where the page's fill shows the picture larger; and the
// page alone with no Fullscreen API at all, as on an iPhone.
const kCases = [
  { name: 'alone, phone portrait', device: kPhonePortrait },
  { name: 'alone, phone landscape', device: kPhoneLandscape },
  { name: 'in a 640x480 frame of another site, allow="fullscreen; autoplay; screen-wake-lock", ' +
    'phone landscape', device: kPhoneLandscape,
  frame: { size: [640, 480], host: 'localhost', allow: 'fullscreen; autoplay; screen-wake-lock' } },
  { name: 'in a 360x270 frame of another origin, no allow list, phone portrait',
    device: kPhonePortrait, frame: { size: [360, 270], host: null, allow: null } },
  { name: 'in a 960x720 frame of another origin, no allow list, tablet landscape',
    device: kTabletLandscape, frame: { size: [960, 720], host: null, allow: null } },
  { name: 'alone without a Fullscreen API (as on an iPhone), tablet portrait',
    device: kTabletPortrait, noFullscreenApi: true },
];
// The intro's picture at most (the page's canvas attributes).
let sceneSize = [0, 0];
// Two taps of a double-tap, and the touches of one tap, this far apart in the events' own time.
// Taps made at most until one reaches the page.
const kTapTries = 5;
const kTapGapSeconds = 0.15;
const kTouchSeconds = 0.05;
// What a swipe moves, and where a pinch of fingers kPinchFrom either side of a point moving
// kPinchSpread further apart takes the page's zoom at least.
const kSwipe = 200;
const kPinchFrom = 20;
const kPinchSpread = 100;
const kPinchScale = 2;

const options = commandLineOptions(['page', 'work']);
let label = '';
const check = (ok, name, figures) => report(ok, `[${label}] ${name}`, figures);

// --- The sites ---

// The page with the test's hooks in front of its scripts, and a framing page per frame case.
function makeSites(root, pageAddress) {
  const dir = join(root, 'page');
  mkdirSync(dir, { recursive: true });
  const page = resolve(options.page);
  const html = readFileSync(join(page, 'index.html'), 'utf8');
  writeFileSync(join(dir, 'index.html'), html.replace('<script src="keldrovan.js">',
    '<script src="page_hooks.js"></script>\n$&'));
  copyFileSync(new URL('page_hooks.js', import.meta.url), join(dir, 'page_hooks.js'));
  for (const file of readdirSync(page).filter((f) => !f.startsWith('index.')))
    symlinkSync(join(page, file), join(dir, file));
  sceneSize = ['width', 'height'].map((name) =>
    Number(html.match(new RegExp(`<canvas id="canvas"[^>]* ${name}="(\\d+)"`))[1]));
  kCases.forEach((testCase, index) => {
    if (!testCase.frame) return;
    const { size: [width, height], allow } = testCase.frame;
    writeFileSync(join(root, 'framing', `case-${index}.html`), `<!doctype html>
<html><head><meta charset="utf-8"><title>A site around the page</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<style>
  body { margin: 0; background: #246; }
  iframe { position: absolute; left: ${kFrameAt[0]}px; top: ${kFrameAt[1]}px; border: 0; }
  #rest { height: ${kHostLength}px; }
</style></head>
<body><iframe id="framed" src="${pageAddress}" width="${width}" height="${height}"` +
      `${allow ? ` allow="${allow}"` : ''}></iframe><div id="rest"></div></body></html>
`);
  });
}

// --- Touches ---

// One finger's touches at (x, y) of the top page's viewport: down at `at` seconds (the events'
// own time, so that the page reads the gaps between taps as they were meant), up a moment later.
async function tap(cdp, x, y, at = Date.now() / 1000) {
  const points = [{ x, y, id: 1, radiusX: 4, radiusY: 4, force: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points,
    timestamp: at });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [],
    timestamp: at + kTouchSeconds });
}

// Fingers that move: each of `fingers` goes from its start by its step, kMoveSteps times.
const kMoveSteps = 10;
async function drag(cdp, fingers) {
  const at = (step) => fingers.map(({ x, y, dx, dy }, i) => ({ x: x + dx * step, y: y + dy * step,
    id: i + 1, radiusX: 4, radiusY: 4, force: 1 }));
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(0) });
  for (let step = 1; step <= kMoveSteps; ++step)
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(step) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

// A swipe up by `distance`; a pinch of two fingers moving apart (`spread` > 0) or together.
const swipe = (cdp, x, y, distance) => drag(cdp, [{ x, y, dx: 0, dy: -distance / kMoveSteps }]);
const pinch = (cdp, x, y, from, spread) => drag(cdp, [
  { x: x - from, y, dx: -spread / kMoveSteps, dy: 0 },
  { x: x + from, y, dx: spread / kMoveSteps, dy: 0 }]);

async function doubleTap(cdp, x, y) {
  const at = Date.now() / 1000;
  await tap(cdp, x, y, at);
  await tap(cdp, x, y, at + kTapGapSeconds);
}

// The fingers of an engine's driver. Chromium's DevTools protocol sends touches through the
// browser's input pipeline, with their time; Firefox's WebDriver BiDi sends a tap's touch and
// pointer events to the page (its coarse pointer set by preferences), but neither its time, so
// no double-tap is sure to be one on a loaded machine, nor a swipe or pinch past the page to the
// browser's scrolling and zooming.
function chromiumFingers(browserPage, cdp) {
  return {
    tap: (x, y) => tap(cdp, x, y),
    doubleTap: (x, y) => doubleTap(cdp, x, y),
    swipe: (x, y, distance) => swipe(cdp, x, y, distance),
    pinch: (x, y, from, spread) => pinch(cdp, x, y, from, spread),
  };
}

function firefoxFingers(browserPage) {
  const missing = 'Firefox\'s WebDriver BiDi touches';
  return {
    tap: (x, y) => browserPage.touchscreen.tap(x, y),
    doubleTap: null,
    doubleTapMissing: `${missing} carry no time of their own`,
    swipe: null,
    pinch: null,
    gesturesMissing: `${missing} reach the page but not the browser's scrolling and zooming`,
  };
}

// --- The page in its frame, or alone ---

// Where the page runs (the frame, or the top page), and where its viewport sits in the top
// page's viewport.
function pageOf(browserPage, testCase) {
  if (!testCase.frame) return { target: browserPage, offset: () => Promise.resolve([0, 0]) };
  const target = browserPage.frames().find((f) => f !== browserPage.mainFrame());
  const offset = () => browserPage.evaluate(() => {
    const r = document.getElementById('framed').getBoundingClientRect();
    return [r.left, r.top];
  });
  return { target, offset };
}

const look = (target) => target.evaluate(() => {
  const keldrovan = window.keldrovan || {};
  const shown = (id) => {
    const element = document.getElementById(id);
    return element && !element.hidden ? element.textContent.trim() : '';
  };
  const box = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  };
  const hooks = window.testHooks;
  const canvas = box('canvas');
  // What is on top at points across the picture: the canvas itself where nothing covers it.
  const covered = [];
  for (const [fx, fy] of [[0.02, 0.02], [0.98, 0.02], [0.5, 0.5], [0.02, 0.98], [0.98, 0.98]]) {
    const hit = document.elementFromPoint(canvas[0] + fx * canvas[2], canvas[1] + fy * canvas[3]);
    if (hit && hit.id !== 'canvas') covered.push(hit.id || hit.tagName);
  }
  return {
    state: keldrovan.state,
    notice: shown('notice'),
    refused: shown('refused'),
    soundNotice: shown('sound-notice'),
    controls: shown('controls'),
    controlsShown: hooks.controlsShown,
    stop: box('stop'),
    framesDrawn: (keldrovan.instance && keldrovan.instance.framesDrawn) || 0,
    sound: (keldrovan.instance && keldrovan.instance.musicContext &&
      keldrovan.instance.musicContext.state) || 'none',
    audioEvents: hooks.audioEvents,
    awake: hooks.wakeLocks.filter((lock) => !lock.released).length,
    wakeLocks: hooks.wakeLocks.length,
    wakeLockRefusals: hooks.wakeLockRefusals,
    pointers: hooks.pointers,
    fullscreen: document.fullscreenElement ? document.fullscreenElement.id : '',
    canvas,
    covered,
    viewport: [window.innerWidth, window.innerHeight],
    errors: hooks.errors,
    warnings: hooks.warnings,
  };
});

// What the page says once holds(it) is true (waitForLook: a page that never gets there is an
// error naming `what`, after a wait long enough for a busy machine).
const waitUntil = (target, holds, what) => waitForLook(() => look(target), holds, what);

// The largest centred 4:3 rectangle of the viewport, no larger than the scene unless `filled`.
function pictureBox([width, height], filled) {
  const h = Math.min(filled ? Infinity : sceneSize[1], height, (width * 3) / 4);
  const w = (h * sceneSize[0]) / sceneSize[1];
  return [(width - w) / 2, (height - h) / 2, w, h];
}
// The top page's scroll position and zoom.
const scrollOf = (browserPage) => browserPage.evaluate(() => window.scrollY);
const zoomOf = (browserPage) => browserPage.evaluate(() => window.visualViewport.scale);

// The top page's scroll position once it has stopped moving.
async function settledScroll(browserPage) {
  let last = await scrollOf(browserPage);
  for (let tries = 0; tries < 100; ++tries) {
    await sleep(200);
    const now = await scrollOf(browserPage);
    if (now === last) return now;
    last = now;
  }
  return last;
}

// What read(browserPage) gives once holds(it), or after a while (the gesture's scroll or zoom
// follows it a moment later).
async function waitForHost(browserPage, read, holds) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const value = await read(browserPage);
    if (holds(value) || Date.now() > deadline) return value;
    await sleep(50);
  }
}

const sameBox = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1);
const boxText = (b) => b.map((v) => v.toFixed(1)).join(' ');

// The sound is made or resumed inside a tap's own events (iOS plays none otherwise).
const inTap = (events) => events.some((e) => / in (touchend|pointerup)$/.test(e));
// A sound made or resumed outside any event: iOS refuses it.
const outsideEvents = (event) => / in no event$/.test(event);

// One case in a browser context of its own, closed however the case ends, so that a case that
// stops half-way leaves no intro playing under the next.
async function oneCase(browser, engine, testCase, address) {
  const context = await browser.createBrowserContext();
  try {
    await touchChecks(context, engine, testCase, address);
  } finally {
    await context.close().catch(() => {});
  }
}

async function touchChecks(context, engine, testCase, address) {
  const browserPage = await context.newPage();
  const messages = [];
  browserPage.on('console', (message) => messages.push(`${message.type()}: ${message.text()}`));
  browserPage.on('pageerror', (error) => messages.push(`uncaught: ${error.message}`));
  const fingers = engine.fingers(browserPage,
    engine.name === 'chromium' ? await browserPage.target().createCDPSession() : null);
  const skip = (name, why) => console.log(`SKIP [${label}] ${name}: ${why}`);
  const { viewport: [width, height], dpr } = testCase.device;
  await browserPage.setViewport({ width, height, deviceScaleFactor: dpr, isMobile: true,
    hasTouch: true, isLandscape: width > height });
  if (testCase.noFullscreenApi) {
    await browserPage.evaluateOnNewDocument(() => {
      delete Element.prototype.requestFullscreen;
      Object.defineProperty(Document.prototype, 'fullscreenEnabled', { get: () => undefined });
    });
  }
  const index = kCases.indexOf(testCase);
  const { frame } = testCase;
  const url = testCase.frame
    ? `${testCase.frame.host ? address.framing.replace(address.host, testCase.frame.host)
      : address.framing}case-${index}.html`
    : address.page;
  await browserPage.goto(url);
  let frameTarget = null;
  for (let tries = 0; !frameTarget && tries < 200; ++tries) {
    const found = pageOf(browserPage, testCase);
    if (found.target && (await found.target.evaluate(() => !!window.keldrovan).catch(() => false)))
      frameTarget = found;
    else await sleep(50);
  }
  if (!frameTarget) throw new Error('the page did not load');
  let { target, offset } = frameTarget;
  // A frame of another site runs in a process of its own, which puppeteer's device emulation
  // does not reach: it is told of the touch screen through its own session, and its page is
  // loaded again to read its media queries afresh.
  if (frame && frame.host) {
    await target.client.send('Emulation.setTouchEmulationEnabled', { enabled: true,
      maxTouchPoints: 5 });
    await target.evaluate(() => location.reload());
    for (let tries = 0; tries < 200; ++tries) {
      await sleep(50);
      ({ target, offset } = pageOf(browserPage, testCase));
      if (await target.evaluate(() => !!window.keldrovan).catch(() => false)) break;
    }
  }
  // Where a point of the page's viewport is in the top page's, now (the host page may scroll).
  const onScreen = async (x, y) => {
    const [left, top] = await offset();
    return [left + x, top + y];
  };
  const centreOf = async (box) => onScreen(box[0] + box[2] / 2, box[1] + box[3] / 2);

  const ready = await waitUntil(target, (now) => now.state !== 'loading', 'the page');
  check(ready.state === 'ready' && /^Tap to start\.$/.test(ready.notice),
    'the page asks for a tap', `${ready.state}: "${ready.notice}"`);

  // A tap starts the intro, music too, the sound made or resumed in the tap's events. Just after
  // a frame of another site is first shown, the browser may not yet route input to it (Chromium,
  // now and then, as the frame checks see for clicks): a tap that does not reach the page at all
  // is made again. One that reaches it must start the intro.
  for (let taps = 0; taps < kTapTries; taps++) {
    await fingers.tap(...(await centreOf(ready.canvas)));
    const reached = await waitForLook(() => look(target), (now) => now.pointers > ready.pointers,
      'the tap', 3000);
    if (reached && reached.pointers > ready.pointers) break;
  }
  const started = await waitUntil(target, (now) => now.state === 'running' &&
    now.framesDrawn >= 30 && now.sound === 'running', 'the start, frames and sound');
  const lockAllowed = !frame || (frame.allow || '').includes('screen-wake-lock');
  const box = pictureBox(started.viewport, false);
  check(started.state === 'running' && started.sound === 'running' && inTap(started.audioEvents)
    && !started.audioEvents.some(outsideEvents) && sameBox(started.canvas, box),
  'a tap starts the intro with its sound, asked for in its events alone, and the picture fits',
  `state ${started.state}, ${started.framesDrawn} frames, sound ${started.sound} ` +
    `(${started.audioEvents.join(', ')}); viewport ${started.viewport.join('x')}, canvas ` +
    `${boxText(started.canvas)}, expected ${boxText(box)}`);

  // The browser suspends the sound and lets it be resumed only in a touch's own events (as iOS
  // does; a resumption outside one is refused): the page says a tap brings it back, and a tap
  // does, from its touchend or pointerup.
  await target.evaluate(() => {
    const sound = window.keldrovan.instance.musicContext;
    const resume = sound.resume.bind(sound);
    sound.resume = () => (/^(touchend|pointerup)$/.test((window.event && window.event.type) || '')
      ? resume() : Promise.reject(new DOMException('not in a touch', 'NotAllowedError')));
    return sound.suspend();
  });
  const held = await waitUntil(target, (now) => now.soundNotice !== '', 'the sound notice');
  await fingers.tap(...(await onScreen(held.canvas[0] + held.canvas[2] * 0.7,
    held.canvas[1] + held.canvas[3] * 0.3)));
  const back = await waitUntil(target, (now) => now.sound === 'running' && now.soundNotice === '',
    'the sound back');
  check(held.sound === 'suspended' && held.soundNotice ===
    'The sound has stopped. Tap to bring it back.' && back.sound === 'running' &&
    back.soundNotice === '' && /resumed in (touchend|pointerup)$/.test(back.audioEvents.at(-1)),
  'sound held back until a touch: the page says a tap brings it back, and a tap does',
  `notice "${held.soundNotice}" while ${held.sound}; after the tap ${back.sound}, notice ` +
    `"${back.soundNotice}", the last resumption ${back.audioEvents.at(-1)}`);

  // The screen's wake lock: held while it plays where the page may have it; where it may not
  // (a frame without the allow list), refused, quietly.
  // (A frame that may not have it is looked at after the controls' seconds below.)
  const lockFigures = (seen) => `${seen.awake} wake lock(s) held of ${seen.wakeLocks} given; ` +
    `refused: ${seen.wakeLockRefusals.join(' | ') || 'none'}`;
  if (lockAllowed) {
    const awake = await waitUntil(target, (now) => now.awake > 0, 'the wake lock');
    check(awake.awake === 1, 'the screen is kept awake while it plays', lockFigures(awake));
  }

  // Untouched, nothing covers the picture; a tap shows the controls, and they fade out again.
  const untouched = await waitUntil(target, (now) => now.controls === '',
    'the controls of the tap above to go');
  await fingers.tap(...(await onScreen(untouched.canvas[0] + untouched.canvas[2] * 0.3,
    untouched.canvas[1] + untouched.canvas[3] * 0.6)));
  const faded = await waitUntil(target, (now) => now.controlsShown.length >
    untouched.controlsShown.length && now.controls === '', 'the controls to show and fade');
  const shown = { controls: faded.controlsShown.at(-1) };
  check(untouched.covered.length === 0 && /Stop/.test(shown.controls) && faded.controls === '' &&
    faded.covered.length === 0 && faded.state === 'running',
  'nothing covers the picture untouched; a tap shows the controls, and they fade again',
  `untouched, over the picture: ${untouched.covered.join(', ') || 'nothing'}; after the tap ` +
    `"${shown.controls}", then "${faded.controls}", over the picture: ` +
    `${faded.covered.join(', ') || 'nothing'}`);

  if (!lockAllowed) {
    check(faded.awake === 0 && faded.wakeLocks === 0 && faded.wakeLockRefusals.length === 0,
      'the page does not ask for a wake lock the frame may not have', lockFigures(faded));
  }

  // A double-tap on the picture (on a frame's margin-free picture too) toggles fullscreen, or
  // where there is none fills the page's viewport with the picture and says so.
  const refusedHere = testCase.noFullscreenApi ||
    (frame && !(frame.allow || '').includes('fullscreen'));
  let toggled;
  let figures;
  if (!fingers.doubleTap) {
    skip('a double-tap toggles fullscreen', fingers.doubleTapMissing);
  } else if (!refusedHere) {
    await fingers.doubleTap(...(await centreOf(faded.canvas)));
    toggled = await waitUntil(target, (now) => now.fullscreen === 'stage', 'fullscreen');
    const goesOn = await waitUntil(target, (now) => now.framesDrawn >= toggled.framesDrawn + 30,
      'frames in fullscreen');
    const full = toggled.fullscreen === 'stage' && goesOn.framesDrawn >= toggled.framesDrawn + 30;
    await fingers.doubleTap(...(await centreOf(goesOn.canvas)));
    const left = await waitUntil(target, (now) => now.fullscreen === '', 'leaving');
    check(full && left.fullscreen === '' && left.state === 'running',
      'a double-tap on the picture goes fullscreen and the intro goes on; another leaves it',
      `fullscreen element ${toggled.fullscreen || 'none'}, ${goesOn.framesDrawn -
        toggled.framesDrawn} frames since; after the second ${left.fullscreen || 'none'}`);
  } else {
    await fingers.doubleTap(...(await centreOf(faded.canvas)));
    const fill = pictureBox(faded.viewport, true);
    toggled = await waitUntil(target, (now) => now.refused !== '' && sameBox(now.canvas, fill),
      'the fill');
    const filled = sameBox(toggled.canvas, fill) && toggled.fullscreen === '';
    figures = `notice "${toggled.refused}", canvas ${boxText(toggled.canvas)} (the fill ` +
      `${boxText(fill)})`;
    await fingers.doubleTap(...(await centreOf(toggled.canvas)));
    const back = await waitUntil(target, (now) => sameBox(now.canvas, box), 'leaving');
    check(filled && /Fullscreen is not allowed here: the picture fills the page/
      .test(toggled.refused) && sameBox(back.canvas, box) && back.state === 'running',
    'where fullscreen is refused a double-tap fills the page with the picture and says so; ' +
      'another leaves it', `${figures}; after the second ${boxText(back.canvas)}`);
  }

  // A swipe on the picture scrolls the page around the frame; a pinch zooms the page alone.
  const before = await look(target);
  const [sx, sy] = await centreOf(before.canvas);
  if (!fingers.swipe) {
    skip('a swipe scrolls, a pinch zooms', fingers.gesturesMissing);
  } else if (frame) {
    const scrolled = await scrollOf(browserPage);
    await fingers.swipe(sx, sy, kSwipe);
    const after = await waitForHost(browserPage, scrollOf, (y) => y > scrolled + kSwipe / 2);
    const still = await look(target);
    check(after > scrolled + kSwipe / 2 && still.state === 'running',
      'a swipe on the picture scrolls the page around the frame while the intro plays',
      `the host page's scrollY ${scrolled} -> ${after}, intro ${still.state}`);
    // Back to the top for the taps that follow, once the swipe's fling has come to rest.
    await settledScroll(browserPage);
    await browserPage.evaluate(() => window.scrollTo(0, 0));
    await settledScroll(browserPage);
  } else {
    await fingers.pinch(sx, sy, kPinchFrom, kPinchSpread);
    const zoom = await waitForHost(browserPage, zoomOf, (scale) => scale >= kPinchScale);
    const still = await look(target);
    // Back to the page's own scale for the taps that follow: the fingers together again.
    await fingers.pinch(sx, sy, kPinchFrom + kPinchSpread, -kPinchSpread);
    const back = await waitForHost(browserPage, zoomOf, (scale) => scale <= 1.01);
    check(zoom >= kPinchScale && still.state === 'running',
      'a pinch on the picture zooms the page while the intro plays',
      `visualViewport.scale ${zoom.toFixed(2)}, intro ${still.state}; pinched back to ` +
      `${back.toFixed(2)}`);
  }

  // The controls' Stop stops the intro, and the wake lock goes; a tap starts it again.
  const playing = await look(target);
  await fingers.tap(...(await onScreen(playing.canvas[0] + playing.canvas[2] * 0.3,
    playing.canvas[1] + playing.canvas[3] * 0.6)));
  const bar = await waitUntil(target, (now) => now.controls !== '', 'the controls');
  await fingers.tap(...(await centreOf(bar.stop)));
  const stopped = await waitUntil(target, (now) => now.state !== 'running', 'the stop');
  const slept = await waitUntil(target, (now) => now.awake === 0, 'the wake lock to go');
  check(stopped.state === 'stopped' && /^The intro has stopped\.\s*Tap to start it again\.$/
    .test(stopped.notice) && slept.awake === 0,
  'the controls\' Stop stops the intro, the page says so, and the screen may sleep',
  `state ${stopped.state}, notice "${stopped.notice}", ${slept.awake} wake lock(s) held`);
  await fingers.tap(...(await centreOf(stopped.canvas)));
  const again = await waitUntil(target, (now) => now.state === 'running' && now.framesDrawn >= 30 &&
    now.sound === 'running' && (!lockAllowed || now.awake === 1), 'the start again');
  check(again.state === 'running' && again.sound === 'running' &&
    (!lockAllowed || again.awake === 1), 'a tap starts it again, with its sound' +
    (lockAllowed ? ', the screen kept awake' : ''), `state ${again.state}, ${again.framesDrawn} ` +
    `frames, sound ${again.sound}, ${again.awake} wake lock(s) held`);

  const heard = [...again.errors, ...again.warnings, ...messages];
  check(heard.length === 0, 'no console message from the first tap on', heard.join(' | ') ||
    'none');
}

// --- The run ---

if (!options.page || !existsSync(join(options.page, 'index.html')) || !options.work) {
  report(false, 'the web build (tools/build-web) and a work folder are given',
    `--page ${options.page || '(none)'} --work ${options.work || '(none)'}`);
  process.exit(1);
}
const root = join(options.work, 'touch-sites');
const servers = {};
function stopServers() {
  for (const server of [servers.page, servers.framing, servers.pulse, servers.x]) server?.stop();
}
stopOnSignals(stopServers);
// The engines whose drivers can touch: Chromium in every case; Firefox, its pointer made coarse
// and its touch events on by preferences, in the page alone (in a frame of another site its
// BiDi touches are not tried here). WebKitGTK's WebDriver turns touches into mouse events.
const kEngines = [
  { name: 'chromium', fingers: chromiumFingers, cases: kCases,
    launch: (env, profile) => puppeteer.launch({ executablePath: kChromium,
      args: [...chromiumFlags(profile), '--window-position=0,0'], env, headless: false,
      defaultViewport: null, protocolTimeout: kWait }) },
  { name: 'firefox', fingers: firefoxFingers, cases: kCases.filter((c) => !c.frame),
    launch: (env) => puppeteer.launch({ browser: 'firefox',
      executablePath: '/usr/bin/firefox-esr', env, headless: false, defaultViewport: null,
      protocolTimeout: kWait, extraPrefsFirefox: { 'media.autoplay.default': 1,
        'dom.w3c_touch_events.enabled': 1, 'ui.primaryPointerCapabilities': 1,
        'ui.allPointerCapabilities': 1 } }) },
];

let browser = null;
const profile = mkdtempSync(join(options.work, 'chromium-touch-'));
try {
  rmSync(root, { recursive: true, force: true });
  mkdirSync(join(root, 'framing'), { recursive: true });
  servers.x = await startXvfb('1600x1200x24');
  servers.pulse = await startPulseAudio([44100]);
  servers.page = await startWebServer(root);
  servers.framing = await startWebServer(join(root, 'framing'));
  const address = { page: `${servers.page.address}page/`, framing: servers.framing.address,
    host: new URL(servers.page.address).hostname };
  makeSites(root, address.page);
  const env = { ...process.env, DISPLAY: servers.x.display, ...servers.pulse.clientEnv };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  for (const engine of kEngines.filter((e) => !options.engine || e.name === options.engine)) {
    label = engine.name;
    try {
      browser = await engine.launch(env, profile);
      const version = await browser.version();
      for (const testCase of engine.cases) {
        label = `${engine.name} ${version}, ${testCase.name}`;
        await oneCase(browser, engine, testCase, address).catch((error) =>
          check(false, 'the touch checks ran to the end', error.stack || String(error)));
      }
    } catch (error) {
      check(false, 'the engine started', error.stack || String(error));
    } finally {
      if (browser) await browser.close().catch(() => {});
      browser = null;
    }
  }
  console.log('SKIP [webkit] the touch checks: WebKitGTK\'s WebDriver takes a touch pointer\'s ' +
    'actions but gives the page mouse events (pointerType "mouse", no touch events), and its ' +
    'pointer is never coarse');
} catch (error) {
  report(false, 'the test\'s servers and browser started', error.stack || String(error));
} finally {
  if (browser) await browser.close().catch(() => {});
  rmSync(profile, { recursive: true, force: true });
  stopServers();
}
process.exit(failureCount() === 0 ? 0 : 1);
