// release_test.mjs -- the web page as a visitor meets it: its sound recorded for real from a
// Chromium with a window (in an Xvfb of its own) through a PulseAudio server of its own, a lost
// WebGL context, and the bytes a first and a second visit cost.
//
//   node release_test.mjs --page DIR --capture PATH --data DIR --work DIR [--only GROUP]
//
// Every case prints one line, PASS or FAIL with its figures; the exit status is 1 when any
// case failed.
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

import {
  chromiumFlags, commandLineOptions, failureCount, framesDrawn, kChromium, kHeight, kWait, kWidth, report, run,
  sleep, startIntro, waitForMoreFrames,
} from './page_helpers.mjs';
import { startPulseAudio, startWebServer, startXvfb } from './servers.mjs';
import { compareSound, firstSound, kSampleRate, renderedSound } from './sound.mjs';

const kRecordSeconds = 15;
// The name Chromium gives its stream at the sound server.
const kChromiumStream = 'Playback';
// A first visit over the wire, at most.
const kGoalBytes = { br: 600000, gzip: 800000 };
// The frames of the context-loss comparison: lost after the first, compared at the second.
const kLossFrame = 90;
const kAfterLossFrame = 150;
const kMinEqualShare = 0.995;

const options = commandLineOptions(['page', 'capture', 'data', 'work']);

// --- The browser ---

// The first two processors this test may run on (`Cpus_allowed_list`, as "2-5,8"): under a
// taskset of its own the pinned browser stays inside it.
function firstTwoProcessors() {
  const list = readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s*(\S+)/m)[1];
  const processors = [];
  for (const range of list.split(',')) {
    const [first, last = first] = range.split('-').map(Number);
    for (let cpu = first; cpu <= last && processors.length < 2; ++cpu) processors.push(cpu);
  }
  return processors.join(',');
}

// Chromium, headless unless a display is given; pinned to two processors when asked, through a
// start script that runs it under taskset (its helpers inherit the mask).
async function launch({ display = null, env = process.env, extra = [], pinned = false } = {}) {
  const profile = mkdtempSync(join(options.work, 'chromium-'));
  let executablePath = kChromium;
  if (pinned) {
    executablePath = join(profile, 'pinned-chromium');
    writeFileSync(executablePath,
      `#!/bin/sh\nexec taskset -c ${firstTwoProcessors()} ${kChromium} "$@"\n`);
    chmodSync(executablePath, 0o755);
  }
  const browser = await puppeteer.launch({ executablePath, args: [...chromiumFlags(profile),
    `--window-size=${kWidth},${kHeight}`, ...extra],
    headless: display ? false : 'new', defaultViewport: null, protocolTimeout: kWait,
    env: display ? { ...env, DISPLAY: display } : env });
  return { browser, close: async () => {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  } };
}

async function openPage(browser, address, query = '') {
  const page = await browser.newPage();
  await page.setViewport({ width: kWidth, height: kHeight });
  const messages = [];
  page.on('console', (message) => messages.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => messages.push(`pageerror: ${error.message}`));
  await page.goto(address + query);
  await page.waitForFunction(() => window.keldrovan && window.keldrovan.state !== 'loading',
    { timeout: kWait });
  return { page, messages };
}

const noticeText = (page) => page.$eval('#notice', (n) => (n.hidden ? '' : n.textContent));

// --- Sound recorded for real ---

// Waits until the recording holds `seconds` of sound from its first sound on (the browser's
// buffers put the first sound a good half second after the click; a busy machine adds more), for
// kWait at most.
async function soundRecorded(recording, seconds) {
  const deadline = Date.now() + kWait;
  for (let got = recording.samples(); Date.now() < deadline; got = recording.samples()) {
    const first = firstSound(got);
    if (first >= 0 && got.length - first >= seconds * 2 * kSampleRate) return;
    await sleep(200);
  }
}

async function recordOnce(address, how) {
  const xvfb = await startXvfb('1024x768x24');
  const pulse = await startPulseAudio([kSampleRate], { format: 'float32le' });
  let browser = null;
  try {
    browser = await launch({ display: xvfb.display, env: { ...process.env, ...pulse.clientEnv },
      extra: how.extra, pinned: how.pinned });
    const { page, messages } = await openPage(browser.browser, address);
    const recording = await pulse.record(kSampleRate);
    await startIntro(page);
    // Chromium's stream may run out at the server as it starts, before the music.
    await soundRecorded(recording, 0);
    const underrunsBefore = pulse.underruns(kChromiumStream);
    await soundRecorded(recording, kRecordSeconds + 1);
    const underruns = await page.evaluate(() => window.keldrovan.instance.soundUnderruns || 0);
    const serverUnderruns = pulse.underruns(kChromiumStream) - underrunsBefore;
    const frames = await framesDrawn(page);
    const recorded = recording.stop();
    if (process.env.KEEP)
      writeFileSync(join(options.work, `recording-${how.name.replace(/\W+/g, '-')}.raw`), recorded);
    const total = kRecordSeconds * kSampleRate;
    const result = compareSound(recorded, renderedSound(options, kRecordSeconds + 2), 2 * total);
    // Exactly: no frame may differ, and no silence may stand in between.
    report(result.equal === 2 * total && result.silence === 0,
      `the sound recorded ${how.name} equals libopenmpt's render for ${kRecordSeconds} s from ` +
      'its first sample', `${result.equal / 2} of ${total} stereo frames equal (recording ` +
      `${recorded.length / 2} frames, its first sound at ${result.from / 2}, the render's at ` +
      `${result.refFrom / 2}` +
      (result.firstDifference >= 0 ? `, first difference at ${result.firstDifference / 2}` : '') +
      `; ${result.gaps} gap(s) of silence in between, ${result.silence} frames in all); ` +
      `${underruns} worklet underruns; ${serverUnderruns} underruns of Chromium's stream at the ` +
      `server while the music played; ${frames} frames drawn`);
    const warned = messages.filter((m) => /ScriptProcessor/i.test(m));
    const errors = messages.filter((m) => /^(error|pageerror)/.test(m));
    report(warned.length === 0 && errors.length === 0,
      `no ScriptProcessorNode warning and no error ${how.name}`,
      [...warned, ...errors].join(' | ') || `${messages.length} console messages, none of them`);
  } finally {
    if (browser) await browser.close();
    pulse.stop();
    xvfb.stop();
  }
}

const recordings = [
  { name: 'at 60 fps', extra: [] },
  { name: 'with the frame-rate limit lifted',
    extra: ['--disable-frame-rate-limit', '--disable-gpu-vsync'] },
  { name: 'with the browser on 2 processors', extra: [], pinned: true },
];

async function recordedSound(address) {
  for (const how of recordings) await recordOnce(address, how);
}

// Without an AudioWorklet there is no sound device: the intro says so in its own words.
async function withoutSound(address) {
  const browser = await launch();
  try {
    const page = await browser.browser.newPage();
    await page.evaluateOnNewDocument(() => { delete window.AudioWorkletNode; });
    await page.goto(address);
    await page.waitForFunction(() => window.keldrovan.state === 'ready', { timeout: kWait });
    await page.mouse.click(10, 10);
    await page.waitForFunction(() => window.keldrovan.state === 'failed', { timeout: kWait });
    const notice = await noticeText(page);
    report(notice.includes('InitGL(); failed - Error initializing'),
      'without Web Audio\'s worklets the page shows the intro\'s own message', `"${notice}"`);
  } finally {
    await browser.close();
  }
}

// --- A lost WebGL context ---

// Frame kAfterLossFrame as the page shows it, after the display was remade at kLossFrame by
// `remake` (a lost and restored context, or F1).
async function frameAfterRemaking(browser, address, remake) {
  const { page, messages } = await openPage(browser, address,
    `?unpaced&pause=${kLossFrame},${kAfterLossFrame}`);
  await startIntro(page);
  await page.waitForFunction((n) => window.keldrovan.instance.pausedFrame === n,
    { timeout: kWait }, kLossFrame);
  const figures = await remake(page);
  await page.waitForFunction((n) => window.keldrovan.instance.pausedFrame === n,
    { timeout: kWait }, kAfterLossFrame);
  const path = join(options.work, `remade-${Date.now()}.png`);
  await page.screenshot({ path, clip: { x: 0, y: 0, width: kWidth, height: kHeight } });
  const pixels = run('ffmpeg', ['-loglevel', 'error', '-i', path, '-f', 'rawvideo', '-pix_fmt',
    'rgb24', '-']);
  await page.evaluate(() => window.keldrovan.instance.resumeFrames());
  return { page, messages, pixels, figures };
}

async function loseAndRestore(page) {
  await page.evaluate(() => {
    window.loseContext = document.getElementById('canvas').getContext('webgl')
      .getExtension('WEBGL_lose_context');
    window.loseContext.loseContext();
  });
  await page.evaluate(() => window.keldrovan.instance.resumeFrames());
  await page.waitForFunction(() => window.keldrovan.state === 'lost', { timeout: kWait });
  const notice = await noticeText(page);
  const before = await framesDrawn(page);
  await sleep(1000);
  const during = (await framesDrawn(page)) - before;
  await page.evaluate(() => window.loseContext.restoreContext());
  await page.waitForFunction(() => window.keldrovan.state === 'running', { timeout: kWait });
  return { notice, during };
}

async function pressF1(page) {
  await page.keyboard.down('F1');
  await page.evaluate(() => window.keldrovan.instance.resumeFrames());
  await sleep(250);
  await page.keyboard.up('F1');
  return null;
}

function equalShare(a, b) {
  let equal = 0;
  for (let i = 0; i < kWidth * kHeight; ++i)
    if (a[3 * i] === b[3 * i] && a[3 * i + 1] === b[3 * i + 1] && a[3 * i + 2] === b[3 * i + 2])
      equal++;
  return equal / (kWidth * kHeight);
}

async function contextRestored(browser, address) {
  const lost = await frameAfterRemaking(browser, address, loseAndRestore);
  const { notice, during } = lost.figures;
  report(/lost/.test(notice) && during === 0,
    'a lost context shows a notice, and no frame is counted while it is lost',
    `notice "${notice}", ${during} frames counted in a second of loss`);
  const switched = await frameAfterRemaking(browser, address, pressF1);
  const share = equalShare(lost.pixels, switched.pixels);
  report(share >= kMinEqualShare, `after the context is back, frame ${kAfterLossFrame} is the ` +
    `frame a mode switch at frame ${kLossFrame} gives`, `${(100 * share).toFixed(2)} % of the ` +
    'pixels exactly equal');
  await lost.page.keyboard.down('Escape');
  await sleep(250);
  await lost.page.keyboard.up('Escape');
  await lost.page.waitForFunction(() => window.keldrovan.state === 'stopped', { timeout: kWait })
    .then(() => report(true, 'Escape stops the intro after the context came back'),
      () => report(false, 'Escape stops the intro after the context came back'));
  const errors = [...lost.messages, ...switched.messages].filter((m) => /^(error|pageerror)/.test(m));
  report(errors.length === 0, 'no console error through a lost and restored context',
    errors.join(' | ') || 'none');
  await lost.page.close();
  await switched.page.close();
}

async function contextGone(browser, address) {
  const { page } = await openPage(browser, address);
  await startIntro(page);
  await waitForMoreFrames(page, 30);
  await page.evaluate(() => document.getElementById('canvas').getContext('webgl')
    .getExtension('WEBGL_lose_context').loseContext());
  await page.waitForFunction(() => window.keldrovan.state === 'gone', { timeout: kWait });
  const notice = await noticeText(page);
  report(/did not come back/.test(notice) && /try again/.test(notice),
    'a context that stays lost: the notice says so and offers to try again', `"${notice}"`);
  await page.mouse.click(10, 10);
  await page.waitForFunction(() => window.keldrovan.state === 'running', { timeout: kWait });
  const again = await waitForMoreFrames(page, 30).then(() => true, () => false);
  report(again, 'a click after that starts the intro again on a fresh canvas',
    `${await framesDrawn(page)} frames drawn since`);
  await page.close();
}

// --- Bytes ---

// One request straight to the server, as a client taking `encoding` would send it.
function fetchBytes(address, path, encoding, headers = {}) {
  return new Promise((resolve, reject) => {
    const ask = request(new URL(path, address), { headers: { 'accept-encoding': encoding,
      ...headers } }, (response) => {
      let bytes = 0;
      response.on('data', (chunk) => { bytes += chunk.length; });
      response.on('end', () => resolve({ status: response.statusCode, bytes,
        headers: response.headers }));
    });
    ask.on('error', reject);
    ask.end();
  });
}

// A visit: the page loaded, the intro started and running for a moment.
async function visit(page, address) {
  await page.goto(address);
  await page.waitForFunction(() => window.keldrovan.state === 'ready', { timeout: kWait });
  await startIntro(page);
  await waitForMoreFrames(page, 10);
}

// The files a first visit fetches, as Chromium asks for them.
async function visitedFiles(browser, address) {
  const page = await browser.newPage();
  const paths = [];
  page.on('request', (r) => paths.push(new URL(r.url()).pathname));
  await visit(page, address);
  await page.close();
  // The worklet's script is fetched for the audio thread, which the page's request events do
  // not show.
  if (!paths.includes('/keldrovan-sound.js')) paths.push('/keldrovan-sound.js');
  return paths;
}

async function transferSizes(browser, address) {
  const paths = await visitedFiles(browser, address);
  for (const encoding of Object.keys(kGoalBytes)) {
    let total = 0;
    const each = [];
    let honest = true;
    for (const path of paths) {
      const { status, bytes, headers } = await fetchBytes(address, path, encoding);
      honest &&= status === 200 && Number(headers['content-length']) === bytes &&
        headers['content-encoding'] === encoding && headers.etag && headers['last-modified'];
      total += bytes;
      each.push(`${path} ${bytes}`);
    }
    report(honest && total <= kGoalBytes[encoding], `a first visit with ${encoding} sends ` +
      `at most ${kGoalBytes[encoding]} bytes, each file precompressed with its length, ETag ` +
      `and date`, `${total} bytes: ${each.join(', ')}`);
  }
}

// A first visit in the browser, then a second: every file of the second is revalidated (304).
async function secondVisit(browser, address) {
  const page = await browser.newPage();
  await visit(page, address);
  const statuses = [];
  page.on('response', (r) => statuses.push(`${new URL(r.url()).pathname} ${r.status()}`));
  await visit(page, address);
  report(statuses.length >= 4 && statuses.every((s) => s.endsWith(' 304')),
    'a second visit revalidates every file and gets 304 Not Modified', statuses.join(', '));
  await page.close();
}

// On a slow line (2 Mbit/s, 40 ms) the bar takes every value it is given; at least three
// distinct ones must show before the start prompt.
async function progressBar(browser, address) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    window.progressSeen = [];
    new MutationObserver((changes) => {
      for (const change of changes)
        if (change.target.tagName === 'PROGRESS') window.progressSeen.push(change.target.value);
    }).observe(document, { attributes: true, subtree: true, attributeFilter: ['value'] });
  });
  const cdp = await page.target().createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 40,
    downloadThroughput: 2e6 / 8, uploadThroughput: 2e6 / 8 });
  await page.goto(address);
  await page.waitForFunction(() => window.keldrovan.state === 'ready', { timeout: kWait });
  const seen = await page.evaluate(() => window.progressSeen);
  const notice = await noticeText(page);
  const distinct = new Set(seen).size;
  report(distinct >= 3 && /Click or press a key to start/.test(notice),
    'on a slow line the progress bar moves before the start prompt',
    `${distinct} distinct values (${seen.length} updates, last ${seen[seen.length - 1]}), ` +
    `then "${notice}"`);
  await page.close();
}

// --- Running the groups ---

for (const [path, what] of [[join(options.page || '', 'index.html'), 'the web build'],
  [kChromium, 'chromium'], [options.capture, 'keldrovan-capture']]) {
  if (!path || !existsSync(path)) {
    report(false, `${what} is there`, `${path || '(not given)'} is missing`);
    process.exit(1);
  }
}
mkdirSync(options.work, { recursive: true });

const web = await startWebServer(options.page);
const { address } = web;
let headless = null;
try {
  headless = await launch();
  const groups = {
    transferSizes: () => transferSizes(headless.browser, address),
    secondVisit: () => secondVisit(headless.browser, address),
    progressBar: () => progressBar(headless.browser, address),
    contextRestored: () => contextRestored(headless.browser, address),
    contextGone: () => contextGone(headless.browser, address),
    withoutSound: () => withoutSound(address),
    recordedSound: () => recordedSound(address),
  };
  for (const [name, group] of Object.entries(groups))
    if (!options.only || options.only === name) await group();
} catch (error) {
  report(false, 'the release tests ran to the end', error.stack || String(error));
} finally {
  if (headless) await headless.close();
  web.stop();
}
process.exit(failureCount() === 0 ? 0 : 1);
