// page_helpers.mjs -- what the browser checks share: their command line and PASS/FAIL lines,
// running a program, and starting the intro and following its frames in a puppeteer page.
import { spawnSync } from 'node:child_process';
import { resolve } from 'node:path';

export const kChromium = '/usr/bin/chromium';
// What every Chromium of the checks starts with: WebGL in software, nothing fetched by the
// browser for itself, sound only after a gesture (as a visitor's browser), the given profile.
export function chromiumFlags(profile) {
  const flags = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic', '--autoplay-policy=user-gesture-required',
    `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');  // Chromium's sandbox refuses root
  return flags;
}
// The intro's display, and the window the checks give the page.
export const kWidth = 800;
export const kHeight = 600;
export const kWait = 240000;  // generous: the machine may be loaded

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// --name value pairs; the values of the names in `paths` made absolute, since folders and
// programs are used from elsewhere (the capture is run in its data folder).
export function commandLineOptions(paths = []) {
  const options = {};
  for (let i = 2; i < process.argv.length; i += 2)
    options[process.argv[i].slice(2)] = process.argv[i + 1];
  for (const name of paths) if (options[name]) options[name] = resolve(options[name]);
  return options;
}

let failures = 0;
export function report(ok, name, figures) {
  if (!ok) failures++;
  console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${figures ? ': ' + figures : ''}`);
}

export const failureCount = () => failures;

// Runs a program to its end; its standard output, or an error with what it said on failing.
export function run(command, args, cwd, env) {
  const result = spawnSync(command, args, { cwd, env, maxBuffer: 1 << 30 });
  if (result.status !== 0)
    throw new Error(`${command} ${args.join(' ')} failed: ${String(result.stderr).trim()}`);
  return result.stdout;
}

export async function startIntro(page) {
  await page.mouse.click(10, 10);
  await page.waitForFunction(() => window.keldrovan.state === 'running', { timeout: kWait });
}

export async function framesDrawn(page) {
  return page.evaluate(() => window.keldrovan.instance.framesDrawn || 0);
}

export async function waitForMoreFrames(page, count) {
  const from = await framesDrawn(page);
  await page.waitForFunction((n) => (window.keldrovan.instance.framesDrawn || 0) >= n,
    { timeout: kWait }, from + count);
}

// What look() gives once holds(it) is true, asked every 50 ms (null while it cannot answer). With
// no timeout given, a wait that runs out is an error naming `what`, what the page said last and
// why the looks that failed did (a look that throws all along leaves nothing else to go by);
// with one, it gives what look() answered last (null when it never could).
export async function waitForLook(look, holds, what, timeout = kWait) {
  const deadline = Date.now() + timeout;
  let seen = null;
  let looks = 0;
  let failed = 0;
  let lastFailure = '';
  for (;;) {
    ++looks;
    const now = await look().catch((error) => {
      ++failed;
      lastFailure = error.message || String(error);
      return null;
    });
    seen = now || seen;
    if (seen && holds(seen)) return seen;
    if (Date.now() > deadline) {
      if (timeout !== kWait) return seen;
      const failures = failed ? `; ${failed} of ${looks} looks failed, the last: ${lastFailure}`
        : '';
      throw new Error(`timed out waiting for ${what}: the page says ${JSON.stringify(seen)}` +
        failures);
    }
    await sleep(50);
  }
}
