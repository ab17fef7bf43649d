// engines.mjs -- the browser engines the page is tested in, each behind the same small driver:
// Chromium and Firefox through puppeteer-core (the DevTools protocol and WebDriver BiDi),
// WebKitGTK's MiniBrowser through its WebDriver (plain W3C WebDriver, HTTP and JSON). All run
// headful on the X server given, with the sound server's environment.
//
// launch() gives a session of one window:
//   open(url, width, height)  the page in a viewport of that size
//   evaluate(fn, ...args)     fn's result in the page (a promise is waited for)
//   click(x, y), keyDown(key), keyUp(key)   real input events; key is 'F1', 'Escape' or 'Enter'
//   screenshot()              the viewport as PNG bytes
//   browserErrors()           console errors the engine reports beyond the page's own view
//   browserWarnings()         and its console warnings (the engine's own among them)
//   quit()
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { networkInterfaces, tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { chromiumFlags, kChromium, kWait, sleep } from './page_helpers.mjs';

const drivers = new Set();  // WebKitWebDriver processes still running

// Ends every WebDriver process left, for a test stopped from outside (puppeteer ends its
// browsers itself then).
export function stopDrivers() {
  for (const driver of drivers) driver.kill('SIGTERM');
}

// Stopped from outside (Ctrl+C, a kill), a test ends its browsers' drivers and then its servers.
export function stopOnSignals(stopServers) {
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, () => {
      stopDrivers();
      stopServers();
      process.exit(1);
    });
  }
}

// Holds a key for a frame or more: a press and release in one go would be one drain of the
// intro's queue, which sees the key up again before its idle pass.
export async function holdKey(session, key) {
  await session.keyDown(key);
  await sleep(250);
  await session.keyUp(key);
}

async function puppeteerSession(browser, cleanup) {
  const [page] = await browser.pages();
  let errors = [];
  let warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
    if (message.type() === 'warn' || message.type() === 'warning') warnings.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(error.message));
  return {
    version: await browser.version(),
    async open(url, width, height) {
      errors = [];
      warnings = [];
      await page.setViewport({ width, height });
      await page.goto(url);
    },
    evaluate: (fn, ...args) => page.evaluate(fn, ...args),
    click: (x, y) => page.mouse.click(x, y),
    keyDown: (key) => page.keyboard.down(key),
    keyUp: (key) => page.keyboard.up(key),
    screenshot: async () => Buffer.from(await page.screenshot({ type: 'png' })),
    browserErrors: () => errors,
    browserWarnings: () => warnings,
    async quit() {
      await browser.close();
      cleanup();
    },
  };
}

async function launchChromium({ env, noWebGl, liftFrameLimit, headless = false }) {
  const profile = mkdtempSync(join(tmpdir(), 'keldrovan-chromium-'));
  const args = [...chromiumFlags(profile), '--window-position=0,0'];
  if (noWebGl) args.push('--disable-webgl', '--disable-3d-apis');
  if (liftFrameLimit) args.push('--disable-frame-rate-limit', '--disable-gpu-vsync');
  const browser = await puppeteer.launch({ executablePath: kChromium, args, env,
    headless, defaultViewport: null, protocolTimeout: kWait });
  return puppeteerSession(browser, () => rmSync(profile, { recursive: true, force: true }));
}

async function launchFirefox({ env, noWebGl }) {
  const prefs = {
    // Sound waits for a gesture, as it does for visitors by default.
    'media.autoplay.default': 1,
    // The fullscreen transition animation and warning would hold up the checks.
    'full-screen-api.transition-duration.enter': '0 0',
    'full-screen-api.transition-duration.leave': '0 0',
    'full-screen-api.warning.timeout': 0,
  };
  if (noWebGl) prefs['webgl.disabled'] = true;
  const browser = await puppeteer.launch({ browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr', env, headless: false, defaultViewport: null,
    protocolTimeout: kWait, extraPrefsFirefox: prefs });
  const session = await puppeteerSession(browser, () => {});
  // Firefox takes WebDriver BiDi's key events for no user gesture and refuses them fullscreen
  // ("Fullscreen request denied"): keys (and clicks, below) come from the X server instead
  // (XTEST, through xdotool), as a visitor's keyboard would send them, to the focused Firefox
  // window.
  const xdotool = (...args) => {
    const result = spawnSync('xdotool', args, { env, encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${result.stderr}`);
    return result.stdout.trim();
  };
  const window = xdotool('search', '--onlyvisible', '--pid', String(browser.process().pid))
    .split('\n').pop();
  const xKey = (action, key) => {
    xdotool('windowfocus', '--sync', window);
    xdotool(action, key);
  };
  session.keyDown = (key) => xKey('keydown', key === 'Enter' ? 'Return' : key);
  session.keyUp = (key) => xKey('keyup', key === 'Enter' ? 'Return' : key);
  // Clicks too: a BiDi click into a frame of another site reaches the frame but leaves the focus
  // where it was, so that no key would follow it there, where a visitor's click moves the focus.
  session.click = async (x, y) => {
    const [left, top, scale] = await session.evaluate(
      () => [window.mozInnerScreenX, window.mozInnerScreenY, window.devicePixelRatio]);
    xdotool('windowfocus', '--sync', window);
    xdotool('mousemove', '--sync', String(Math.round((left + x) * scale)),
      String(Math.round((top + y) * scale)), 'click', '1');
  };
  return session;
}

// --- WebKitGTK: W3C WebDriver over HTTP ---

const kMiniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const kKeys = { F1: '\uE031', Escape: '\uE00C', Enter: '\uE007' };

function loopbackAddress() {
  return Object.values(networkInterfaces()).flat()
    .find((face) => face.internal && face.family === 'IPv4').address;
}

function freePort(host) {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, host, () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function launchWebKit({ env, noWebGl }) {
  const host = loopbackAddress();
  const port = await freePort(host);
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, `--host=${host}`],
    { env, stdio: ['ignore', 'ignore', 'inherit'] });
  drivers.add(driver);
  driver.once('exit', () => drivers.delete(driver));
  const base = `http://${host}:${port}`;
  async function call(method, path, body) {
    const response = await fetch(base + path, { method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(kWait) });
    const answer = await response.json();
    if (!response.ok) {
      throw new Error(`WebDriver ${method} ${path}: ${answer.value?.error}: ` +
        `${answer.value?.message}`);
    }
    return answer.value;
  }
  for (let tries = 0; ; ++tries) {
    const ready = await call('GET', '/status').then((status) => status.ready, () => false);
    if (ready) break;
    if (tries > 100 || driver.exitCode !== null) throw new Error('WebKitWebDriver did not start');
    await sleep(100);
  }
  const args = ['--automation'];
  if (noWebGl) args.push('--enable-webgl=false');
  const created = await call('POST', '/session', { capabilities: { alwaysMatch: {
    'webkitgtk:browserOptions': { binary: kMiniBrowser, args } } } });
  const session = `/session/${created.sessionId}`;
  const actions = (list) => call('POST', `${session}/actions`, { actions: list });
  const key = (type, name) => actions([{ type: 'key', id: 'keyboard',
    actions: [{ type, value: kKeys[name] }] }]);
  return {
    version: `${created.capabilities.browserName}/${created.capabilities.browserVersion}`,
    async open(url, width, height) {
      // The window's size is set so that its viewport (the window less any chrome) has the size.
      await call('POST', `${session}/window/rect`, { x: 0, y: 0, width, height });
      for (let tries = 0; tries < 3; ++tries) {
        const [w, h] = await this.evaluate(() => [window.innerWidth, window.innerHeight]);
        if (w === width && h === height) break;
        const rect = await call('GET', `${session}/window/rect`);
        await call('POST', `${session}/window/rect`,
          { width: rect.width + width - w, height: rect.height + height - h });
      }
      await call('POST', `${session}/url`, { url });
    },
    evaluate: (fn, ...args) => call('POST', `${session}/execute/sync`,
      { script: `return (${fn}).apply(null, arguments);`, args }),
    click: (x, y) => actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }]),
    keyDown: (name) => key('keyDown', name),
    keyUp: (name) => key('keyUp', name),
    screenshot: async () => Buffer.from(await call('GET', `${session}/screenshot`), 'base64'),
    // WebDriver has no console of its own: the page's own record is all there is.
    browserErrors: () => [],
    browserWarnings: () => [],
    async quit() {
      await call('DELETE', session).catch(() => {});
      driver.kill('SIGTERM');
    },
  };
}

// `unpaced` says why the pace is not checked in an engine; `paceHeadless` why it is checked in a
// headless window of its own.
export const engines = [
  { name: 'chromium', launch: launchChromium,
    paceHeadless: 'headless: in a window on Xvfb it gets 38 animation frames a second' },
  { name: 'firefox', launch: launchFirefox,
    unpaced: 'not yet measured here: its driver has no way to lift the frame-rate limit' },
  { name: 'webkit', launch: launchWebKit,
    unpaced: 'not yet checked here: MiniBrowser has no setting that lifts its frame-rate limit' },
];
