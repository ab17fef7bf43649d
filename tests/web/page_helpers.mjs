// page_helpers.mjs -- what the browser checks share: their command line and PASS/FAIL lines, the
// page's own web server, and starting the intro and following its frames in a puppeteer page.
import { spawn } from 'node:child_process';

export const kChromium = '/usr/bin/chromium';
// The intro's display, and the window the checks give the page.
export const kWidth = 800;
export const kHeight = 600;
export const kWait = 240000;  // generous: the machine may be loaded

// --name value pairs.
export function commandLineOptions() {
  const options = {};
  for (let i = 2; i < process.argv.length; i += 2)
    options[process.argv[i].slice(2)] = process.argv[i + 1];
  return options;
}

let failures = 0;
export function report(ok, name, figures) {
  if (!ok) failures++;
  console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${figures ? ': ' + figures : ''}`);
}

export const failureCount = () => failures;

// tools/web-server.mjs serving the folder `root` on a free port; resolves to the process and the
// page's address.
export async function startServer(root) {
  const server = spawn('node', [new URL('../../tools/web-server.mjs', import.meta.url).pathname,
    root], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    server.stdout.once('data', (line) => resolve(String(line).trim()));
    server.once('exit', () => reject(new Error('the web server did not start')));
  });
  return { server, address };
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
