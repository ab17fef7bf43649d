// frame_test.mjs -- the page inside another site's frame, as a hosting site shows an upload of
// keldrovan-web.zip: in Chromium, Firefox and WebKitGTK (engines.mjs), headful on an X server of
// the test's own, sound through a PulseAudio server of its own. The zip is unpacked and served
// by one web server (tools/web-server.mjs); the framing pages come from a second one, on another
// port, so the frame is always of another origin, and once under another host name of the
// loopback too (another site). Each case: a click in the frame starts the intro; the picture
// fills the centred 4:3 rectangle of the frame, read back from a screenshot (the scene's two
// white rules span it, the rest of the frame is black); the intro's pace against the animation
// frames the browser gives the frame; F1 goes fullscreen where the frame allows it and, where it
// does not, the page says so and the intro goes on; Escape stops the intro; and from the start
// to Escape no warning or error in the console.
//
//   node frame_test.mjs --page DIR --work DIR [--engine NAME]
//
// Every case prints one line, PASS or FAIL with the engine and the figures; the exit status is 1
// when any case failed or something it needs (the zip, a browser) is missing.
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { engines, holdKey, stopOnSignals } from './engines.mjs';
import {
  commandLineOptions, failureCount, report, sleep, waitForLook,
} from './page_helpers.mjs';
import { startPulseAudio, startWebServer, startXvfb } from './servers.mjs';

// The framing page's viewport, and where the frame sits in it: off the corner, on a colour of
// its own, so that the frame's black is told from the page around it.
const kViewport = [1000, 720];
const kFrameAt = [120, 60];
const kHostColour = [0x22, 0x44, 0x66];
// The frames: another site with the allow list in a wide frame, and another origin (the same
// host, another port) without it in a tall one. Both are smaller than 800x600 in one direction,
// so the picture is scaled to the frame (the page never draws it larger than 800x600).
const kCases = [
  { name: 'another site, allow="fullscreen; autoplay", 720x405', host: 'localhost',
    allow: 'fullscreen; autoplay', size: [720, 405] },
  { name: 'another origin, no allow list, 450x600', host: null, allow: null, size: [450, 600] },
];
// The scene's white rules lie on rows 50 and 550 of its 600, 2 pixels wide, across its width.
// The page shows it at most that high.
const kRuleRows = [50, 550];
const kSceneHeight = 600;
// Scaled, the edges of the picture and the rules land within this many pixels of the rectangle.
const kEdgeSlack = 2;
// Clicks sent at most until one reaches the frame.
const kClickTries = 5;
// Steps a second against animation frames a second, over this stretch: within this share. The
// stretch begins this long after the start: the intro believes the animation frames hold its
// frames until it has watched 64 of them, and where they come faster (the frame-rate limit
// lifted) it takes those first steps at their pace.
const kPaceSettle = 2000;
const kPaceMeasured = 5000;
const kPaceTolerance = 0.01;
// In a window on a shared X server a loaded machine may hold a frame up long enough for the intro
// to start its count afresh, losing a step or two: there only this share short is the machine's.
// Too many steps are never the machine's.
const kPaceSlowMachine = 0.05;
const kScreen = '1600x1200x24';

const options = commandLineOptions(['page', 'work']);
let label = '';
const check = (ok, name, figures) => report(ok, `[${label}] ${name}`, figures);

// --- The sites ---

// The zip unpacked as a hosting site unpacks it, with the test's hooks put before the page's
// scripts. Nothing else is served from that origin: the zip must hold all the page needs.
function unpackZip(zip, root) {
  const dir = join(root, 'framed');
  mkdirSync(dir, { recursive: true });
  const unpacked = spawnSync('cmake', ['-E', 'tar', 'xf', zip], { cwd: dir, encoding: 'utf8' });
  if (unpacked.status !== 0) throw new Error(`cannot unpack ${zip}: ${unpacked.stderr}`);
  const page = join(dir, 'index.html');
  writeFileSync(page, readFileSync(page, 'utf8').replace('<script src="keldrovan.js">',
    '<script src="page_hooks.js"></script>\n<script src="frame_hooks.js"></script>\n$&'));
  for (const hook of ['page_hooks.js', 'frame_hooks.js'])
    copyFileSync(new URL(hook, import.meta.url), join(dir, hook));
}

// A framing page per case. askFrame(what) passes a question to the frame and resolves to its
// answer, or to null when the frame does not answer (not loaded yet).
function framingPage(src, testCase) {
  const [left, top] = kFrameAt;
  const [width, height] = testCase.size;
  const allow = testCase.allow === null ? '' : ` allow="${testCase.allow}"`;
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>A site around the page</title>
<link rel="icon" href="data:,">
<style>
  html, body { margin: 0; height: 100%; overflow: hidden; background: rgb(${kHostColour}); }
  iframe { position: absolute; left: ${left}px; top: ${top}px; border: 0; display: block; }
</style></head>
<body><iframe id="framed" src="${src}" width="${width}" height="${height}"${allow}></iframe>
<script>
'use strict';
const frame = document.getElementById('framed');
const waiting = new Map();
let asked = 0;
window.addEventListener('message', (event) => {
  const done = waiting.get(event.data && event.data.id);
  if (done) done(event.data.answer);
});
window.askFrame = (ask) => new Promise((done) => {
  const id = ++asked;
  const answered = (answer) => {
    waiting.delete(id);
    done(answer);
  };
  waiting.set(id, answered);
  frame.contentWindow.postMessage({ id, ask }, '*');
  setTimeout(() => answered(null), 1000);
});
</script></body></html>
`;
}

// --- Reading the frame ---

const look = (session) => session.evaluate(() => window.askFrame('look'));

// What the frame says once holds(it) is true (waitForLook).
const waitForFrame = (session, holds, what, timeout) =>
  waitForLook(() => look(session), holds, what, timeout);

const framesAfter = (session, seen, count) => waitForFrame(session,
  (now) => now.framesDrawn >= seen.framesDrawn + count, `${count} more frames`, 20000);

function decodePng(bytes, [width, height]) {
  const raw = spawnSync('ffmpeg', ['-loglevel', 'error', '-i', '-', '-f', 'rawvideo', '-pix_fmt',
    'rgb24', '-'], { input: bytes, maxBuffer: 1 << 28 });
  if (raw.status !== 0 || raw.stdout.length !== width * height * 3)
    throw new Error(`the screenshot is not ${width}x${height}: ${String(raw.stderr).trim()}`);
  const at = (x, y) => raw.stdout.subarray(3 * (y * width + x), 3 * (y * width + x) + 3);
  return { width, height, at };
}

// The largest centred 4:3 rectangle of the frame, no larger than the scene, in the viewport.
function pictureRectangle([frameWidth, frameHeight]) {
  const height = Math.min(kSceneHeight, frameHeight, (frameWidth * 3) / 4);
  const width = (height * 4) / 3;
  return { left: kFrameAt[0] + (frameWidth - width) / 2,
    top: kFrameAt[1] + (frameHeight - height) / 2, width, height };
}

// What the screenshot shows of the frame: for each of the scene's rules, the longest run of
// white on the rows where it should lie; and the pixels of the frame outside the rectangle that
// are not black.
function readFrame(shot, frameSize, rect) {
  const white = (p) => Math.min(p[0], p[1], p[2]) >= 128;
  const [x0, y0] = kFrameAt;
  const scale = rect.height / kSceneHeight;
  const rules = kRuleRows.map((row) => {
    const centre = Math.round(rect.top + (row + 0.5) * scale);
    let best = { length: 0, from: 0, to: 0, y: centre };
    for (let y = centre - 3; y <= centre + 3; ++y) {
      for (let x = x0, start = -1; x <= x0 + frameSize[0]; ++x) {
        const on = x < x0 + frameSize[0] && white(shot.at(x, y));
        if (on && start < 0) start = x;
        if (!on && start >= 0) {
          if (x - start > best.length) best = { length: x - start, from: start, to: x, y };
          start = -1;
        }
      }
    }
    return best;
  });
  let outside = 0;
  for (let y = y0; y < y0 + frameSize[1]; ++y) {
    for (let x = x0; x < x0 + frameSize[0]; ++x) {
      const inside = x >= rect.left - kEdgeSlack && x < rect.left + rect.width + kEdgeSlack &&
        y >= rect.top - kEdgeSlack && y < rect.top + rect.height + kEdgeSlack;
      if (!inside && Math.max(...shot.at(x, y)) > 16) outside++;
    }
  }
  return { rules, outside };
}

// --- The checks ---

async function fits(session, testCase, seen) {
  const rect = pictureRectangle(testCase.size);
  const png = await session.screenshot();
  // Kept, for a look at what failed.
  writeFileSync(join(options.work, `frame-${label.split(' ')[0]}-${testCase.size.join('x')}.png`),
    png);
  const shot = decodePng(png, kViewport);
  const { rules, outside } = readFrame(shot, testCase.size, rect);
  const spans = rules.every((rule) => Math.abs(rule.from - rect.left) <= kEdgeSlack &&
    Math.abs(rule.to - (rect.left + rect.width)) <= kEdgeSlack);
  const [cx, cy, cw, ch] = seen.canvas;
  check(spans && outside === 0 && seen.viewport.join('x') === testCase.size.join('x'),
    `the picture fills the frame's centred 4:3 rectangle (${rect.width.toFixed(0)}x` +
    `${rect.height.toFixed(0)} at ${(rect.left - kFrameAt[0]).toFixed(1)},` +
    `${(rect.top - kFrameAt[1]).toFixed(1)} of the frame)`,
    `frame viewport ${seen.viewport.join('x')}, canvas ${cw.toFixed(1)}x${ch.toFixed(1)} at ` +
    `${cx.toFixed(1)},${cy.toFixed(1)}; rules white from x ${rules.map((r) => `${r.from} to ` +
      `${r.to} (row ${r.y})`).join(', ')}, rectangle ${rect.left.toFixed(1)} to ` +
    `${(rect.left + rect.width).toFixed(1)}; ${outside} lit pixels of the frame outside it`);
}

// The intro's steps a second against the animation frames the browser gives the frame, by the
// frame's own clock over the same stretch. Its policy: one step per animation frame when they
// come at under 60 a second (a loaded machine, an engine's own limit), 60 a second otherwise.
// `dedicated`: a browser of the check's own (headless), held to the tolerance both ways.
async function pace(session, dedicated) {
  await sleep(kPaceSettle);
  const from = await look(session);
  await sleep(kPaceMeasured);
  const to = await look(session);
  const seconds = (to.time - from.time) / 1000;
  const steps = (to.framesDrawn - from.framesDrawn) / seconds;
  const ticks = (to.ticks - from.ticks) / seconds;
  const heldBack = (to.heldBack - from.heldBack) / seconds;
  const due = ticks < 60 * (1 - kPaceTolerance) ? ticks : 60;
  const short = dedicated ? kPaceTolerance : kPaceSlowMachine;
  check(steps <= due * (1 + kPaceTolerance) && steps >= due * (1 - short) - heldBack,
    `the pace in the frame: ${due === 60 ? '60 steps a second' : 'one step per animation frame'}`,
    `${steps.toFixed(2)} steps a second, animation frames at ${ticks.toFixed(1)} a second ` +
    `over ${seconds.toFixed(1)} s, ${heldBack.toFixed(2)} a second held back by their gaps`);
}

// Keys go to the frame only while it has the focus. The click that started the intro gave it,
// but a loaded browser may not have moved it there yet (Firefox, now and then): as a user would,
// the check clicks into the frame again before it types, until the frame says it has the focus.
async function focusFrame(session, testCase) {
  const [width, height] = testCase.size;
  for (let clicks = 0; clicks < kClickTries; clicks++) {
    const now = await look(session);
    if (now && now.focused) return;
    await session.click(kFrameAt[0] + width / 2, kFrameAt[1] + height / 2);
    await waitForFrame(session, (seen) => seen.focused, 'the focus', 3000);
  }
}

async function fullscreenAllowed(session, testCase) {
  await focusFrame(session, testCase);
  await holdKey(session, 'F1');
  const full = await waitForFrame(session, (now) => now.fullscreen === 'stage',
    'fullscreen', 10000);
  const goesOn = await framesAfter(session, full, 30);
  check(full.fullscreen === 'stage' && goesOn.framesDrawn >= full.framesDrawn + 30 &&
    goesOn.state === 'running', 'F1 takes the frame to fullscreen, and the intro goes on',
  `fullscreen element ${full.fullscreen || 'none'}, state ${goesOn.state}, ` +
    `${goesOn.framesDrawn - full.framesDrawn} frames since; ${full.keys} key(s) reached the ` +
    `frame, ${full.focused ? 'with' : 'without'} the focus`);
  await holdKey(session, 'F1');
  const left = await waitForFrame(session, (now) => now.fullscreen === '', 'leaving', 10000);
  check(left.fullscreen === '', 'F1 again leaves fullscreen',
    `fullscreen element ${left.fullscreen || 'none'}`);
}

async function fullscreenRefused(session, testCase) {
  await focusFrame(session, testCase);
  await holdKey(session, 'F1');
  const said = await waitForFrame(session, (now) => now.refused !== '', 'the notice', 10000);
  const goesOn = await framesAfter(session, said, 30);
  check(/Fullscreen is not allowed here/.test(said.refused) && said.fullscreen === '' &&
    goesOn.state === 'running' && goesOn.framesDrawn >= said.framesDrawn + 30,
  'F1 where the frame does not allow fullscreen: the page says so and the intro goes on',
  `fullscreenEnabled ${said.fullscreenEnabled}, notice "${said.refused}", fullscreen element ` +
    `${said.fullscreen || 'none'}, state ${goesOn.state}, ` +
    `${goesOn.framesDrawn - said.framesDrawn} frames since`);
}

// Opens the framing page of the case and starts the intro by a click in the frame: what the frame
// says then, or null when it did not start.
async function startInFrame(session, testCase, address) {
  const framingAddress = testCase.host ? address.framing.replace(address.host, testCase.host)
    : address.framing;
  await session.open(`${framingAddress}case-${kCases.indexOf(testCase)}.html`, ...kViewport);
  const ready = await waitForFrame(session, (now) => now.state !== 'loading', 'the page');
  check(ready.state === 'ready' && /Click or press a key to start/.test(ready.notice),
    'the page in the frame asks for a click or key', `${ready.state}: "${ready.notice}"`);

  // Just after a frame of another site is first shown, the browser may not yet route clicks to
  // it (Chromium, now and then): a click that does not reach the frame at all is sent again. One
  // that reaches it must start the intro.
  const [width, height] = testCase.size;
  let clicksSent = 0;
  for (let reached = null; !reached && clicksSent < kClickTries;) {
    await session.click(kFrameAt[0] + width / 2, kFrameAt[1] + height / 2);
    clicksSent++;
    reached = await waitForFrame(session, (now) => now.clicks > ready.clicks, 'the click', 3000);
    if (reached && !(reached.clicks > ready.clicks)) reached = null;
  }
  const started = await waitForFrame(session, (now) => now.state !== 'ready', 'the start', 30000);
  // The sound context runs once the browser has opened its output: in Firefox a moment after
  // the first frames.
  const drawing = await waitForFrame(session, (now) => now.framesDrawn >= started.framesDrawn +
    30 && now.sound === 'running', '30 frames and the sound', 20000);
  const running = drawing.state === 'running' && drawing.framesDrawn >= started.framesDrawn + 30;
  check(running && drawing.sound === 'running', 'a click in the frame starts the intro, music too',
    `state ${drawing.state}, ${drawing.framesDrawn} frames drawn, sound context ` +
    `${drawing.sound}; ${drawing.clicks} click(s) reached the frame, ${clicksSent} sent`);
  return running ? drawing : null;
}

async function inFrame(session, testCase, address) {
  const drawing = await startInFrame(session, testCase, address);
  if (!drawing) return;
  await fits(session, testCase, drawing);
  await pace(session, false);
  if (testCase.allow && testCase.allow.includes('fullscreen')) {
    await fullscreenAllowed(session, testCase);
  } else {
    await fullscreenRefused(session, testCase);
  }

  await focusFrame(session, testCase);
  await holdKey(session, 'Escape');
  const stopped = await waitForFrame(session, (now) => now.state !== 'running', 'Escape');
  check(stopped.state === 'stopped' && /stopped/.test(stopped.notice),
    'Escape (a key after the click) stops the intro and the page says so',
    `state ${stopped.state}, notice "${stopped.notice}"`);

  const heard = [...stopped.errors, ...stopped.warnings, ...session.browserErrors(),
    ...session.browserWarnings()];
  check(heard.length === 0, 'no warning or error in the console from the start to Escape',
    heard.join(' | ') || 'none');
}

// Where the engine's driver can give animation frames at 60 a second or faster (a headless
// window, the frame-rate limit lifted), the pace in a frame is checked there too: 60 steps a
// second by vsync, and by the intro's clock.
async function paceAtSixty(engine, env, address) {
  if (!engine.paceHeadless) return;
  for (const [how, settings] of [['headless', {}], ['headless, frame-rate limit lifted',
    { liftFrameLimit: true }]]) {
    const session = await engine.launch({ env, headless: true, ...settings });
    try {
      label = `${engine.name} ${session.version} ${how}, ${kCases[0].name}`;
      if (await startInFrame(session, kCases[0], address)) await pace(session, true);
    } finally {
      await session.quit();
    }
  }
}

// --- The run ---

const zip = join(options.page || '', 'keldrovan-web.zip');
if (!options.page || !existsSync(zip)) {
  report(false, 'the web build\'s zip (tools/build-web) is there', `${zip} is missing`);
  process.exit(1);
}
if (!options.work) {
  report(false, 'a work folder is given', '--work DIR');
  process.exit(1);
}
const root = join(options.work, 'frame-sites');
rmSync(root, { recursive: true, force: true });
mkdirSync(join(root, 'framing'), { recursive: true });

const servers = {};
function stopServers() {
  for (const server of [servers.page, servers.framing, servers.pulse, servers.x]) server?.stop();
}
stopOnSignals(stopServers);
try {
  unpackZip(zip, root);
  servers.x = await startXvfb(kScreen);
  servers.pulse = await startPulseAudio([44100]);
  servers.page = await startWebServer(root);
  servers.framing = await startWebServer(join(root, 'framing'));
  const address = { framing: servers.framing.address,
    host: new URL(servers.page.address).hostname };
  for (const testCase of kCases) {
    writeFileSync(join(root, 'framing', `case-${kCases.indexOf(testCase)}.html`),
      framingPage(`${servers.page.address}framed/`, testCase));
  }
  const env = { ...process.env, DISPLAY: servers.x.display, ...servers.pulse.clientEnv };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  for (const engine of engines.filter((e) => !options.engine || e.name === options.engine)) {
    label = engine.name;
    let session = null;
    try {
      session = await engine.launch({ env });
      label = `${engine.name} ${session.version}`;
      for (const testCase of kCases) {
        label = `${engine.name} ${session.version}, ${testCase.name}`;
        await inFrame(session, testCase, address).catch((error) =>
          check(false, 'the frame checks ran to the end', error.stack || String(error)));
      }
    } catch (error) {
      check(false, 'the engine started', error.stack || String(error));
    } finally {
      if (session) await session.quit().catch(() => {});
    }
    await paceAtSixty(engine, env, address).catch((error) =>
      check(false, 'the pace checks ran to the end', error.stack || String(error)));
  }
} catch (error) {
  report(false, 'the test\'s servers started', error.stack || String(error));
} finally {
  stopServers();
}
process.exit(failureCount() === 0 ? 0 : 1);
