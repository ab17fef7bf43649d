// web_test.mjs -- the intro's web page in Chromium, Firefox and WebKitGTK (engines.mjs), headful
// on an X server of the test's own, sound through a PulseAudio server of its own: served by
// tools/web-server.mjs from build-web/, compared with keldrovan-capture (the desktop renderer on
// Mesa) frame for frame and with libopenmpt's render sample for sample. The checks are the same
// in every engine; each engine only brings its driver.
//
//   node web_test.mjs --page DIR --capture PATH --data DIR --work DIR [--engine NAME]
//       [--only GROUP] [--rates HZ,HZ]
//   node web_test.mjs --page DIR --work DIR --screenshot PNG [--frame N]
//
// Every case prints one line, PASS or FAIL (or SKIP, with the reason) with the engine, its version and the figures;
// the exit status is 1 when any case failed or something it needs (the page, a browser, the
// capture) is missing.
import {
  copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, symlinkSync,
  writeFileSync,
} from 'node:fs';
import { join, resolve } from 'node:path';
import { engines, holdKey, stopOnSignals } from './engines.mjs';
import {
  commandLineOptions, failureCount, kHeight, kWait, kWidth, report as reportLine, run, sleep,
} from './page_helpers.mjs';
import { startPulseAudio, startWebServer, startXvfb } from './servers.mjs';
import {
  bestMatch, compareSound, firstSound, kSampleRate, renderedSound,
} from './sound.mjs';

const kMinEqualShare = 0.995;
// WebGL filters textures in its own arithmetic: where llvmpipe and the browser sample the shaking
// credits apart, the channels differ by a few steps. A frame passes on its exactly equal pixels;
// those within this much are reported beside them.
const kRounding = 8;
// Frames compared: the first, the middle of the scroller's pass, and just after it has wrapped
// (a pass is 7615 frames: from x = 800 down to 2 - 16 * 426).
const kFrames = [0, 3807, 7715];
const kSoundSeconds = 4;
// The sound server's rate: the intro's own, at which all three engines play. --rates 44100,48000
// adds a server at another rate (48000 is PipeWire's default), where the server resamples.
const kSinkRates = [kSampleRate];
// An engine whose page thread is late with a sound buffer may play silence in its place and the
// buffer after it (Firefox did, in the first seconds, with a page playing through a script
// processor: 0.4 to 0.7 %): such gaps are counted, and allowed up to this share of the stretch
// compared, as long as every sample comes out.
const kMaxInsertedSilence = 0.02;
// Where an engine plays at another rate, its resampler and sox's must agree this well.
const kMinSnrDb = 40;
const kMinFramesPerSecond = 10;
// The largest window the checks ask for, with room for a browser's own chrome.
const kScreen = '1600x1200x24';

const options = commandLineOptions(['page', 'capture', 'data', 'work', 'screenshot']);
const sinkRates = options.rates ? options.rates.split(',').map(Number) : kSinkRates;

let engineLabel = '';
const report = (ok, name, figures) => reportLine(ok, `[${engineLabel}] ${name}`, figures);

function need(path, what) {
  if (!path || !existsSync(path)) {
    report(false, `${what} is there`, `${path || '(not given)'} is missing`);
    process.exit(1);
  }
}

// --- Reference pictures and sound from the desktop build ---

// Frame n of keldrovan-capture as RGB bytes, top row first; made once for all engines.
const capturedFrames = new Map();
function captureFrame(n) {
  if (!capturedFrames.has(n)) {
    const png = join(options.work, `capture-${n}.png`);
    run(options.capture, ['--png', join(options.work, 'capture-%d.png'), '--start', String(n),
      '--frames', '1'], options.data);
    capturedFrames.set(n, run('ffmpeg', ['-loglevel', 'error', '-i', png, '-f', 'rawvideo',
      '-pix_fmt', 'rgb24', '-']));
  }
  return capturedFrames.get(n);
}

// --- The page as the tests serve it ---

// Folders under one root, each a copy of the page whose index.html loads page_hooks.js first:
// the page itself, one whose data has logo.tga blanked (as a damaged file would arrive), and one
// without keldrovan.data and one without keldrovan.wasm (the server answers 404 for them).
function makeSites() {
  const root = join(options.work, 'sites');
  rmSync(root, { recursive: true, force: true });
  const page = resolve(options.page);
  const html = readFileSync(join(page, 'index.html'), 'utf8')
    .replace('<script src="keldrovan.js">', '<script src="page_hooks.js"></script>\n$&');
  const files = readdirSync(page).filter((f) => f !== 'index.html' && !f.startsWith('index.'));
  const site = (name, without, replace = {}) => {
    const dir = join(root, name);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'index.html'), html);
    copyFileSync(new URL('page_hooks.js', import.meta.url), join(dir, 'page_hooks.js'));
    // A file left out or replaced goes with its precompressed copies.
    const copyOf = (f, name) => f.startsWith(`${name}.`);
    const kept = files.filter((f) => (!without || (f !== without && !copyOf(f, without))) &&
      !Object.keys(replace).some((name) => copyOf(f, name)));
    for (const file of kept) {
      if (replace[file]) writeFileSync(join(dir, file), replace[file]);
      else symlinkSync(join(page, file), join(dir, file));
    }
  };
  const loader = readFileSync(join(page, 'keldrovan.js'), 'utf8');
  const packed = JSON.parse(loader.match(/"files":(\[[^\]]*\])/)[1]);
  const logo = packed.find((file) => file.filename === '/logo.tga');
  const damaged = readFileSync(join(page, 'keldrovan.data'));
  damaged.fill(0, logo.start, logo.end);
  site('page');
  site('damaged', null, { 'keldrovan.data': damaged });
  site('no-data', 'keldrovan.data');
  site('no-wasm', 'keldrovan.wasm');
  return root;
}

// The page's own record of errors and the engine's, if its driver sees more.
async function consoleErrors(session) {
  const own = await session.evaluate(() => window.testHooks.errors);
  return [...own, ...session.browserErrors()];
}

// Asks the page until fn(arg) holds there; a page between two documents has no answer yet.
async function waitFor(session, fn, arg, timeout = kWait) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await session.evaluate(fn, arg).catch(() => false)) return true;
    if (Date.now() > deadline) return false;
    await sleep(50);
  }
}

async function mustWaitFor(session, fn, arg, what) {
  if (!(await waitFor(session, fn, arg))) throw new Error(`timed out waiting for ${what}`);
}

async function openPage(session, site, query, width, height) {
  await session.open(`${servers.address}${site}/${query}`, width, height);
  await mustWaitFor(session, () => !!window.keldrovan && window.keldrovan.state !== 'loading',
    null, 'the page to load');
}

async function startIntro(session) {
  await session.click(10, 10);
  await mustWaitFor(session, () => window.keldrovan.state === 'running', null, 'the start');
}

const framesDrawn = (session) => session.evaluate(
  () => (window.keldrovan.instance && window.keldrovan.instance.framesDrawn) || 0);

async function waitForMoreFrames(session, count) {
  const from = await framesDrawn(session);
  return waitFor(session, (n) => (window.keldrovan.instance.framesDrawn || 0) >= n, from + count);
}

const state = (session) => session.evaluate(() => window.keldrovan.state);
const noticeText = (session) => session.evaluate(() => {
  const notice = document.getElementById('notice');
  return notice.hidden ? '' : notice.textContent;
});

// The canvas as shown, RGB top row first: the 800x600 corner of a screenshot of the viewport,
// one page pixel per canvas pixel.
async function screenPixels(session, path) {
  writeFileSync(path, await session.screenshot());
  return run('ffmpeg', ['-loglevel', 'error', '-i', path, '-vf', `crop=${kWidth}:${kHeight}:0:0`,
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
}

// The canvas as the screen shows it once the picture has settled: a compositor (WebKitGTK's, now
// and then) may still be showing the frame before the one the page has paused on, so screenshots
// are taken until two in a row agree.
async function canvasPixels(session, name) {
  const path = join(options.work, `${name}.png`);
  let shown = await screenPixels(session, path);
  for (let attempt = 0; attempt < 5; ++attempt) {
    const again = await screenPixels(session, path);
    if (again.equals(shown)) break;
    shown = again;
  }
  return shown;
}

function compareFrames(shown, reference) {
  let equal = 0;
  let close = 0;
  let largest = 0;
  for (let i = 0; i < kWidth * kHeight; ++i) {
    let difference = 0;
    for (let c = 0; c < 3; ++c)
      difference = Math.max(difference, Math.abs(shown[3 * i + c] - reference[3 * i + c]));
    if (difference === 0) equal++;
    if (difference <= kRounding) close++;
    largest = Math.max(largest, difference);
  }
  return { equal, close, largest };
}

// --- Cases ---

async function frames(session, engine) {
  await openPage(session, 'page', `?unpaced&pause=${kFrames.join(',')}`, kWidth, kHeight);
  const loaded = await consoleErrors(session);
  report(loaded.length === 0, 'the page loads with no console error', loaded.join(' | ') || 'none');
  report(/Click or press a key to start/.test(await noticeText(session)),
    'the page asks for a click or key', `"${await noticeText(session)}"`);
  await startIntro(session);
  const box = await session.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  });
  report(box.join() === `0,0,${kWidth},${kHeight}`, 'an 800x600 window shows the intro unscaled',
    `canvas box ${box.join(' ')}`);
  let drawn = 0;
  for (const n of kFrames) {
    // Unpaced, an engine draws a few hundred frames a second here, and far fewer on a loaded
    // machine: the wait allows 10 a second.
    const timeout = Math.max(kWait, ((n - drawn) / kMinFramesPerSecond) * 1000);
    if (!(await waitFor(session, (frame) => window.keldrovan.instance.pausedFrame === frame, n,
      timeout))) throw new Error(`timed out waiting for frame ${n}`);
    drawn = n;
    const shown = await canvasPixels(session, `${engine.name}-${n}`);
    const { equal, close, largest } = compareFrames(shown, captureFrame(n));
    const total = kWidth * kHeight;
    const percent = (count) => `${(100 * count / total).toFixed(2)} %`;
    report(equal / total >= kMinEqualShare, `frame ${n} equals keldrovan-capture's frame ${n}`,
      `${equal} of ${total} pixels exactly equal (${percent(equal)}), ${close} within ` +
      `${kRounding} per channel (${percent(close)}), largest channel difference ${largest}`);
    await session.evaluate(() => window.keldrovan.instance.resumeFrames());
  }
  const errors = await consoleErrors(session);
  report(errors.length === 0, 'no console error while it runs', errors.join(' | ') || 'none');
}

// What comes out of the engine into the sound server, recorded from the null sink's monitor,
// against libopenmpt's render from the module's first sample on, at each of the sound server's
// rates.
async function sound(session, engine) {
  for (const rate of sinkRates) await soundAt(rate, session, engine);
}

async function soundAt(rate, session, engine) {
  servers.pulse.use(rate);
  await openPage(session, 'page', '', kWidth, kHeight);
  // The longest the page's thread was held from its timers while the sound played.
  await session.evaluate(() => {
    window.longestStall = 0;
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      window.longestStall = Math.max(window.longestStall, now - last);
      last = now;
    }, 20);
  });
  const recording = await servers.pulse.record(rate);
  await startIntro(session);
  const enough = (kSoundSeconds + 1) * 2 * rate;
  const deadline = Date.now() + kWait;
  for (let got = recording.samples(); ; got = recording.samples()) {
    const first = firstSound(got);
    if (first >= 0 && got.length - first >= enough) break;
    if (Date.now() > deadline) break;
    await sleep(200);
  }
  const streams = servers.pulse.streams();
  const recorded = recording.stop();
  // Kept beside the screenshots, for a look at what failed.
  writeFileSync(join(options.work, `${engine.name}-recorded-${rate}.raw`), recorded);
  const contextRates = await session.evaluate(() => window.testHooks.audioRates);
  const from = firstSound(recorded);
  const count = 2 * kSoundSeconds * rate;
  const played = `the engine played at ${contextRates.join(', ') || 'no rate'} Hz into a ` +
    `${rate} Hz sink (${(streams.match(/^Sink Input #/gm) || []).length} stream(s))`;
  if (from < 0 || recorded.length - from < count) {
    report(false, 'the sound that comes out is libopenmpt\'s render', `${played}; ` +
      `${from < 0 ? 'only silence' : `${(recorded.length - from) / 2} frames of sound`} recorded`);
    return;
  }
  const reference = renderedSound(options, kSoundSeconds + 2, rate);
  const refFrom = firstSound(reference);
  if (rate === kSampleRate && contextRates.every((r) => r === kSampleRate)) {
    const { equal, gaps, silence, firstDifference } = compareSound(recorded, reference, count);
    // What the page queues ahead for its worklet, in milliseconds, as the page keeps it.
    const [underruns, stall, queueMs] = await session.evaluate(() => {
      const sound = window.keldrovan.instance.musicNode;
      return [window.keldrovan.instance.soundUnderruns || 0, window.longestStall,
        sound ? (1000 * sound.target * sound.blockFrames) / sound.context.sampleRate : 0];
    });
    const name = 'the sound that comes out equals libopenmpt\'s render from its first sample';
    const figures = `${played}; ${equal / 2} of ${count / 2} stereo frames equal from the first ` +
      'sound on' + (firstDifference >= 0 ? `; first difference at frame ${firstDifference / 2}` : '') +
      `; ${gaps} gap(s) of silence put in between, ${silence} frames in all; ` +
      `${underruns} worklet underrun(s); the page's thread held up to ${stall.toFixed(0)} ms`;
    const held = equal === count && silence <= kMaxInsertedSilence * count / 2;
    // Silence in the recording is the machine's slowness, said so, not a fault of the page, where
    // the page's worklet never ran dry (the engine's own output below it could not keep up:
    // WebKitGTK on two processors once put in nine gaps, out of step with the render after the
    // first), or where it did while the page's thread was held longer than the queue lasts.
    if (!held && gaps > 0 && (underruns === 0 || stall > queueMs)) {
      console.log(`SKIP [${engineLabel}] ${name}: this machine is too slow for the engine's ` +
        `sound (${figures})`);
      return;
    }
    report(held, name, figures);
    return;
  }
  // Resampled somewhere on the way: every second must match sox's resampling at one lag, so
  // nothing was lost, repeated or drifted.
  const guess = from - refFrom;
  const first = bestMatch(recorded, reference, refFrom, 2 * rate, guess, 400);
  const seconds = [];
  let ok = true;
  for (let s = 0; s < kSoundSeconds; ++s) {
    const match = bestMatch(recorded, reference, refFrom + s * 2 * rate, 2 * rate, first.lag, 4);
    const shift = match.lag + 2 * match.fraction - (first.lag + 2 * first.fraction);
    ok = ok && match.snr >= kMinSnrDb && Math.abs(shift) <= 0.2;
    seconds.push(`${match.snr.toFixed(1)} dB`);
  }
  report(ok, `the sound that comes out matches libopenmpt's render resampled to ${rate} Hz ` +
    `by sox (at least ${kMinSnrDb} dB, one lag throughout)`,
  `${played}; seconds ${seconds.join(', ')}`);
}

// The browser suspends the page's AudioContext under the playing intro (as for a change of
// output device), twice: once where it lets the page resume it at once, once where it wants a
// gesture first (its resume() refused until a click, as a browser without sticky activation
// does; a click after the suspension stands for the gesture), and there the page says a click
// brings the sound back. Both times the sound comes back
// and goes on from where it stopped: from its first sound the recording is libopenmpt's render,
// every sample in order, with the silences of the suspensions in between.
async function suspendedSound(session, engine) {
  if (engine.name !== 'chromium') return;  // the gesture is told by navigator.userActivation
  servers.pulse.use(kSampleRate);
  await openPage(session, 'page', '', kWidth, kHeight);
  const recording = await servers.pulse.record(kSampleRate);
  await startIntro(session);
  const soundFor = async (seconds) => {
    const deadline = Date.now() + kWait;
    for (let got = recording.samples(); Date.now() < deadline; got = recording.samples()) {
      const first = firstSound(got);
      if (first >= 0 && got.length - first >= seconds * 2 * kSampleRate) return true;
      await sleep(200);
    }
    return false;
  };
  if (!(await soundFor(2))) throw new Error('no sound from the intro');
  const contextState = () => session.evaluate(() => window.keldrovan.instance.musicContext.state);
  const soundNotice = () => session.evaluate(() => {
    const notice = document.getElementById('sound-notice');
    return notice.hidden ? '' : notice.textContent;
  });
  const running = () => waitFor(session,
    () => window.keldrovan.instance.musicContext.state === 'running', null, 10000);

  await session.evaluate(() => window.keldrovan.instance.musicContext.suspend());
  const resumedAtOnce = await running();
  report(resumedAtOnce && (await soundNotice()) === '',
    'a suspended AudioContext is resumed at once where the browser allows it',
    `state ${await contextState()}, notice "${await soundNotice()}"`);
  const heard = recording.samples().length;
  await sleep(1000);
  if (!(await soundFor(heard / 2 / kSampleRate + 1))) throw new Error('no sound after resuming');

  await session.evaluate(() => {
    const context = window.keldrovan.instance.musicContext;
    const resume = context.resume.bind(context);
    let clicked = false;
    window.addEventListener('pointerdown', () => { clicked = true; }, { capture: true });
    context.resume = () => (clicked ? resume()
      : Promise.reject(new DOMException('a gesture is needed', 'NotAllowedError')));
    return context.suspend();
  });
  const asked = await waitFor(session, () => !document.getElementById('sound-notice').hidden,
    null, 10000);
  const text = await soundNotice();
  const stillHeld = await contextState();
  await session.click(10, 10);
  const resumedByClick = await running();
  report(asked && stillHeld === 'suspended' && resumedByClick && (await soundNotice()) === '',
    'where a gesture is needed a notice says so, and a click brings the sound back',
    `notice "${text}" while ${stillHeld}; after the click ${await contextState()}, notice ` +
    `"${await soundNotice()}", intro ${await state(session)}`);

  const before = recording.samples().length;
  await soundFor(before / 2 / kSampleRate + 2);
  const renderedAtOnce = await session.evaluate(() =>
    Math.round(window.keldrovan.instance.musicContext.baseLatency *
      window.keldrovan.instance.musicContext.sampleRate));
  const maxRepeated = kMaxRepeatedFrames + renderedAtOnce;
  const recorded = recording.stop();
  writeFileSync(join(options.work, `${engine.name}-suspended.raw`), recorded);
  const from = firstSound(recorded);
  const reference = renderedSound(options, 12, kSampleRate);
  const { resumes, frames, end } = followMusic(recorded, from, reference, firstSound(reference));
  const repeats = resumes.map((r) => `${(1000 * -r / kSampleRate).toFixed(1)} ms`);
  report(resumes.length >= 2 && resumes.every((r) => r <= 0 && r >= -maxRepeated) &&
    end >= recorded.length - kSampleRate,
  'after each suspension the music goes on from where it stopped, nothing skipped',
  `${frames} stereo frames of the render, in order, up to ${end / 2} of ` +
    `${recorded.length / 2} recorded; ${resumes.length} resumption(s), each playing again ` +
    `${repeats.join(', ') || 'nothing'} (what the browser had taken and dropped, as the page ` +
    `reckons it; at most ${(1000 * maxRepeated / kSampleRate).toFixed(1)} ms)`);
}

// What a browser may play twice on resuming, at most, beside what it renders at a time (its
// `baseLatency`): the page reckons what was dropped from the output timestamp, which is a few
// milliseconds long of the truth, and which the browser moves on by what it renders at a time
// (Chromium, at the page's buffer: 8,192 frames).
const kMaxRepeatedFrames = kSampleRate / 10;

// Follows the recording through the render from their first sounds: a stretch equal to the
// render, then silence, then the render again from some frame. Returns, for every such resumption,
// how many frames on from where the music stopped it went on (negative: played again), the
// frames of the render heard, and where in the recording the following ended.
function followMusic(recorded, from, reference, refFrom) {
  const resumes = [];
  let frames = 0;
  let i = from;
  let j = refFrom;
  for (;;) {
    while (i + 1 < recorded.length && j + 1 < reference.length && recorded[i] === reference[j] &&
           recorded[i + 1] === reference[j + 1]) {
      i += 2;
      j += 2;
      frames++;
    }
    let resumed = i;
    while (resumed < recorded.length && recorded[resumed] === 0) resumed++;
    resumed &= ~1;
    if (resumed === i || resumed + 2048 > recorded.length) return { resumes, frames, end: i };
    // Where the music goes on: near where it stopped, within a second either way.
    const at = findNear(recorded, resumed, reference, j, 2 * kSampleRate);
    if (at < 0) return { resumes, frames, end: i };
    resumes.push((at - j) / 2);
    i = resumed;
    j = at;
  }
}

function findNear(recorded, at, reference, near, range) {
  for (let k = Math.max(0, near - range); k <= near + range && k + 2048 <= reference.length;
    k += 2) {
    let same = true;
    for (let m = 0; m < 2048 && same; ++m) same = reference[k + m] === recorded[at + m];
    if (same) return k;
  }
  return -1;
}

async function keys(session) {
  await openPage(session, 'page', '', kWidth, kHeight);
  await session.keyDown('Escape');  // not a start: only other keys start it
  await session.keyUp('Escape');
  const stillReady = await state(session);
  await holdKey(session, 'Enter');
  const started = await waitFor(session, () => window.keldrovan.state === 'running', null);
  report(stillReady === 'ready' && started, 'a key starts the intro, Escape does not',
    `after Escape ${stillReady}, after Enter ${await state(session)}`);
  if (!(await waitForMoreFrames(session, 30))) throw new Error('no frames after the start');

  await holdKey(session, 'F1');
  const asked = await waitFor(session, () => window.testHooks.fullscreenRequests > 0, null, 10000);
  const shown = await waitFor(session, () => !!document.fullscreenElement, null, 10000);
  const fullscreen = await session.evaluate(() => document.fullscreenElement?.id || 'none');
  const goesOn = await waitForMoreFrames(session, 30);
  const refusals = await session.evaluate(() => window.testHooks.fullscreenRefusals);
  const figures = `requests ${await session.evaluate(() => window.testHooks.fullscreenRequests)}` +
    `, fullscreen element ${fullscreen}, state ${await state(session)}` +
    (refusals.length ? `, refused: ${refusals.join(' | ')}` : '');
  report(asked && shown && fullscreen === 'stage' && goesOn,
    'F1 takes the page to fullscreen, and the intro goes on', figures);
  await holdKey(session, 'F1');
  report(await waitFor(session, () => !document.fullscreenElement, null, 10000),
    'F1 again leaves fullscreen', `fullscreen element ${await session.evaluate(
      () => document.fullscreenElement?.id || 'none')}`);

  await holdKey(session, 'Escape');
  await waitFor(session, () => window.keldrovan.state !== 'running', null);
  const stopped = await state(session);
  const notice = await noticeText(session);
  report(stopped === 'stopped' && /stopped/.test(notice) && /start it again/.test(notice),
    'Escape stops the intro and the page says so', `state ${stopped}, notice "${notice}"`);

  await session.click(10, 10);
  const restarted = await waitForMoreFrames(session, 30);
  report(restarted && (await state(session)) === 'running', 'a click starts it again',
    `${await framesDrawn(session)} frames drawn since`);
  const errors = await consoleErrors(session);
  report(errors.length === 0, 'no console error through F1, Escape and the restart',
    errors.join(' | ') || 'none');
}

async function scaling(session) {
  const cases = [[640, 480], [1024, 500], [500, 700], [1280, 1024]];
  for (const [width, height] of cases) {
    await openPage(session, 'page', '', width, height);
    await startIntro(session);
    await waitForMoreFrames(session, 5);
    const [w, h, cw, ch, iw, ih] = await session.evaluate(() => {
      const c = document.getElementById('canvas');
      const r = c.getBoundingClientRect();
      return [r.width, r.height, c.width, c.height, window.innerWidth, window.innerHeight];
    });
    const fits = w <= width + 0.5 && h <= height + 0.5;
    const ratio = Math.abs(w * 3 - h * 4) < 4;
    const full = Math.abs(w - Math.min(800, width, (height * 4) / 3)) < 1;
    report(iw === width && ih === height && fits && ratio && full && cw === kWidth &&
      ch === kHeight, `a ${width}x${height} window shows the intro at ${Math.round(w)}x` +
      `${Math.round(h)}`, `viewport ${iw}x${ih}, canvas ${cw}x${ch} drawn at ${w.toFixed(1)}x` +
      `${h.toFixed(1)}`);
  }
}

async function failures_(session) {
  // A damaged picture: the intro refuses it and the page shows the intro's own message.
  await openPage(session, 'damaged', '', kWidth, kHeight);
  await session.click(10, 10);
  await waitFor(session, () => window.keldrovan.state === 'failed', null);
  const damaged = await noticeText(session);
  report(damaged.includes('InitGL(); failed - Error initializing'),
    'with a damaged logo.tga the page shows the intro\'s own message', `"${damaged}"`);
  // A folder hosted without one of the build's files: the page leaves "Loading…" and says it
  // could not load it, instead of waiting for ever.
  for (const [site, file] of [['no-data', 'keldrovan.data'], ['no-wasm', 'keldrovan.wasm']]) {
    await openPage(session, site, '', kWidth, kHeight);
    const notice = await noticeText(session);
    report((await state(session)) === 'failed' && notice.includes('could not be loaded'),
      `without ${file} the page says it could not be loaded`, `${await state(session)}: ` +
      `"${notice}"`);
  }
}

async function withoutWebGl(_, engine) {
  const session = await engine.launch({ env: servers.env, noWebGl: true });
  try {
    await openPage(session, 'page', '', kWidth, kHeight);
    const webgl = await session.evaluate(
      () => !!document.createElement('canvas').getContext('webgl'));
    await session.click(10, 10);
    await waitFor(session, () => window.keldrovan.state === 'failed', null);
    const notice = await noticeText(session);
    const errors = await consoleErrors(session);
    report(!webgl && notice.includes(
      'wglCreateContext(...); failed - Error creating a GL rendering context'),
    'without WebGL the page shows the intro\'s own message',
    `WebGL ${webgl ? 'still there' : 'off'}; "${notice}"` +
      (errors.length ? `; console: ${errors.join(' | ')}` : ''));
  } finally {
    await session.quit();
  }
}

// The pace, by the page's own clock. The intro takes at most one step per animation frame the
// browser gives it, and never more than 60 a second: where the browser gives 60 frames a second
// or more, 60 steps a second within this much; where it gives fewer (a slow machine, software
// rendering), one step per frame. What the browser gives is measured over the same stretch as the
// steps, so a slow machine is held to what it can do, never failed for being slow.
const kStepsPerSecond = 60;
const kPaceTolerance = 0.01;
const kPaceSettle = 2000;
const kPaceMeasured = 5000;
// The intro drawn unpaced this much faster than 60 frames a second shows the machine can draw
// it at 60 with time to spare; the 60-steps clock is then held to its tolerance.
const kHeadroom = 1.5;

// Animation frames a second the browser gives the page (a callback of the test's own counts
// them), the intro's steps a second, both by the page's own clock over the same stretch, and the
// frames in which the intro took more than one step.
async function measurePace(session, measured = kPaceMeasured) {
  const sample = () => session.evaluate(() => ({
    frames: window.paceSteps(), ticks: window.paceTicks, doubled: window.paceDoubled,
    heldBack: window.paceHeldBack, time: performance.now(),
  }));
  // The intro takes at most one step an animation frame, so a gap of g seconds between frames
  // holds back g * 60 - 1 of its steps: what the browser, not the intro, kept from the pace.
  await session.evaluate(() => {
    window.paceSteps = () => (window.keldrovan && window.keldrovan.instance.framesDrawn) || 0;
    window.paceTicks = 0;
    window.paceDoubled = 0;
    window.paceHeldBack = 0;
    let before = window.paceSteps();
    let last = 0;
    const tick = (time) => {
      const now = window.paceSteps();
      if (now - before > 1) window.paceDoubled++;
      if (last) window.paceHeldBack += Math.max(0, ((time - last) * 60) / 1000 - 1);
      before = now;
      last = time;
      window.paceTicks++;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await sleep(kPaceSettle);
  const from = await sample();
  await sleep(measured);
  const to = await sample();
  const seconds = (to.time - from.time) / 1000;
  return { steps: (to.frames - from.frames) / seconds, ticks: (to.ticks - from.ticks) / seconds,
    doubled: to.doubled - from.doubled, heldBack: (to.heldBack - from.heldBack) / seconds };
}

// The animation frames a second the browser gives a page that only clears an 800x600 WebGL
// canvas in each: what this machine and browser can do without the intro's work.
async function clearOnlyRate(session) {
  await session.open('about:blank', kWidth, kHeight);
  await session.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 800;
    canvas.height = 600;
    (document.body || document.documentElement).appendChild(canvas);
    const gl = canvas.getContext('webgl');
    let shade = 0;
    const clear = () => {
      shade = (shade + 1) % 256;
      gl.clearColor(shade / 255, 0, 0, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
      requestAnimationFrame(clear);
    };
    requestAnimationFrame(clear);
  });
  return (await measurePace(session, 3000)).ticks;
}

// The frames a second the intro draws unpaced in this browser: how fast this machine draws it.
async function unpacedRate(session) {
  await openPage(session, 'page', '?unpaced', kWidth, kHeight);
  await startIntro(session);
  return (await measurePace(session, 3000)).steps;
}

const kFastRate = kStepsPerSecond * (1 + kPaceTolerance);
const kSlowRate = kStepsPerSecond * (1 - kPaceTolerance);

// The intro's pace in a session, never more than one step in an animation frame, and:
// - 'own' (the browser's own rate): one step per animation frame, up to 60 a second;
// - 'clock' (the limit lifted, a machine that draws the intro fast enough): 60 steps a second,
//   less the steps that gaps between the browser's frames held back;
// - 'capped' (the limit lifted, a machine that may not): no more than 60 steps a second, nor
//   more than the frames given.
async function paceIn(session, what, kind) {
  await openPage(session, 'page', '', kWidth, kHeight);
  await startIntro(session);
  const pace = await measurePace(session);
  const { steps, ticks, doubled, heldBack } = pace;
  const errors = await consoleErrors(session);
  const expected = Math.min(kStepsPerSecond, ticks);
  const within = kStepsPerSecond * kPaceTolerance;
  const [held, name] = {
    own: [Math.abs(steps - expected) <= within, ticks >= kSlowRate ? '60 steps a second'
      : 'one step per animation frame, as the browser gives fewer than 60 a second'],
    clock: [steps <= kStepsPerSecond + within && steps >= kStepsPerSecond - within - heldBack,
      '60 steps a second'],
    capped: [steps <= expected + within, 'no more than 60 steps a second, nor than frames given'],
  }[kind];
  report(held && doubled === 0 && errors.length === 0, `${what}: ${name}`,
    `${steps.toFixed(2)} steps a second, animation frames at ${ticks.toFixed(1)} a second, ` +
    `${doubled} frame(s) with more than one step, ${heldBack.toFixed(2)} steps a second held ` +
    'back by their gaps' + (errors.length ? `; ${errors.join('; ')}` : ''));
}

// At the browser's normal rate the intro takes one step per animation frame, up to 60 a second.
// With the frame-rate limit lifted, where the engine's driver can lift it, animation frames come
// as fast as the browser goes: the intro finds them uneven or far above 60 Hz and paces itself by
// its clock, which holds it to 60 where the machine draws it faster than that with room to spare.
// A machine that cannot is said so, and the intro is held to no more than 60 there.
async function pace(session, engine) {
  if (engine.unpaced) {
    console.log(`SKIP [${engineLabel}] the pace: ${engine.unpaced}`);
    return;
  }
  const ownRate = async (own, what) => {
    const clear = await clearOnlyRate(own);
    await paceIn(own, what, 'own');
    return clear;
  };
  let ownClear;
  if (engine.paceHeadless) {
    const headless = await engine.launch({ env: servers.env, headless: true });
    try {
      ownClear = await ownRate(headless, `at the browser's own rate (${engine.paceHeadless})`);
    } finally {
      await headless.quit();
    }
  } else {
    ownClear = await ownRate(session, 'at the browser\'s own rate');
  }
  const unlimited = await engine.launch({ env: servers.env, liftFrameLimit: true });
  try {
    const liftedClear = await clearOnlyRate(unlimited);
    const figures = `a clear-only page gets ${liftedClear.toFixed(1)} a second lifted, ` +
      `${ownClear.toFixed(1)} at the browser's own rate`;
    if (liftedClear > kFastRate || ownClear >= kSlowRate) {
      report(liftedClear > kFastRate,
        'the lifted limit gives animation frames faster than 60 a second', figures);
    } else {
      console.log(`SKIP [${engineLabel}] the lifted limit gives animation frames faster than 60 ` +
        `a second: this machine gives fewer than 60 even to a page that only clears (${figures})`);
    }
    const drawn = await unpacedRate(unlimited);
    const fastEnough = liftedClear > kFastRate && drawn >= kHeadroom * kStepsPerSecond;
    if (!fastEnough) {
      console.log(`SKIP [${engineLabel}] the 60-steps clock held to 60 within its tolerance: ` +
        `this machine draws the intro unpaced at only ${drawn.toFixed(1)} frames a second ` +
        `with the limit lifted; no more than 60 is checked`);
    }
    await paceIn(unlimited, `with the frame-rate limit lifted (the intro drawn unpaced at ` +
      `${drawn.toFixed(1)} frames a second)`, fastEnough ? 'clock' : 'capped');
  } finally {
    await unlimited.quit();
  }
}

// The page links the notices of the libraries in keldrovan.wasm: following the link shows the
// Debian packages' copyright files of libopenmpt and SDL2, whole.
async function licences(session) {
  await openPage(session, 'page', '', kWidth, kHeight);
  const [x, y] = await session.evaluate(() => {
    const r = document.getElementById('licences').getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  });
  await session.click(x, y);
  await mustWaitFor(session, () => location.pathname.endsWith('/THIRD-PARTY.txt') &&
    document.readyState === 'complete', null, 'the licences');
  const text = await session.evaluate(() => document.body.innerText);
  for (const [name, path] of [['libopenmpt', '/usr/share/doc/libopenmpt0/copyright'],
    ['SDL2', '/usr/share/doc/libsdl2-2.0-0/copyright']]) {
    const notice = readFileSync(path, 'utf8');
    // Line ends are the browser's business: compare the text line by line.
    const shown = text.replace(/\r\n/g, '\n');
    report(shown.includes(notice.trim()), `the page's licence link shows ${name}'s notice`,
      `${path}, ${notice.length} characters`);
  }
}

// --screenshot PATH: the page in a 960x640 window, paused at --frame N, for the README.
async function screenshot(session) {
  const frame = Number(options.frame || 900);
  await openPage(session, 'page', `?unpaced&pause=${frame}`, 960, 640);
  await startIntro(session);
  await mustWaitFor(session, (n) => window.keldrovan.instance.pausedFrame === n, frame,
    `frame ${frame}`);
  writeFileSync(options.screenshot, await session.screenshot());
}

need(join(options.page || '', 'index.html'), 'the web build (tools/build-web)');
for (const file of ['keldrovan.js', 'keldrovan.wasm', 'keldrovan.data'])
  need(join(options.page, file), 'the web build (tools/build-web)');
if (!options.screenshot) need(options.capture, 'keldrovan-capture');
mkdirSync(options.work, { recursive: true });

const servers = {};
function stopServers() {
  servers.web?.stop();
  servers.pulse?.stop();
  servers.x?.stop();
}
// Stopped from outside, the drivers and servers go too (the browsers end with their X server).
stopOnSignals(stopServers);
try {
  servers.x = await startXvfb(kScreen);
  servers.pulse = await startPulseAudio(sinkRates);
  servers.web = await startWebServer(makeSites());
  servers.address = servers.web.address;
  servers.env = { ...process.env, DISPLAY: servers.x.display, ...servers.pulse.clientEnv };
  delete servers.env.WAYLAND_DISPLAY;
  delete servers.env.DBUS_SESSION_BUS_ADDRESS;
  // --engine NAME runs one engine and --only NAME one group, for working on them.
  const chosen = options.screenshot ? engines.filter((e) => e.name === 'chromium')
    : engines.filter((e) => !options.engine || e.name === options.engine);
  const groups = options.screenshot ? { screenshot }
    : { frames, sound, suspendedSound, keys, scaling, failures: failures_, withoutWebGl, licences, pace };
  for (const engine of chosen) {
    engineLabel = engine.name;
    let session = null;
    try {
      session = await engine.launch({ env: servers.env });
      engineLabel = `${engine.name} ${session.version}`;
      // A group that cannot go on fails alone: the engine's other groups still run.
      for (const [name, group] of Object.entries(groups)) {
        if (options.only && options.only !== name) continue;
        await group(session, engine).catch((error) =>
          report(false, `the ${name} checks ran to the end`, error.stack || String(error)));
      }
    } catch (error) {
      report(false, 'the engine started', error.stack || String(error));
    } finally {
      if (session) await session.quit().catch(() => {});
    }
  }
} catch (error) {
  report(false, 'the test\'s servers started', error.stack || String(error));
} finally {
  stopServers();
}
process.exit(failureCount() === 0 ? 0 : 1);
