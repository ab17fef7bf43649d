// web_test.mjs -- the intro's web page in Debian's Chromium, driven by puppeteer-core: served by
// tools/web-server.mjs from build-web/, compared with keldrovan-capture (the desktop renderer on
// Mesa) frame for frame and with libopenmpt's render sample for sample.
//
//   node web_test.mjs --page DIR --capture PATH --data DIR --work DIR [--only GROUP]
//   node web_test.mjs --page DIR --work DIR --screenshot PNG [--frame N]
//
// Every case prints one line, PASS or FAIL with its figures; the exit status is 1 when any
// case failed or something it needs (the page, chromium, the capture) is missing.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

import {
  commandLineOptions, failureCount, framesDrawn, kChromium, kHeight, kWait, kWidth, report,
  startIntro, startServer, waitForMoreFrames,
} from './page_helpers.mjs';

const kMinEqualShare = 0.995;
// WebGL filters textures in its own arithmetic: where llvmpipe and the browser sample the shaking
// credits apart, the channels differ by a few steps. A frame passes on its exactly equal pixels;
// those within this much are reported beside them.
const kRounding = 8;
// Frames compared: the first, the middle of the scroller's pass, and just after it has wrapped
// (a pass is 7615 frames: from x = 800 down to 2 - 16 * 426).
const kFrames = [0, 3807, 7715];
const kSoundSeconds = 4;
const kSampleRate = 44100;

const options = commandLineOptions();

function need(path, what) {
  if (!path || !existsSync(path)) {
    report(false, `${what} is there`, `${path || '(not given)'} is missing`);
    process.exit(1);
  }
}

// --- Reference pictures and sound from the desktop build ---

function run(command, args, cwd) {
  const result = spawnSync(command, args, { cwd, maxBuffer: 1 << 30 });
  if (result.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} failed: ${String(result.stderr).trim()}`);
  }
  return result.stdout;
}

// Frame n of keldrovan-capture as RGB bytes, top row first.
function captureFrame(n) {
  const png = join(options.work, `capture-${n}.png`);
  run(options.capture, ['--png', join(options.work, 'capture-%d.png'), '--start', String(n),
    '--frames', '1'], options.data);
  return run('ffmpeg', ['-loglevel', 'error', '-i', png, '-f', 'rawvideo', '-pix_fmt', 'rgb24',
    '-']);
}

// The capture's sound (libopenmpt rendered offline from the module's start) as 16-bit stereo.
function captureSound(seconds) {
  const mkv = join(options.work, 'sound.mkv');
  run(options.capture, ['--lossless', '-o', mkv, '-n', String(seconds * 60)], options.data);
  const raw = run('ffmpeg', ['-loglevel', 'error', '-i', mkv, '-map', '0:a', '-f', 's16le',
    '-acodec', 'pcm_s16le', '-']);
  return new Int16Array(raw.buffer, raw.byteOffset, raw.length / 2);
}

// --- The page ---

async function launch(extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), 'keldrovan-chromium-'));
  const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic', '--autoplay-policy=user-gesture-required',
    `--user-data-dir=${profile}`, ...extraArgs];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium's sandbox refuses root
  const browser = await puppeteer.launch({ executablePath: kChromium, args, headless: true,
    defaultViewport: null, protocolTimeout: kWait });
  return { browser, profile };
}

// Before any script of the page runs: records what the page hands to Web Audio (every block
// of samples posted to the sound worklet, from the last restart on) and every fullscreen request.
function instrument() {
  window.soundTap = { rate: 0, samples: [] };
  const Node = window.AudioWorkletNode;
  window.AudioWorkletNode = function (context, ...args) {
    window.soundTap.rate = context.sampleRate;
    return new Node(context, ...args);
  };
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (message, ...args) {
    if (message && message.restart) window.soundTap.samples = [];
    if (message && message.block) window.soundTap.samples.push(Array.from(message.block));
    return post.call(this, message, ...args);
  };
  window.fullscreenRequests = 0;
  const request = Element.prototype.requestFullscreen;
  Element.prototype.requestFullscreen = function (...args) {
    window.fullscreenRequests++;
    return request.apply(this, args);
  };
}

async function openPage(browser, address, query, width, height) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  await page.evaluateOnNewDocument(instrument);
  await page.goto(address + query);
  await page.waitForFunction(() => window.keldrovan && window.keldrovan.state !== 'loading',
    { timeout: kWait });
  return { page, problems };
}

// Holds a key for a frame or more: a press and release in one go would be one drain of the
// intro's queue, which sees the key up again before its idle pass.
async function holdKey(page, key) {
  await page.keyboard.down(key);
  await new Promise((resolve) => setTimeout(resolve, 250));
  await page.keyboard.up(key);
}

// The canvas as shown, RGB top row first: a screenshot of its 800x600 box, one page pixel per
// canvas pixel.
async function canvasPixels(page, name) {
  const path = join(options.work, `${name}.png`);
  await page.screenshot({ path, clip: { x: 0, y: 0, width: kWidth, height: kHeight } });
  return run('ffmpeg', ['-loglevel', 'error', '-i', path, '-f', 'rawvideo', '-pix_fmt', 'rgb24',
    '-']);
}

function compareFrames(page, reference) {
  let equal = 0;
  let close = 0;
  let largest = 0;
  for (let i = 0; i < kWidth * kHeight; ++i) {
    let difference = 0;
    for (let c = 0; c < 3; ++c)
      difference = Math.max(difference, Math.abs(page[3 * i + c] - reference[3 * i + c]));
    if (difference === 0) equal++;
    if (difference <= kRounding) close++;
    largest = Math.max(largest, difference);
  }
  return { equal, close, largest };
}

// --- Cases ---

async function framesAndSound(browser, address) {
  const { page, problems } = await openPage(browser, address,
    `?unpaced&pause=${kFrames.join(',')}`, kWidth, kHeight);
  report(problems.length === 0, 'the page loads with no console error',
    problems.join(' | ') || 'none');
  await startIntro(page);
  const box = await page.$eval('#canvas', (c) => {
    const r = c.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  });
  report(box.join() === `0,0,${kWidth},${kHeight}`, 'an 800x600 window shows the intro unscaled',
    `canvas box ${box.join(' ')}`);
  for (const n of kFrames) {
    await page.waitForFunction((frame) => window.keldrovan.instance.pausedFrame === frame,
      { timeout: kWait }, n);
    const shown = await canvasPixels(page, `page-${n}`);
    const { equal, close, largest } = compareFrames(shown, captureFrame(n));
    const total = kWidth * kHeight;
    const percent = (count) => `${(100 * count / total).toFixed(2)} %`;
    report(equal / total >= kMinEqualShare, `frame ${n} equals keldrovan-capture's frame ${n}`,
      `${equal} of ${total} pixels exactly equal (${percent(equal)}), ${close} within ` +
      `${kRounding} per channel (${percent(close)}), largest channel difference ${largest}`);
    await page.evaluate(() => window.keldrovan.instance.resumeFrames());
  }
  await sound(page);
  report(problems.length === 0, 'no console error while it runs', problems.join(' | ') || 'none');
  await page.close();
}

async function sound(page) {
  const rate = await page.evaluate(() => window.soundTap.rate);
  await page.waitForFunction((count) => {
    const tap = window.soundTap;
    return tap.samples.reduce((sum, block) => sum + block.length, 0) >= count;
  }, { timeout: kWait }, 2 * (kSoundSeconds + 2) * kSampleRate);
  const asInt = await page.evaluate(() => window.soundTap.samples.flat());
  const rendered = captureSound(kSoundSeconds + 1);
  const start = (samples) => samples.findIndex((s) => s !== 0) & ~1;
  const from = start(asInt);
  const refFrom = start(rendered);
  const count = 2 * kSoundSeconds * kSampleRate;
  let equal = 0;
  let firstDifference = -1;
  for (let i = 0; i < count; ++i) {
    if (asInt[from + i] === rendered[refFrom + i]) equal++;
    else if (firstDifference < 0) firstDifference = i;
  }
  report(rate === kSampleRate && from >= 0 && equal === count,
    'the sound the page plays equals libopenmpt\'s render from its first sample',
    `browser at ${rate} Hz; ${equal / 2} of ${count / 2} stereo frames equal from the first ` +
    `sound on (page ${from / 2}, render ${refFrom / 2})` +
    (firstDifference >= 0 ? `; first difference at frame ${firstDifference / 2}` : ''));
}

async function keys(browser, address) {
  const { page, problems } = await openPage(browser, address, '', kWidth, kHeight);
  await startIntro(page);
  await waitForMoreFrames(page, 30);

  await holdKey(page, 'F1');
  const asked = await page.waitForFunction(() => window.fullscreenRequests > 0,
    { timeout: 10000 }).then(() => true, () => false);
  const fullscreen = await page.evaluate(() => document.fullscreenElement?.id || 'none');
  await waitForMoreFrames(page, 30);
  report(asked && fullscreen === 'stage', 'F1 asks for fullscreen, and the intro goes on',
    `requests ${await page.evaluate(() => window.fullscreenRequests)}, fullscreen element ` +
    `${fullscreen}, state ${await page.evaluate(() => window.keldrovan.state)}`);
  await holdKey(page, 'F1');
  await page.waitForFunction(() => !document.fullscreenElement, { timeout: kWait });

  await holdKey(page, 'Escape');
  await page.waitForFunction(() => window.keldrovan.state !== 'running', { timeout: kWait });
  const state = await page.evaluate(() => window.keldrovan.state);
  const notice = await page.$eval('#notice', (n) => (n.hidden ? '' : n.textContent));
  report(state === 'stopped' && /stopped/.test(notice) && /start it again/.test(notice),
    'Escape stops the intro and the page says so', `state ${state}, notice "${notice}"`);

  await page.mouse.click(10, 10);
  const restarted = await waitForMoreFrames(page, 30).then(() => true, () => false);
  report(restarted && (await page.evaluate(() => window.keldrovan.state)) === 'running',
    'a click starts it again', `${await framesDrawn(page)} frames drawn since`);
  report(problems.length === 0, 'no console error through F1, Escape and the restart',
    problems.join(' | ') || 'none');
  await page.close();
}

async function scaling(browser, address) {
  const cases = [[640, 480], [1024, 500], [500, 700], [1280, 1024]];
  for (const [width, height] of cases) {
    const { page } = await openPage(browser, address, '', width, height);
    await startIntro(page);
    await waitForMoreFrames(page, 5);
    const [w, h, cw, ch] = await page.$eval('#canvas', (c) => {
      const r = c.getBoundingClientRect();
      return [r.width, r.height, c.width, c.height];
    });
    const fits = w <= width + 0.5 && h <= height + 0.5;
    const ratio = Math.abs(w * 3 - h * 4) < 4;
    const full = Math.abs(w - Math.min(800, width, (height * 4) / 3)) < 1;
    report(fits && ratio && full && cw === kWidth && ch === kHeight,
      `a ${width}x${height} window shows the intro at ${Math.round(w)}x${Math.round(h)}`,
      `canvas ${cw}x${ch} drawn at ${w.toFixed(1)}x${h.toFixed(1)}`);
    await page.close();
  }
}

async function withoutWebGl(_, address) {
  const { browser, profile } = await launch(['--disable-webgl', '--disable-3d-apis']);
  try {
    const { page } = await openPage(browser, address, '', kWidth, kHeight);
    await page.mouse.click(10, 10);
    await page.waitForFunction(() => window.keldrovan.state === 'failed', { timeout: kWait });
    const notice = await page.$eval('#notice', (n) => n.textContent);
    report(/failed - /.test(notice), 'without WebGL the page shows the intro\'s own message',
      `"${notice}"`);
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

// --- The pace: 60 steps a second whatever rate the browser gives animation frames at ---

const kPaceSettle = 1500;  // ms after the start before counting: the refresh rate is measured
const kPaceMeasured = 5000;
const kPaceTolerance = 0.01;

// Animation frames a second the browser gives a page, and the intro's steps a second, both by
// the page's own clock over the same stretch.
async function measurePace(page) {
  const sample = () => page.evaluate(() => ({ frames: window.keldrovan.instance.framesDrawn || 0,
    ticks: window.paceTicks, time: performance.now() }));
  await page.evaluate(() => {
    window.paceTicks = 0;
    const tick = () => { window.paceTicks++; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  });
  await new Promise((resolve) => setTimeout(resolve, kPaceSettle));
  const from = await sample();
  await new Promise((resolve) => setTimeout(resolve, kPaceMeasured));
  const to = await sample();
  const seconds = (to.time - from.time) / 1000;
  return { steps: (to.frames - from.frames) / seconds, ticks: (to.ticks - from.ticks) / seconds };
}

async function paceIn(browser, address, what) {
  const { page, problems } = await openPage(browser, address, '', kWidth, kHeight);
  await startIntro(page);
  const { steps, ticks } = await measurePace(page);
  report(Math.abs(steps - 60) <= 60 * kPaceTolerance && problems.length === 0,
    `${what}: 60 steps a second`,
    `${steps.toFixed(2)} steps a second, animation frames at ${ticks.toFixed(1)} a second` +
    (problems.length ? `; ${problems.join('; ')}` : ''));
  await page.close();
  return ticks;
}

// At the browser's normal rate, and with the frame-rate limit lifted, where animation frames come
// as fast as the browser goes: the intro finds them uneven or far above 60 Hz and paces itself.
async function pace(browser, address) {
  await paceIn(browser, address, 'at the browser\'s own rate');
  const { browser: unlimited, profile } = await launch(['--disable-frame-rate-limit',
    '--disable-gpu-vsync']);
  try {
    const ticks = await paceIn(unlimited, address, 'with the frame-rate limit lifted');
    report(ticks > 90, 'the lifted limit gives animation frames faster than 60 a second',
      `${ticks.toFixed(1)} a second`);
  } finally {
    await unlimited.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

// The page's data with one picture blanked, as a damaged file would arrive: the intro refuses it
// and the page shows the intro's own message.
async function damagedData(browser, address) {
  const loader = readFileSync(join(options.page, 'keldrovan.js'), 'utf8');
  const files = JSON.parse(loader.match(/"files":(\[[^\]]*\])/)[1]);
  const logo = files.find((file) => file.filename === '/logo.tga');
  const data = readFileSync(join(options.page, 'keldrovan.data'));
  data.fill(0, logo.start, logo.end);
  const page = await browser.newPage();
  await page.setViewport({ width: kWidth, height: kHeight });
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().endsWith('/keldrovan.data'))
      request.respond({ status: 200, contentType: 'application/octet-stream', body: data });
    else request.continue();
  });
  await page.goto(address);
  await page.waitForFunction(() => window.keldrovan.state === 'ready', { timeout: kWait });
  await page.mouse.click(10, 10);
  await page.waitForFunction(() => window.keldrovan.state === 'failed', { timeout: kWait });
  const notice = await page.$eval('#notice', (n) => n.textContent);
  report(notice.includes('InitGL(); failed - Error initializing'),
    'with a damaged logo.tga the page shows the intro\'s own message', `"${notice}"`);
  await page.close();
}

// A folder hosted without one of the build's files: the page leaves "Loading…" and says which
// file it could not load, instead of waiting for ever.
async function missingFiles(browser, address) {
  for (const file of ['keldrovan.data', 'keldrovan.wasm']) {
    const page = await browser.newPage();
    await page.setViewport({ width: kWidth, height: kHeight });
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      if (request.url().endsWith(`/${file}`)) request.respond({ status: 404, body: 'Not Found' });
      else request.continue();
    });
    await page.goto(address);
    await page.waitForFunction(() => window.keldrovan.state !== 'loading', { timeout: kWait });
    const state = await page.evaluate(() => window.keldrovan.state);
    const notice = await page.$eval('#notice', (n) => n.textContent);
    report(state === 'failed' && notice.includes('could not be loaded'),
      `without ${file} the page says it could not be loaded`, `${state}: "${notice}"`);
    await page.close();
  }
}

// --screenshot PATH: the page in a 960x640 window, paused at --frame N, for the README.
// The page links the notices of the libraries in keldrovan.wasm: following the link shows the
// Debian packages' copyright files of libopenmpt and SDL2, whole.
async function licences(browser, address) {
  const { page } = await openPage(browser, address, '', kWidth, kHeight);
  await Promise.all([page.waitForNavigation({ timeout: kWait }), page.click('#licences')]);
  const text = await page.evaluate(() => document.body.innerText);
  for (const [name, path] of [['libopenmpt', '/usr/share/doc/libopenmpt0/copyright'],
    ['SDL2', '/usr/share/doc/libsdl2-2.0-0/copyright']]) {
    const notice = readFileSync(path, 'utf8');
    // Line ends are the browser's business: compare the text line by line.
    const shown = text.replace(/\r\n/g, '\n');
    report(shown.includes(notice.trim()), `the page's licence link shows ${name}'s notice`,
      `${path}, ${notice.length} characters`);
  }
  await page.close();
}

async function screenshot(browser, address) {
  const frame = Number(options.frame || 900);
  const { page } = await openPage(browser, address, `?unpaced&pause=${frame}`, 960, 640);
  await startIntro(page);
  await page.waitForFunction((n) => window.keldrovan.instance.pausedFrame === n,
    { timeout: kWait }, frame);
  await page.screenshot({ path: options.screenshot });
  await page.close();
}

need(join(options.page || '', 'index.html'), 'the web build (tools/build-web)');
for (const file of ['keldrovan.js', 'keldrovan.wasm', 'keldrovan.data'])
  need(join(options.page, file), 'the web build (tools/build-web)');
need(kChromium, 'chromium');
if (!options.screenshot) need(options.capture, 'keldrovan-capture');
mkdirSync(options.work, { recursive: true });

const { server, address } = await startServer(options.page);
let launched = null;
try {
  launched = await launch();
  // --only NAME runs one group, for working on it.
  const groups = options.screenshot ? { screenshot }
    : { framesAndSound, keys, scaling, damagedData, missingFiles, withoutWebGl, licences, pace };
  for (const [name, group] of Object.entries(groups))
    if (!options.only || options.only === name) await group(launched.browser, address);
} catch (error) {
  report(false, 'the browser tests ran to the end', error.stack || String(error));
} finally {
  if (launched) {
    await launched.browser.close();
    rmSync(launched.profile, { recursive: true, force: true });
  }
  server.kill();
}
process.exit(failureCount() === 0 ? 0 : 1);
